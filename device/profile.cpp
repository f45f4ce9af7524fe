/*
 * Converts between a Profile, which holds typed settings, and a Snapshot, which holds raw register
 * values by cell, and gives cells their names and display text. A cell is a field with a channel
 * index, or with -1 for a module field; allCells fixes their order and cellIndex their numbers.
 * snapshotOf reads the profile through profileValue, while profileOf decodes with cellCode and
 * stores through setProfileValue, so register values meet the same checks as values set one at a
 * time. Several functions depend on the order of the Field enumerators.
 */
#include "device/profile.h"

#include "device/channelconfig.h"
#include "device/inputs.h"
#include "device/moduleparams.h"
#include "device/registerio.h"

#include <QCoreApplication>
#include <QStringList>

namespace device
{

namespace
{

// The list cells of the module part take a position of their list.
constexpr InputRange kBaudCodeInput{QT_TRANSLATE_NOOP("device", "波特率代码"), 0,
                                    qint64(reg::kModuleBaudRates.size()) - 1};
// The upper bound is the last position of the name list, so a list of three names accepts 0 to 2.
constexpr InputRange kParityCodeInput{QT_TRANSLATE_NOOP("device", "校验位代码"), 0,
                                      qint64(reg::kParityNames.size()) - 1};
constexpr InputRange kStopCodeInput{QT_TRANSLATE_NOOP("device", "停止位代码"), 0,
                                    qint64(reg::kStopBitsNames.size()) - 1};
constexpr InputRange kIdInput{"ID", 0, 65535};
// Tenths of a degree, as the register holds them.
constexpr InputRange kModuleTemperatureInput{QT_TRANSLATE_NOOP("device", "模块温度"), -32768,
                                             32767};

// Number of cells before the module fields: five channel fields on eight channels would give 40.
constexpr int kModuleFieldOffset = int(kChannelFields.size()) * reg::kChannelCount;

int fieldPosition(Field field)
{
    return static_cast<int>(field);
}

QString typeCodeMessage()
{
    QStringList known;
    for (const reg::SensorType &t : reg::kSensorTypes)
        known << QStringLiteral("%1=%2").arg(t.code).arg(QString::fromUtf8(t.name));
    return QCoreApplication::translate("device", "类型代码必须是传感器类型表中的代码（%1）")
        .arg(known.join(u", "));
}

QString unknownText(std::uint16_t raw)
{
    return QCoreApplication::translate("device", "未知(%1)").arg(raw);
}

} // namespace

// Relies on the enumerator order: the channel fields come first and Offset is the last of them. A
// channel field added after Offset would be taken for a module field here, in cellIndex and in
// cellRegister.
bool isChannelField(Field field)
{
    return fieldPosition(field) <= fieldPosition(Field::Offset);
}

bool isLineSetting(Field field)
{
    return field == Field::Station || field == Field::Baud || field == Field::Parity ||
           field == Field::StopBits;
}

// Id and module temperature may be absent: Snapshot::complete does not ask for them, and profileOf
// passes over them when they were not read.
bool isCompared(Field field)
{
    return field != Field::Id && field != Field::ModuleTemperature;
}

// The order is channel by channel, then the module fields with channel -1. cellIndex computes
// positions by arithmetic, so a change of order here has to be matched there.
std::vector<Cell> allCells()
{
    std::vector<Cell> cells;
    cells.reserve(kCellCount);
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        for (Field f : kChannelFields)
            cells.push_back({f, ch});
    for (Field f : kModuleFields)
        cells.push_back({f, -1});
    return cells;
}

int cellIndex(Cell cell)
{
    if (isChannelField(cell.field)) {
        Q_ASSERT(cell.channel >= 0 && cell.channel < reg::kChannelCount);
        // With five channel fields, the field at position 1 of channel index 2 is cell 2 * 5 + 1 =
        // 11.
        return cell.channel * int(kChannelFields.size()) + fieldPosition(cell.field);
    }
    // Station counts as the first module field, so its index is kModuleFieldOffset itself.
    return kModuleFieldOffset + fieldPosition(cell.field) - fieldPosition(Field::Station);
}

// A channel field gives the base of its block, a module field its single register. The switch has
// no default, which lets a compiler warn when a new Field is not handled.
std::uint16_t fieldBase(Field field)
{
    switch (field) {
    case Field::SensorType:
        return reg::kSensorTypeBase;
    case Field::Enable:
        return reg::kEnableBase;
    case Field::K:
        return reg::kKBase;
    case Field::B:
        return reg::kBBase;
    case Field::Offset:
        return reg::kOffsetBase;
    case Field::Station:
        return reg::kStationAddress;
    case Field::Baud:
        return reg::kBaudCode;
    case Field::Parity:
        return reg::kParityCode;
    case Field::StopBits:
        return reg::kStopBitsCode;
    case Field::Id:
        return reg::kId;
    case Field::ModuleTemperature:
        return reg::kModuleTemperature;
    }
    return 0;
}

std::uint16_t cellRegister(Cell cell)
{
    const std::uint16_t base = fieldBase(cell.field);
    // The channel enters the address just for channel fields; a module cell carries -1 there.
    return isChannelField(cell.field) ? channelRegister(base, cell.channel) : base;
}

namespace
{
// Translates at run time, so a literal passed in has to be marked with QT_TRANSLATE_NOOP where it
// stands, for the translation tools to collect it.
QString word(const char *source)
{
    return QCoreApplication::translate("device", source);
}

QString fieldWord(Field field)
{
    switch (field) {
    case Field::SensorType:
        return word(QT_TRANSLATE_NOOP("device", "类型"));
    case Field::Enable:
        return word(QT_TRANSLATE_NOOP("device", "使能"));
    case Field::K:
        return word(kKInput.name);
    case Field::B:
        return word(kBInput.name);
    case Field::Offset:
        return word(kOffsetInput.name);
    case Field::Station:
        return word(QT_TRANSLATE_NOOP("device", "站地址"));
    case Field::Baud:
        return word(QT_TRANSLATE_NOOP("device", "波特率"));
    case Field::Parity:
        return word(QT_TRANSLATE_NOOP("device", "校验位"));
    case Field::StopBits:
        return word(QT_TRANSLATE_NOOP("device", "停止位"));
    case Field::Id:
        return QStringLiteral("ID");
    case Field::ModuleTemperature:
        return word(QT_TRANSLATE_NOOP("device", "模块温度"));
    }
    return {};
}
// A list entry in the tool's language.
QString entryText(Field field, int position)
{
    // The position must lie inside the field's list, as the tables below are indexed without a
    // check; cellText passes positions that the decoding functions returned.
    const auto p = static_cast<std::size_t>(position);
    switch (field) {
    case Field::SensorType:
        return QString::fromLatin1(reg::kSensorTypes[p].name);
    case Field::Enable:
        return word(reg::kEnableNames[p]);
    case Field::Baud:
        return reg::kModuleBaudRates[p] == 0 ? word(reg::kUnsupportedBaud)
                                             : QString::number(reg::kModuleBaudRates[p]);
    case Field::Parity:
        return QString::fromLatin1(reg::kParityNames[p]);
    case Field::StopBits:
        return QString::fromLatin1(reg::kStopBitsNames[p]);
    default:
        return {};
    }
}

// The list cells name what the form's list would select; a code it lacks shows the low byte
// the form looked at.
QString cellText(Cell cell, std::uint16_t raw)
{
    switch (cell.field) {
    case Field::SensorType:
        // The type has its own branch because cellCode returns its code, while entryText wants a
        // position in kSensorTypes; for the other lists cellCode already returns the position.
        if (const std::optional<int> position = sensorTypePositionOf(raw))
            return entryText(cell.field, *position);
        return unknownText(raw & 0xFF);
    case Field::Enable:
    case Field::Baud:
    case Field::Parity:
    case Field::StopBits:
        if (const std::optional<std::uint16_t> code = cellCode(cell, raw))
            return entryText(cell.field, *code);
        return unknownText(raw & 0xFF);
    case Field::Offset: {
        // The register holds signed hundredths of a degree: 0xFF6A is -150 and shows as "-1.50 ℃
        // (-150)".
        const auto hundredths = static_cast<std::int16_t>(raw);
        return QCoreApplication::translate("device", "%1 ℃ (%2)")
            .arg(hundredths / 100.0, 0, 'f', 2)
            .arg(hundredths);
    }
    case Field::ModuleTemperature:
        if (static_cast<std::int16_t>(raw) == reg::kTemperatureFault)
            return degreesText(reg::kTemperatureFault);
        return degreesText(static_cast<std::int16_t>(raw)) +
               QCoreApplication::translate("device", " ℃");
    case Field::K:
    case Field::B:
    case Field::Station:
    case Field::Id:
        break;
    }
    return QString::number(raw);
}

} // namespace

QString fieldName(Field field)
{
    return fieldWord(field);
}

QString cellName(Cell cell)
{
    if (isChannelField(cell.field))
        return QStringLiteral("CH%1 %2").arg(cell.channel + 1).arg(fieldName(cell.field));
    return fieldName(cell.field);
}

// Gives the value a profile stores for a raw register: the code for the type, the position for the
// other lists, and the raw value for numbers. A code its list lacks gives none, which cellText
// shows as unknown and profileOf replaces with the raw value before the check.
std::optional<std::uint16_t> cellCode(Cell cell, std::uint16_t raw)
{
    std::optional<int> position;
    switch (cell.field) {
    case Field::SensorType:
        if (const std::optional<std::uint8_t> code = sensorTypeCode(raw))
            return *code;
        return std::nullopt;
    case Field::Enable:
        position = enablePositionOf(raw);
        break;
    case Field::Baud:
        position = baudPositionOf(raw);
        break;
    case Field::Parity:
        position = parityPositionOf(raw);
        break;
    case Field::StopBits:
        position = stopBitsPositionOf(raw);
        break;
    case Field::K:
    case Field::B:
    case Field::Offset:
    case Field::Station:
    case Field::Id:
    case Field::ModuleTemperature:
        return raw;
    }
    if (position)
        return static_cast<std::uint16_t>(*position);
    return std::nullopt;
}

QString displayText(Cell cell, std::uint16_t raw)
{
    return cellText(cell, raw);
}

bool Snapshot::complete() const
{
    for (const Cell &cell : allCells())
        if (isCompared(cell.field) && !value(cell))
            return false;
    return true;
}

std::optional<std::uint16_t> profileValue(const Profile &profile, Cell cell)
{
    if (isChannelField(cell.field)) {
        const ChannelSettings &c = profile.channels[cell.channel];
        switch (cell.field) {
        case Field::SensorType:
            return c.typeCode;
        case Field::Enable:
            return c.enable ? 1 : 0;
        case Field::K:
            return c.k;
        case Field::B:
            return c.b;
        case Field::Offset:
            // Same bits, now unsigned: -150 becomes 65386, the pattern the register holds.
            return static_cast<std::uint16_t>(c.offset);
        default:
            break;
        }
    }
    const ModuleSettings &m = profile.module;
    switch (cell.field) {
    case Field::Station:
        return m.station;
    case Field::Baud:
        return m.baudCode;
    case Field::Parity:
        return m.parityCode;
    case Field::StopBits:
        return m.stopCode;
    case Field::Id:
        return m.id;
    case Field::ModuleTemperature:
        // An absent temperature gives none, so snapshotOf leaves that cell unset rather than
        // storing a 0.
        if (m.moduleTemperature)
            return static_cast<std::uint16_t>(*m.moduleTemperature);
        return std::nullopt;
    default:
        break;
    }
    return std::nullopt;
}

// Stores the value only when it fits its field; after a refusal the profile is unchanged and
// *error, when given, holds the message. A channel field needs a valid channel in the cell, as it
// indexes profile.channels directly.
bool setProfileValue(Profile &profile, Cell cell, qint64 value, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    // Sets the message itself, so the cases below just return false when it gives none. A signed
    // value comes back as its 16-bit pattern, which the offset and temperature cases cast to
    // int16_t again.
    auto checked = [&](const InputRange &range) -> std::optional<std::uint16_t> {
        const ParsedValue parsed = checkInput(value, range);
        if (!parsed) {
            fail(parsed.error);
            return std::nullopt;
        }
        return *parsed;
    };
    ChannelSettings *channel =
        isChannelField(cell.field) ? &profile.channels[cell.channel] : nullptr;
    std::optional<std::uint16_t> v;
    switch (cell.field) {
    case Field::SensorType:
        // The bounds come first, so that the casts to int and uint8_t cannot turn a large number
        // into a known code: 256 plus a known code is refused here.
        if (value < 0 || value > 0xFF || !type_to_ListIndex(int(value)))
            return fail(typeCodeMessage());
        channel->typeCode = static_cast<std::uint8_t>(value);
        return true;
    case Field::Enable:
        if (value != 0 && value != 1)
            return fail(QCoreApplication::translate("device", "使能必须是0（关闭）或1（开启）"));
        channel->enable = value == 1;
        return true;
    case Field::K:
        if (!(v = checked(kKInput)))
            return false;
        channel->k = *v;
        return true;
    case Field::B:
        if (!(v = checked(kBInput)))
            return false;
        channel->b = *v;
        return true;
    case Field::Offset:
        if (!(v = checked(kOffsetInput)))
            return false;
        channel->offset = static_cast<std::int16_t>(*v);
        return true;
    case Field::Station:
        if (!(v = checked(kStationAddressInput)))
            return false;
        profile.module.station = *v;
        return true;
    case Field::Baud:
        if (!(v = checked(kBaudCodeInput)))
            return false;
        profile.module.baudCode = *v;
        return true;
    case Field::Parity:
        if (!(v = checked(kParityCodeInput)))
            return false;
        profile.module.parityCode = *v;
        return true;
    case Field::StopBits:
        if (!(v = checked(kStopCodeInput)))
            return false;
        profile.module.stopCode = *v;
        return true;
    case Field::Id:
        if (!(v = checked(kIdInput)))
            return false;
        profile.module.id = *v;
        return true;
    case Field::ModuleTemperature:
        if (!(v = checked(kModuleTemperatureInput)))
            return false;
        profile.module.moduleTemperature = static_cast<std::int16_t>(*v);
        return true;
    }
    return false;
}

Snapshot snapshotOf(const Profile &profile)
{
    Snapshot s;
    for (const Cell &cell : allCells())
        if (const std::optional<std::uint16_t> v = profileValue(profile, cell))
            s.set(cell, *v);
    return s;
}

// All or nothing: the first cell that is missing but required, or does not fit, ends the
// conversion, and the partly filled local profile is dropped. The message names that cell.
std::optional<Profile> profileOf(const Snapshot &snapshot, QString *error)
{
    Profile profile;
    for (const Cell &cell : allCells()) {
        const std::optional<std::uint16_t> raw = snapshot.value(cell);
        if (!raw) {
            // Id and module temperature keep what a new Profile holds when the snapshot lacks
            // them.
            if (!isCompared(cell.field))
                continue;
            if (error)
                *error = QCoreApplication::translate("device", "%1未读取").arg(cellName(cell));
            return std::nullopt;
        }
        // Signed cells hold their two's complement; K and B take the pattern as it is; a list
        // cell keeps the code the form reads (a code the list lacks is refused below).
        qint64 value = cellCode(cell, *raw).value_or(*raw);
        // cellCode returned the unsigned pattern for these two, so an offset of -150 arrives as
        // 65386 and has to become signed again before the range check.
        if (cell.field == Field::Offset || cell.field == Field::ModuleTemperature)
            value = static_cast<std::int16_t>(*raw);
        QString why;
        if (!setProfileValue(profile, cell, value, &why)) {
            if (error)
                *error = QCoreApplication::translate("device", "%1的值%2不能存入配置文件：%3")
                             .arg(cellName(cell))
                             .arg(*raw)
                             .arg(why);
            return std::nullopt;
        }
    }
    return profile;
}

} // namespace device
