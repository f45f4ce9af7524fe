#include "device/profile.h"
#include <QCoreApplication>

#include "device/channelconfig.h"
#include "device/inputs.h"
#include "device/moduleparams.h"
#include "device/registerio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace device
{

namespace
{

// The list cells of the module part take a position of their list.
constexpr InputRange kBaudCodeInput{QT_TRANSLATE_NOOP("device", "波特率代码"), 0,
                                    qint64(reg::kModuleBaudRates.size()) - 1};
constexpr InputRange kParityCodeInput{QT_TRANSLATE_NOOP("device", "校验位代码"), 0,
                                      qint64(reg::kParityNames.size()) - 1};
constexpr InputRange kStopCodeInput{QT_TRANSLATE_NOOP("device", "停止位代码"), 0,
                                    qint64(reg::kStopBitsNames.size()) - 1};
constexpr InputRange kIdInput{"ID", 0, 65535};
// Tenths of a degree, as the register holds them.
constexpr InputRange kModuleTemperatureInput{QT_TRANSLATE_NOOP("device", "模块温度"), -32768,
                                             32767};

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

bool isChannelField(Field field)
{
    return fieldPosition(field) <= fieldPosition(Field::Offset);
}

bool isLineSetting(Field field)
{
    return field == Field::Station || field == Field::Baud || field == Field::Parity ||
           field == Field::StopBits;
}

bool isCompared(Field field)
{
    return field != Field::Id && field != Field::ModuleTemperature;
}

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
        return cell.channel * int(kChannelFields.size()) + fieldPosition(cell.field);
    }
    return kModuleFieldOffset + fieldPosition(cell.field) - fieldPosition(Field::Station);
}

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
    return isChannelField(cell.field) ? channelRegister(base, cell.channel) : base;
}

namespace
{
// The CSV record keeps the source words, so that files from either language read alike.
QString word(const char *source, bool people)
{
    return people ? QCoreApplication::translate("device", source) : QString::fromUtf8(source);
}

QString fieldWord(Field field, bool people)
{
    switch (field) {
    case Field::SensorType:
        return word(QT_TRANSLATE_NOOP("device", "类型"), people);
    case Field::Enable:
        return word(QT_TRANSLATE_NOOP("device", "使能"), people);
    case Field::K:
        return word(kKInput.name, people);
    case Field::B:
        return word(kBInput.name, people);
    case Field::Offset:
        return word(kOffsetInput.name, people);
    case Field::Station:
        return word(QT_TRANSLATE_NOOP("device", "站地址"), people);
    case Field::Baud:
        return word(QT_TRANSLATE_NOOP("device", "波特率"), people);
    case Field::Parity:
        return word(QT_TRANSLATE_NOOP("device", "校验位"), people);
    case Field::StopBits:
        return word(QT_TRANSLATE_NOOP("device", "停止位"), people);
    case Field::Id:
        return QStringLiteral("ID");
    case Field::ModuleTemperature:
        return word(QT_TRANSLATE_NOOP("device", "模块温度"), people);
    }
    return {};
}
// A list entry: in the tool's language for people, its source word for the CSV record.
QString entryText(Field field, int position, bool people)
{
    const auto p = static_cast<std::size_t>(position);
    switch (field) {
    case Field::SensorType:
        return QString::fromLatin1(reg::kSensorTypes[p].name);
    case Field::Enable:
        return word(reg::kEnableNames[p], people);
    case Field::Baud:
        return reg::kModuleBaudRates[p] == 0 ? word(reg::kUnsupportedBaud, people)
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
QString cellText(Cell cell, std::uint16_t raw, bool people)
{
    switch (cell.field) {
    case Field::SensorType:
        if (const std::optional<int> position = sensorTypePositionOf(raw))
            return entryText(cell.field, *position, people);
        return unknownText(raw & 0xFF);
    case Field::Enable:
    case Field::Baud:
    case Field::Parity:
    case Field::StopBits:
        if (const std::optional<std::uint16_t> code = cellCode(cell, raw))
            return entryText(cell.field, *code, people);
        return unknownText(raw & 0xFF);
    case Field::Offset: {
        const auto hundredths = static_cast<std::int16_t>(raw);
        return QCoreApplication::translate("device", "%1 ℃ (%2)")
            .arg(hundredths / 100.0, 0, 'f', 2)
            .arg(hundredths);
    }
    case Field::ModuleTemperature:
        return temperatureText(static_cast<std::int16_t>(raw)) +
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
    return fieldWord(field, true);
}

QString cellName(Cell cell)
{
    if (isChannelField(cell.field))
        return QStringLiteral("CH%1 %2").arg(cell.channel + 1).arg(fieldName(cell.field));
    return fieldName(cell.field);
}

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
    return cellText(cell, raw, true);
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
        if (m.moduleTemperature)
            return static_cast<std::uint16_t>(*m.moduleTemperature);
        return std::nullopt;
    default:
        break;
    }
    return std::nullopt;
}

bool setProfileValue(Profile &profile, Cell cell, qint64 value, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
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

std::optional<Profile> profileOf(const Snapshot &snapshot, QString *error)
{
    Profile profile;
    for (const Cell &cell : allCells()) {
        const std::optional<std::uint16_t> raw = snapshot.value(cell);
        if (!raw) {
            if (!isCompared(cell.field))
                continue;
            if (error)
                *error = QCoreApplication::translate("device", "%1未读取").arg(cellName(cell));
            return std::nullopt;
        }
        // Signed cells hold their two's complement; K and B take the pattern as it is; a list
        // cell keeps the code the form reads (a code the list lacks is refused below).
        qint64 value = cellCode(cell, *raw).value_or(*raw);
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

// --- profile files --------------------------------------------------------------------------

namespace
{

const char *jsonKey(Field field)
{
    switch (field) {
    case Field::SensorType:
        return "type_code";
    case Field::Enable:
        return "enable";
    case Field::K:
        return "k";
    case Field::B:
        return "b";
    case Field::Offset:
        return "offset";
    case Field::Station:
        return "station";
    case Field::Baud:
        return "baud_code";
    case Field::Parity:
        return "parity_code";
    case Field::StopBits:
        return "stop_code";
    case Field::Id:
        return "id";
    case Field::ModuleTemperature:
        return "module_temperature";
    }
    return "";
}

// Keys of each object, in the order the file lists them.
const QStringList kTopKeys{"format", "version", "saved", "module", "channels"};
const QStringList kModuleKeys{"id",          "station",   "baud_code",
                              "parity_code", "stop_code", "module_temperature"};
const QStringList kChannelKeys{"ch", "type_code", "type", "enable", "k", "b", "offset"};

std::optional<QString> unknownKey(const QJsonObject &object, const QStringList &known,
                                  const QString &where)
{
    for (const QString &key : object.keys())
        if (!known.contains(key))
            return QCoreApplication::translate("device", "%1有未知的键\"%2\"").arg(where, key);
    return std::nullopt;
}

// A JSON number that is a whole number; none for anything else.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 1e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Reads one cell from its key of `object`; the error names where it is.
bool readCell(const QJsonObject &object, Profile &profile, Cell cell, const QString &where,
              QString *error)
{
    const QString key = QString::fromLatin1(jsonKey(cell.field));
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) {
        if (!isCompared(cell.field))
            return true; // the ID and the module temperature are recorded where known
        *error = QCoreApplication::translate("device", "%1缺少\"%2\"").arg(where, key);
        return false;
    }
    qint64 number = 0;
    QString why;
    if (cell.field == Field::Enable) {
        if (!value.isBool()) {
            *error =
                QCoreApplication::translate("device", "%1的\"enable\"必须是true或false").arg(where);
            return false;
        }
        number = value.toBool() ? 1 : 0;
    } else if (cell.field == Field::ModuleTemperature) {
        // Degrees with one decimal, as a read shows it.
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            *error = QCoreApplication::translate("device", "%1的\"%2\"必须是数字").arg(where, key);
            return false;
        }
        number = std::llround(value.toDouble() * 10.0);
    } else if (const std::optional<qint64> whole = wholeNumber(value)) {
        number = *whole;
    } else {
        // Not a number, or not whole: the same message as a value out of range, which names
        // what is accepted (no value passes the check of the smallest 64-bit number).
        Profile scratch;
        setProfileValue(scratch, cell, std::numeric_limits<qint64>::min(), &why);
        *error = QCoreApplication::translate("device", "%1的\"%2\"：%3").arg(where, key, why);
        return false;
    }
    if (!setProfileValue(profile, cell, number, &why)) {
        *error = QCoreApplication::translate("device", "%1的\"%2\"：%3").arg(where, key, why);
        return false;
    }
    return true;
}

} // namespace

namespace
{

using Members = std::vector<std::pair<const char *, QJsonValue>>;

// One JSON value as text; the document does the escaping and the number forms.
QByteArray jsonText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// An object on one line with its keys in the given order (QJsonObject would sort them).
QByteArray objectLine(const Members &members)
{
    QByteArrayList parts;
    for (const auto &[key, value] : members)
        parts << '"' + QByteArray(key) + "\": " + jsonText(value);
    return '{' + parts.join(", ") + '}';
}

} // namespace

QByteArray profileToJson(const Profile &profile, const QDateTime &saved)
{
    const ModuleSettings &m = profile.module;
    Members module;
    if (m.id)
        module.emplace_back("id", int(*m.id));
    module.emplace_back("station", int(m.station));
    module.emplace_back("baud_code", int(m.baudCode));
    module.emplace_back("parity_code", int(m.parityCode));
    module.emplace_back("stop_code", int(m.stopCode));
    if (m.moduleTemperature)
        module.emplace_back("module_temperature", *m.moduleTemperature / 10.0);

    QByteArrayList channels;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const ChannelSettings &c = profile.channels[ch];
        channels << "        " +
                        objectLine({{"ch", ch + 1},
                                    {"type_code", int(c.typeCode)},
                                    {"type", displayText({Field::SensorType, ch}, c.typeCode)},
                                    {"enable", c.enable},
                                    {"k", int(c.k)},
                                    {"b", int(c.b)},
                                    {"offset", int(c.offset)}});
    }

    // In the order people read it: what the file is, when, the module, then the channels.
    const QString when = saved.toOffsetFromUtc(saved.offsetFromUtc()).toString(Qt::ISODate);
    QByteArray text = "{\n";
    text += "    \"format\": " + jsonText(QString::fromLatin1(kProfileFormat)) + ",\n";
    text += "    \"version\": " + jsonText(kProfileVersion) + ",\n";
    text += "    \"saved\": " + jsonText(when) + ",\n";
    text += "    \"module\": " + objectLine(module) + ",\n";
    text += "    \"channels\": [\n" + channels.join(",\n") + "\n    ]\n";
    text += "}\n";
    return text;
}

namespace
{

// QJsonDocument keeps the last of two equal keys and says nothing, so a file could hold an
// offset twice and show one while the other is written. The text is valid JSON when this runs.
std::optional<QString> duplicateKey(const QByteArray &json)
{
    std::vector<std::optional<QSet<QString>>> open; // one per object; none for an array
    bool keyNext = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        switch (json.at(i)) {
        case '{':
            open.emplace_back(QSet<QString>());
            keyNext = true;
            break;
        case '[':
            open.emplace_back(std::nullopt);
            keyNext = false;
            break;
        case '}':
        case ']':
            if (!open.empty())
                open.pop_back();
            keyNext = false;
            break;
        case ',':
            keyNext = !open.empty() && open.back().has_value();
            break;
        case '"': {
            qsizetype end = i + 1;
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            if (keyNext && !open.empty() && open.back()) {
                // Escapes decoded as the parser does: "off\u0073et" is "offset" too.
                const QByteArray token = '[' + json.mid(i, end - i + 1) + ']';
                const QString key = QJsonDocument::fromJson(token).array().at(0).toString();
                if (open.back()->contains(key))
                    return key;
                open.back()->insert(key);
                keyNext = false;
            }
            i = end;
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

ProfileParse parseProfile(const QByteArray &json)
{
    auto fault = [](const QString &message) { return ProfileParse{std::nullopt, message}; };

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fault(QCoreApplication::translate("device", "不是JSON文件：%1（第%2个字符）")
                         .arg(parseError.errorString())
                         .arg(parseError.offset));
    if (const std::optional<QString> key = duplicateKey(json))
        return fault(QCoreApplication::translate("device", "配置文件中同一处的键\"%1\"出现了两次")
                         .arg(*key));
    if (!doc.isObject())
        return fault(
            QCoreApplication::translate("device", "不是TQM5516配置文件：JSON的最外层不是对象"));
    const QJsonObject top = doc.object();
    if (top.value("format").toString() != QLatin1String(kProfileFormat))
        return fault(
            QCoreApplication::translate("device", "不是TQM5516配置文件：\"format\"不是\"%1\"")
                .arg(QLatin1String(kProfileFormat)));
    const std::optional<qint64> version = wholeNumber(top.value("version"));
    if (!version)
        return fault(QCoreApplication::translate("device", "配置文件缺少版本号\"version\""));
    if (*version != kProfileVersion)
        return fault(
            QCoreApplication::translate("device", "配置文件版本%1不受支持（本工具读取版本%2）")
                .arg(*version)
                .arg(kProfileVersion));
    if (const auto unknown =
            unknownKey(top, kTopKeys, QCoreApplication::translate("device", "配置文件")))
        return fault(*unknown);

    Profile profile;
    const QJsonValue saved = top.value("saved");
    if (!saved.isString())
        return fault(QCoreApplication::translate("device", "配置文件缺少保存时间\"saved\""));
    profile.saved = QDateTime::fromString(saved.toString(), Qt::ISODateWithMs);
    if (!profile.saved.isValid())
        return fault(
            QCoreApplication::translate("device", "保存时间\"saved\"不是ISO 8601日期时间：%1")
                .arg(saved.toString()));

    const QJsonValue moduleValue = top.value("module");
    if (!moduleValue.isObject())
        return fault(QCoreApplication::translate("device", "配置文件缺少模块参数\"module\""));
    const QJsonObject module = moduleValue.toObject();
    const QString moduleWhere = QCoreApplication::translate("device", "模块参数");
    if (const auto unknown = unknownKey(module, kModuleKeys, moduleWhere))
        return fault(*unknown);
    QString error;
    for (Field f : kModuleFields)
        if (!readCell(module, profile, {f, -1}, moduleWhere, &error))
            return fault(error);

    const QJsonValue channelsValue = top.value("channels");
    if (!channelsValue.isArray())
        return fault(QCoreApplication::translate("device", "配置文件缺少通道参数\"channels\""));
    const QJsonArray channels = channelsValue.toArray();
    if (channels.size() != reg::kChannelCount)
        return fault(
            QCoreApplication::translate("device", "通道参数必须正好有%1个通道，文件中有%2个")
                .arg(reg::kChannelCount)
                .arg(channels.size()));
    QSet<int> seen;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const QString entry = QCoreApplication::translate("device", "通道参数第%1项").arg(i + 1);
        if (!channels.at(i).isObject())
            return fault(QCoreApplication::translate("device", "%1不是对象").arg(entry));
        const QJsonObject o = channels.at(i).toObject();
        const std::optional<qint64> ch = wholeNumber(o.value("ch"));
        if (!ch || *ch < 1 || *ch > reg::kChannelCount)
            return fault(QCoreApplication::translate("device", "%1的\"ch\"必须是1到%2之间的整数")
                             .arg(entry)
                             .arg(reg::kChannelCount));
        if (seen.contains(int(*ch)))
            return fault(QCoreApplication::translate("device", "通道CH%1出现了两次").arg(*ch));
        seen.insert(int(*ch));
        const int channel = int(*ch) - 1;
        const QString where = QStringLiteral("CH%1").arg(*ch);
        if (const auto unknown = unknownKey(o, kChannelKeys, where))
            return fault(*unknown);
        for (Field f : kChannelFields)
            if (!readCell(o, profile, {f, channel}, where, &error))
                return fault(error);
        // The name is for people; when given it must be the code's, or the file contradicts
        // itself.
        const QJsonValue type = o.value("type");
        if (!type.isUndefined()) {
            const QString name =
                displayText({Field::SensorType, channel}, profile.channels[channel].typeCode);
            if (type.toString() != name)
                return fault(
                    QCoreApplication::translate("device", "%1的类型名\"%2\"与类型代码%3（%4）不符")
                        .arg(where, type.toVariant().toString())
                        .arg(profile.channels[channel].typeCode)
                        .arg(name));
        }
    }
    return {profile, {}};
}

// --- compare -------------------------------------------------------------------------------

std::vector<Difference> compare(const Profile &profile, const Snapshot &module)
{
    std::vector<Difference> differences;
    for (const Cell &cell : allCells()) {
        if (!isCompared(cell.field))
            continue;
        const std::uint16_t wanted = *profileValue(profile, cell);
        const std::optional<std::uint16_t> actual = module.value(cell);
        if (!actual || cellCode(cell, *actual) != wanted)
            differences.push_back({cell, wanted, actual});
    }
    return differences;
}

// --- apply ---------------------------------------------------------------------------------

QString WriteStep::description() const
{
    if (cells.empty())
        return {};
    if (block() && isChannelField(cells.front().field))
        return QStringLiteral("CH1..CH%1 %2")
            .arg(reg::kChannelCount)
            .arg(fieldName(cells.front().field));
    return cellName(cells.front());
}

std::vector<WriteStep> applyPlan(const Profile &profile, const ApplyOptions &options)
{
    std::vector<WriteStep> plan;
    for (Field f : kChannelFields) {
        WriteStep step;
        step.address = fieldBase(f);
        for (int ch = 0; ch < reg::kChannelCount; ++ch) {
            step.cells.push_back({f, ch});
            step.values.push_back(*profileValue(profile, {f, ch}));
        }
        if (options.singleWrites || !reg::hasAllChannelWrite(step.address)) {
            const std::vector<WriteStep> singles = singleSteps(step);
            plan.insert(plan.end(), singles.begin(), singles.end());
        } else {
            plan.push_back(std::move(step));
        }
    }
    if (options.lineSettings) {
        // The station address last: the module answers at its old one until restarted anyway,
        // and a refused address then leaves the rest written.
        for (Field f : {Field::Baud, Field::Parity, Field::StopBits, Field::Station}) {
            const Cell cell{f, -1};
            plan.push_back({cellRegister(cell), {*profileValue(profile, cell)}, {cell}});
        }
    }
    return plan;
}

std::vector<WriteStep> singleSteps(const WriteStep &block)
{
    std::vector<WriteStep> steps;
    for (std::size_t i = 0; i < block.values.size(); ++i)
        steps.push_back(
            {static_cast<std::uint16_t>(block.address + i), {block.values[i]}, {block.cells[i]}});
    return steps;
}

std::optional<QString> lineSettingsProblem(const Profile &profile)
{
    const std::uint16_t station = profile.module.station;
    if (station < kFirstStation || station > kLastStation)
        return QCoreApplication::translate("device",
                                           "站地址%1不能写入：模块的站地址必须是%2到%3之间的整数")
            .arg(station)
            .arg(kFirstStation)
            .arg(kLastStation);
    const std::uint16_t code = profile.module.baudCode;
    if (code >= reg::kModuleBaudRates.size() || reg::kModuleBaudRates[code] == 0 ||
        code == reg::kModuleBaud43000Code)
        return QCoreApplication::translate(
                   "device", "波特率代码%1（%2）不能写入：写入后本工具无法以该波特率连接模块")
            .arg(code)
            // The file's own code, not a module's register: 8 is 43000 here.
            .arg(code < reg::kModuleBaudRates.size() && reg::kModuleBaudRates[code] != 0
                     ? QString::number(reg::kModuleBaudRates[code])
                     : QCoreApplication::translate("device", reg::kUnsupportedBaud));
    return std::nullopt;
}

std::vector<CellCheck> verify(const Profile &profile, const ApplyOptions &options,
                              const std::vector<Cell> &written, const Snapshot &readBack)
{
    std::vector<CellCheck> checks;
    for (const WriteStep &step : applyPlan(profile, options)) {
        for (std::size_t i = 0; i < step.cells.size(); ++i) {
            CellCheck check{step.cells[i], step.values[i], readBack.value(step.cells[i])};
            const bool wasWritten =
                std::find(written.begin(), written.end(), check.cell) != written.end();
            if (!wasWritten)
                check.state = CheckState::NotWritten;
            else if (!check.readBack)
                check.state = CheckState::NotRead;
            else
                check.state = cellCode(check.cell, *check.readBack) == check.wanted
                                  ? CheckState::Verified
                                  : CheckState::Mismatch;
            checks.push_back(check);
        }
    }
    return checks;
}

// --- commissioning record ------------------------------------------------------------------

namespace
{

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString valueText(const Record &record, Cell cell, bool people = true)
{
    const std::optional<std::uint16_t> raw = record.values.value(cell);
    return raw ? cellText(cell, *raw, people) : word(QT_TRANSLATE_NOOP("device", "未读取"), people);
}

QString moduleLine(const Record &record, Field field, bool people = true)
{
    const std::optional<std::uint16_t> raw = record.values.value({field, -1});
    return raw ? QString::number(*raw) : word(QT_TRANSLATE_NOOP("device", "未读取"), people);
}

QString dateTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString htmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

QByteArray recordCsv(const Record &record)
{
    QStringList lines;
    lines << csvField(record.title);
    lines << QStringLiteral("模块ID,%1").arg(moduleLine(record, Field::Id, false));
    lines << QStringLiteral("站地址,%1").arg(moduleLine(record, Field::Station, false));
    lines << QStringLiteral("日期时间,%1").arg(dateTimeText(record.when));
    if (!record.port.isEmpty())
        lines << QStringLiteral("串口,%1").arg(csvField(record.port));
    lines << QString();
    lines << QStringLiteral("参数,通道,值,原始值,校验");
    auto row = [&](Cell cell) {
        const std::optional<std::uint16_t> raw = record.values.value(cell);
        QString rawText;
        if (raw)
            rawText = (cell.field == Field::Offset || cell.field == Field::ModuleTemperature)
                          ? QString::number(static_cast<std::int16_t>(*raw))
                          : QString::number(*raw);
        lines << QStringList{fieldWord(cell.field, false),
                             cell.channel >= 0 ? QStringLiteral("CH%1").arg(cell.channel + 1)
                                               : QStringLiteral("模块"),
                             csvField(valueText(record, cell, false)), rawText,
                             record.verified[cellIndex(cell)] ? QStringLiteral("已校验")
                                                              : QString()}
                     .join(u',');
    };
    for (Field f : kChannelFields)
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            row({f, ch});
    for (Field f : kModuleFields)
        row({f, -1});
    return QByteArrayLiteral("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QString recordHtml(const Record &record)
{
    const QString verifiedMark = QStringLiteral("<br/><small>%1</small>")
                                     .arg(QCoreApplication::translate("device", "已校验"));
    auto cellHtml = [&](Cell cell) {
        QString html = htmlEscape(valueText(record, cell));
        if (record.verified[cellIndex(cell)])
            html += verifiedMark;
        return html;
    };
    QString html;
    html += QStringLiteral("<html><head><meta charset=\"utf-8\"/></head><body>");
    html += QStringLiteral("<h2>TQM5516 %1</h2>").arg(htmlEscape(record.title));
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    auto headRow = [&](const QString &name, const QString &value) {
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(htmlEscape(name), htmlEscape(value));
    };
    headRow(QCoreApplication::translate("device", "模块ID"), moduleLine(record, Field::Id));
    headRow(QCoreApplication::translate("device", "站地址"), moduleLine(record, Field::Station));
    headRow(QCoreApplication::translate("device", "日期时间"), dateTimeText(record.when));
    if (!record.port.isEmpty())
        headRow(QCoreApplication::translate("device", "串口"), record.port);
    html += QStringLiteral("</table><p/>");

    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
                           "width=\"100%\"><tr><th>%1</th>")
                .arg(QCoreApplication::translate("device", "参数"));
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        html += QStringLiteral("<th>CH%1</th>").arg(ch + 1);
    html += QStringLiteral("</tr>");
    for (Field f : kChannelFields) {
        html += QStringLiteral("<tr><td><b>%1</b></td>").arg(htmlEscape(fieldName(f)));
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            html += QStringLiteral("<td align=\"center\">%1</td>").arg(cellHtml({f, ch}));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p/>");

    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
                           "width=\"100%\"><tr><th>%1</th>")
                .arg(QCoreApplication::translate("device", "模块参数"));
    for (Field f : kModuleFields)
        html += QStringLiteral("<th>%1</th>").arg(htmlEscape(fieldName(f)));
    html += QStringLiteral("</tr><tr><td><b>%1</b></td>")
                .arg(QCoreApplication::translate("device", "值"));
    for (Field f : kModuleFields)
        html += QStringLiteral("<td align=\"center\">%1</td>").arg(cellHtml({f, -1}));
    html += QStringLiteral("</tr></table>");
    int verified = 0;
    for (bool v : record.verified)
        verified += v ? 1 : 0;
    html += QStringLiteral("<p>%1</p>")
                .arg(QCoreApplication::translate("device", "已校验：%1 项").arg(verified));
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace device
