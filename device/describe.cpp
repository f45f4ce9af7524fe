#include "device/describe.h"

#include "device/channelconfig.h"
#include "device/moduleparams.h"
#include "device/registerio.h"
#include "device/registers.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include <QCoreApplication>

#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

namespace device
{

namespace
{

constexpr std::uint8_t kReadHolding = 0x03;
constexpr std::uint8_t kWriteSingle = 0x06;
constexpr std::uint8_t kWriteMultiple = 0x10;

enum class Unit { Plain, Signed, Tenths, SensorType, Enable, Baud, StopBits, Parity, Hex };

struct Block {
    std::uint16_t base;
    const char *name;
    Unit unit;
};

constexpr Block kChannelBlocks[] = {
    {reg::kTemperatureBase, QT_TRANSLATE_NOOP("device", "实时温度"), Unit::Tenths},
    {reg::kResistanceBase, QT_TRANSLATE_NOOP("device", "电阻值"), Unit::Plain},
    {reg::kSensorTypeBase, QT_TRANSLATE_NOOP("device", "传感器类型"), Unit::SensorType},
    {reg::kEnableBase, QT_TRANSLATE_NOOP("device", "使能"), Unit::Enable},
    {reg::kOffsetBase, QT_TRANSLATE_NOOP("device", "偏移量"), Unit::Signed},
    {reg::kBBase, QT_TRANSLATE_NOOP("device", "B 值"), Unit::Plain},
    {reg::kKBase, QT_TRANSLATE_NOOP("device", "K 值"), Unit::Plain},
};

struct Single {
    std::uint16_t address;
    const char *name;
    Unit unit;
};

constexpr Single kModuleRegisters[] = {
    {reg::kDigitalInputs, QT_TRANSLATE_NOOP("device", "开关量输入"), Unit::Hex},
    {reg::kStationAddress, QT_TRANSLATE_NOOP("device", "站地址"), Unit::Plain},
    {reg::kBaudCode, QT_TRANSLATE_NOOP("device", "波特率"), Unit::Baud},
    {reg::kModuleTemperature, QT_TRANSLATE_NOOP("device", "模块温度"), Unit::Tenths},
    {reg::kId, QT_TRANSLATE_NOOP("device", "模块 ID"), Unit::Plain},
    {reg::kStopBitsCode, QT_TRANSLATE_NOOP("device", "停止位"), Unit::StopBits},
    {reg::kParityCode, QT_TRANSLATE_NOOP("device", "校验位"), Unit::Parity},
    {reg::kRestart, QT_TRANSLATE_NOOP("device", "重启模块"), Unit::Hex},
    {reg::kCommReset, QT_TRANSLATE_NOOP("device", "通讯复位"), Unit::Hex},
};

struct Place {
    QString name;
    Unit unit = Unit::Plain;
    int channel = -1; // 0..7 for a channel register
    const Block *block = nullptr;
};

std::optional<Place> place(std::uint16_t address)
{
    for (const Block &b : kChannelBlocks) {
        if (address >= b.base && address < b.base + reg::kChannelCount) {
            const int channel = address - b.base;
            return Place{QStringLiteral("CH%1 %2")
                             .arg(channel + 1)
                             .arg(QCoreApplication::translate("device", b.name)),
                         b.unit, channel, &b};
        }
    }
    for (const Single &s : kModuleRegisters)
        if (s.address == address)
            return Place{QCoreApplication::translate("device", s.name), s.unit};
    return std::nullopt;
}

std::uint16_t word(const QByteArray &frame, qsizetype at)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(frame.at(at)) << 8) |
                                      static_cast<std::uint8_t>(frame.at(at + 1)));
}

QString hexWord(std::uint16_t value)
{
    return QStringLiteral("0x%1")
        .arg(value, 4, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

QString valueText(Unit unit, std::uint16_t raw)
{
    switch (unit) {
    case Unit::Plain:
        return QString::number(raw);
    case Unit::Signed:
        return QString::number(static_cast<std::int16_t>(raw));
    case Unit::Tenths: {
        const QString t = degreesText(static_cast<std::int16_t>(raw));
        return static_cast<std::int16_t>(raw) == reg::kTemperatureFault
                   ? t
                   : t + QCoreApplication::translate("device", " ℃");
    }
    // The codes as the form's lists decode them (the low byte); a code a list lacks shows the
    // whole register.
    case Unit::SensorType:
        return sensorTypeName(raw).value_or(hexWord(raw));
    case Unit::Enable:
        return enableName(raw).value_or(QString::number(raw));
    case Unit::Baud:
        if (const std::optional<int> rate = moduleBaudRate(raw))
            return QStringLiteral("%1 bit/s").arg(*rate);
        return QCoreApplication::translate("device", "代码 %1").arg(raw);
    case Unit::StopBits:
        if (const std::optional<int> position = stopBitsPositionOf(raw))
            return stopBitsEntries().at(*position);
        return QCoreApplication::translate("device", "代码 %1").arg(raw);
    case Unit::Parity:
        if (const std::optional<int> position = parityPositionOf(raw))
            return parityEntries().at(*position);
        return QCoreApplication::translate("device", "代码 %1").arg(raw);
    case Unit::Hex:
        return hexWord(raw);
    }
    return QString::number(raw);
}

// "CH1 实时温度", "CH1-CH8 实时温度", or the first and last name of a run of registers.
QString spanName(std::uint16_t address, int count)
{
    const std::optional<Place> first = place(address);
    if (count <= 1)
        return first ? first->name
                     : QCoreApplication::translate("device", "寄存器 %1").arg(hexWord(address));
    const auto lastAddress = static_cast<std::uint16_t>(address + count - 1);
    const std::optional<Place> last = place(lastAddress);
    if (first && last && first->block && first->block == last->block)
        return QStringLiteral("CH%1-CH%2 %3")
            .arg(first->channel + 1)
            .arg(last->channel + 1)
            .arg(QCoreApplication::translate("device", first->block->name));
    const QString from = first ? first->name : hexWord(address);
    const QString to = last ? last->name : hexWord(lastAddress);
    return QCoreApplication::translate("device", "%1 至 %2 (%3 个寄存器)").arg(from, to).arg(count);
}

// The values of a run of registers, each in its register's unit; a run of one block shares it.
QString valuesText(std::uint16_t address, const std::vector<std::uint16_t> &values)
{
    QStringList texts;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto a = static_cast<std::uint16_t>(address + i);
        const std::optional<Place> p = place(a);
        texts << valueText(p ? p->unit : Unit::Plain, values[i]);
    }
    const std::optional<Place> first = place(address);
    if (values.size() > 1 && first && first->unit == Unit::Tenths) {
        // One unit for the row: "23.5, 24.0, 错误 ℃".
        for (QString &t : texts)
            t.remove(QCoreApplication::translate("device", " ℃"));
        return texts.join(QStringLiteral(", ")) + QCoreApplication::translate("device", " ℃");
    }
    return texts.join(QStringLiteral(", "));
}

bool crcRight(const QByteArray &frame)
{
    return frame.size() >= 4 && codec::CheckCRC(frame, static_cast<int>(frame.size()));
}

std::optional<std::vector<std::uint16_t>> registerValues(const QByteArray &reply, int count)
{
    if (count < 1 || reply.size() != 5 + 2 * count ||
        static_cast<std::uint8_t>(reply.at(2)) != 2 * count)
        return std::nullopt;
    std::vector<std::uint16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(word(reply, 3 + 2 * i));
    return values;
}

} // namespace

QString registerName(std::uint16_t address)
{
    return spanName(address, 1);
}

QString describeRequest(const QByteArray &request)
{
    if (request.size() < 8 || !crcRight(request))
        return {};
    const auto function = static_cast<std::uint8_t>(request.at(1));
    const std::uint16_t address = word(request, 2);
    const std::uint16_t second = word(request, 4);
    switch (function) {
    case kReadHolding:
        return QCoreApplication::translate("device", "读 ") + spanName(address, second);
    case kWriteSingle:
        if (address == reg::kRestart && second == reg::kRestartKey)
            return QCoreApplication::translate("device", "重启模块");
        if (address == reg::kCommReset && second == reg::kResetKey)
            return QCoreApplication::translate("device", "通讯复位");
        return QCoreApplication::translate("device", "写 %1 = %2")
            .arg(spanName(address, 1), valuesText(address, {second}));
    case kWriteMultiple: {
        const int count = second;
        if (request.size() != 9 + 2 * count)
            return {};
        std::vector<std::uint16_t> values;
        for (int i = 0; i < count; ++i)
            values.push_back(word(request, 7 + 2 * i));
        const bool same = std::all_of(values.begin(), values.end(),
                                      [&](std::uint16_t v) { return v == values.front(); });
        return QCoreApplication::translate("device", "写 %1 = %2")
            .arg(spanName(address, count),
                 same ? valuesText(address, {values.front()}) : valuesText(address, values));
    }
    default:
        return QCoreApplication::translate("device", "功能码 %1").arg(codec::twoDigitHex(function));
    }
}

QString describeReply(const QByteArray &request, const QByteArray &reply)
{
    if (!crcRight(reply))
        return QCoreApplication::translate("device", "应答错误 (CRC 校验错)");
    if (modbus::isExceptionReply(reply)) {
        const QString line = modbus::exceptionLine(reply);
        const QString note = exceptionNote(request, static_cast<std::uint8_t>(reply.at(2)));
        return note.isEmpty() ? line : line + QStringLiteral(": ") + note;
    }
    if (request.size() < 8 || !crcRight(request))
        return {};
    if (static_cast<std::uint8_t>(request.at(0)) != 0 && reply.at(0) != request.at(0))
        return QCoreApplication::translate("device", "应答错误 (来自站 %1)")
            .arg(static_cast<std::uint8_t>(reply.at(0)));
    if (reply.at(1) != request.at(1))
        return QCoreApplication::translate("device", "应答错误 (功能码不符)");
    const auto function = static_cast<std::uint8_t>(request.at(1));
    const std::uint16_t address = word(request, 2);
    const std::uint16_t second = word(request, 4);
    switch (function) {
    case kReadHolding: {
        const std::optional<std::vector<std::uint16_t>> values = registerValues(reply, second);
        if (!values)
            return QCoreApplication::translate("device", "应答错误 (长度不符)");
        return QStringLiteral("%1 = %2").arg(spanName(address, second),
                                             valuesText(address, *values));
    }
    case kWriteSingle:
        if (reply != request)
            return QCoreApplication::translate("device", "应答错误 (回送不符)");
        if (address == reg::kRestart)
            return QCoreApplication::translate("device", "已重启");
        if (address == reg::kCommReset)
            return QCoreApplication::translate("device", "已复位通讯参数");
        return QCoreApplication::translate("device", "已写 ") + spanName(address, 1);
    case kWriteMultiple:
        if (reply.size() != 8 || word(reply, 2) != address || word(reply, 4) != second)
            return QCoreApplication::translate("device", "应答错误 (长度不符)");
        return QCoreApplication::translate("device", "已写 ") + spanName(address, second);
    default:
        return {};
    }
}

QString exceptionNote(const QByteArray &request, std::uint8_t code)
{
    const bool reset = request.size() >= 8 && crcRight(request) &&
                       static_cast<std::uint8_t>(request.at(1)) == kWriteSingle &&
                       word(request, 2) == reg::kCommReset;
    return reset ? resetExceptionMeaning(code).value_or(QString()) : QString();
}

QString outcomeWords(const modbus::Result &result, modbus::Wording wording)
{
    return modbus::outcomeWords(result, wording, &exceptionNote);
}

} // namespace device
