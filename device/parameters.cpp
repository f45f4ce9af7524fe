/*
 * Turns typed text into 16-bit register patterns, and register patterns back into text or JSON,
 * for a fixed set of module parameters. One constant table links each parameter with its typed
 * name, label, address and flags, and the lookups by name, by address and by Param search it.
 * findParameter resolves a typed name and parseParamValue its value, giving a pattern or a refusal
 * message; paramText and paramJson go the other way. No state is kept between calls, and nothing
 * here talks to the module itself.
 */
#include "device/parameters.h"

#include "device/channelconfig.h"
#include "device/moduleparams.h"
#include "device/registerio.h"
#include "modbus/numbers.h"
#include <QCoreApplication>

#include <QJsonArray>
#include <algorithm>
#include <span>

namespace device
{

namespace
{

// Each Param needs a row, because info() dereferences its search result without testing for the
// end. The two flags are perChannel and writable, in that order. QT_TRANSLATE_NOOP only marks the
// label for the translation tools; label() translates it at run time.
constexpr std::array<ParamInfo, 14> kParameters{{
    {Param::Temperature, "temperature", QT_TRANSLATE_NOOP("device", "温度"), reg::kTemperatureBase,
     true, false},
    {Param::Resistance, "resistance", QT_TRANSLATE_NOOP("device", "电阻"), reg::kResistanceBase,
     true, false},
    {Param::SensorType, "type", QT_TRANSLATE_NOOP("device", "类型"), reg::kSensorTypeBase, true,
     true},
    {Param::Enable, "enable", QT_TRANSLATE_NOOP("device", "使能"), reg::kEnableBase, true, true},
    {Param::K, "k", QT_TRANSLATE_NOOP("device", "K值"), reg::kKBase, true, true},
    {Param::B, "b", QT_TRANSLATE_NOOP("device", "B值"), reg::kBBase, true, true},
    {Param::Offset, "offset", QT_TRANSLATE_NOOP("device", "偏移值"), reg::kOffsetBase, true, true},
    {Param::Station, "station", QT_TRANSLATE_NOOP("device", "站地址"), reg::kStationAddress, false,
     true},
    {Param::Baud, "baud", QT_TRANSLATE_NOOP("device", "波特率"), reg::kBaudCode, false, true},
    {Param::Parity, "parity", QT_TRANSLATE_NOOP("device", "校验"), reg::kParityCode, false, true},
    {Param::StopBits, "stop", QT_TRANSLATE_NOOP("device", "停止位"), reg::kStopBitsCode, false,
     true},
    {Param::ModuleTemperature, "module-temperature", QT_TRANSLATE_NOOP("device", "模块温度"),
     reg::kModuleTemperature, false, false},
    {Param::Id, "id", QT_TRANSLATE_NOOP("device", "ID"), reg::kId, false, false},
    {Param::Inputs, "inputs", QT_TRANSLATE_NOOP("device", "数字输入"), reg::kDigitalInputs, false,
     false},
}};

// Typed names of the parity and stop-bit codes, in code order.
constexpr std::array<const char *, 3> kParityTyped{"none", "odd", "even"};
constexpr std::array<const char *, 3> kStopTyped{"1", "1.5", "2"};

ParsedValue refuse(QString message)
{
    return {std::nullopt, std::move(message)};
}

ParsedValue accept(std::uint16_t value)
{
    return {value, {}};
}

QString label(Param param)
{
    return QCoreApplication::translate("device", info(param).label);
}

// A code the list lacks shows with the low byte the form looked at: "未知(16)".
QString unknownCode(std::uint16_t raw)
{
    // Raw 0x0110 is shown as 16, because the mask drops the high byte.
    return QCoreApplication::translate("device", "未知(%1)").arg(raw & 0xFF);
}

// Lists the rates for the refusal message. Zero entries and 43000 are left out, matching what
// parseParamValue refuses.
QStringList moduleRateTexts()
{
    QStringList rates;
    for (const int rate : reg::kModuleBaudRates)
        if (rate != 0 && rate != reg::kModuleBaudRates[reg::kModuleBaud43000Code])
            rates << QString::number(rate);
    return rates;
}

// Returns the index of the matching name, which the callers use as the register code. Names are
// tried before aliases; surrounding spaces and letter case do not matter. An alias carries its own
// position, so several spellings can share one code, as "off" and "0" both give 0.
std::optional<int> typedPosition(std::span<const char *const> names, const QString &text,
                                 std::initializer_list<std::pair<const char *, int>> aliases = {})
{
    const QString t = text.trimmed();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (t.compare(QString::fromUtf8(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    for (const auto &[alias, position] : aliases)
        if (t.compare(QString::fromUtf8(alias), Qt::CaseInsensitive) == 0)
            return position;
    return std::nullopt;
}

} // namespace

const std::array<ParamInfo, 14> &parameters()
{
    return kParameters;
}

std::optional<Param> paramAt(std::uint16_t address)
{
    const auto found = std::find_if(kParameters.begin(), kParameters.end(),
                                    [address](const ParamInfo &p) { return p.address == address; });
    return found == kParameters.end() ? std::nullopt : std::optional<Param>(found->param);
}

const ParamInfo &info(Param param)
{
    return *std::find_if(kParameters.begin(), kParameters.end(),
                         [param](const ParamInfo &p) { return p.param == param; });
}

std::optional<Param> findParameter(const QString &name)
{
    for (const ParamInfo &p : kParameters)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return p.param;
    return std::nullopt;
}

QStringList parameterNames()
{
    QStringList names;
    for (const ParamInfo &p : kParameters)
        names << QLatin1String(p.name);
    return names;
}

// The switch itself decides what can be written and does not look at the writable flag, so a
// change to one needs the same change in the other. Read-only parameters leave the switch and are
// refused at the end.
ParsedValue parseParamValue(Param param, const QString &text)
{
    switch (param) {
    case Param::K:
        return parseK(text);
    case Param::B:
        return parseB(text);
    case Param::Offset:
        return parseOffset(text);
    case Param::Station:
        return parseStationAddress(text);
    case Param::SensorType: {
        // The pattern is the code from the matching row, not the row's position, so the rows need
        // not stand in code order.
        for (const reg::SensorType &t : reg::kSensorTypes)
            if (text.trimmed().compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
                return accept(t.code);
        QStringList names;
        for (const reg::SensorType &t : reg::kSensorTypes)
            names << QLatin1String(t.name);
        // The two-argument arg fills both markers in one pass, so a "%1" in the typed text is
        // shown as typed and not replaced.
        return refuse(QCoreApplication::translate("device", "类型必须是 %1 之一, 不是 '%2'")
                          .arg(names.join(QStringLiteral(", ")), text));
    }
    case Param::Enable:
        if (const auto p =
                typedPosition(reg::kEnableNames, text, {{"off", 0}, {"on", 1}, {"0", 0}, {"1", 1}}))
            return accept(static_cast<std::uint16_t>(*p));
        return refuse(
            QCoreApplication::translate("device", "使能必须是 on (开启) 或 off (关闭), 不是 '%1'")
                .arg(text));
    case Param::Baud: {
        const QStringList rates = moduleRateTexts();
        // Text that is no whole number or lies outside 0 to 1000000 leaves rate empty; the loop
        // below then does not run and the general refusal is returned.
        const std::optional<qint64> rate = parseWholeNumber(text, 0, 1000000);
        // 43000 has a code in the table, so the loop would accept it; this test must come first to
        // refuse it with the reason.
        if (rate && *rate == reg::kModuleBaudRates[reg::kModuleBaud43000Code])
            return refuse(QCoreApplication::translate(
                "device", "波特率 43000 电脑串口无法使用, 写入后将无法与模块通信"));
        // The loop index is the register code. Zero entries are skipped, since a typed 0 passes
        // the number check and could otherwise match one of them.
        for (std::size_t code = 0; rate && code < reg::kModuleBaudRates.size(); ++code)
            if (reg::kModuleBaudRates[code] != 0 && reg::kModuleBaudRates[code] == *rate)
                return accept(static_cast<std::uint16_t>(code));
        return refuse(QCoreApplication::translate("device", "波特率必须是 %1 之一, 不是 '%2'")
                          .arg(rates.join(QStringLiteral(", ")), text));
    }
    case Param::Parity:
        if (const auto p = typedPosition(kParityTyped, text))
            return accept(static_cast<std::uint16_t>(*p));
        return refuse(
            QCoreApplication::translate("device", "校验必须是 none, odd 或 even, 不是 '%1'")
                .arg(text));
    case Param::StopBits:
        // The match is on text, not on value, so "1.0" and "2.0" need aliases: "2.0" gives code 2,
        // like "2".
        if (const auto p = typedPosition(kStopTyped, text, {{"1.0", 0}, {"2.0", 2}}))
            return accept(static_cast<std::uint16_t>(*p));
        return refuse(
            QCoreApplication::translate("device", "停止位必须是 1, 1.5 或 2, 不是 '%1'").arg(text));
    case Param::Temperature:
    case Param::Resistance:
    case Param::ModuleTemperature:
    case Param::Id:
    case Param::Inputs:
        break;
    }
    return refuse(
        QCoreApplication::translate("device", "%1是只读参数, 不能写入").arg(label(param)));
}

// The list cells decode as the form's lists do (device/channelconfig.h, moduleparams.h): the
// code is the low byte, and a module reporting 43000 shows 9600.
QString paramText(Param param, std::uint16_t raw)
{
    // Signed view of the same 16 bits: 0xFF6A is 65386 as raw and -150 as s. Temperatures and the
    // offset use it; the other parameters stay unsigned.
    const auto s = static_cast<std::int16_t>(raw);
    switch (param) {
    case Param::Temperature:
    case Param::ModuleTemperature:
        return temperatureText(s);
    case Param::Offset:
        return QString::number(s);
    case Param::SensorType:
        if (const std::optional<int> position = sensorTypePositionOf(raw))
            return QString::fromLatin1(reg::kSensorTypes[*position].name);
        return QCoreApplication::translate("device", "未知类型(%1)").arg(raw & 0xFF);
    case Param::Enable:
        if (const std::optional<int> position = enablePositionOf(raw))
            return *position == 1 ? QStringLiteral("on") : QStringLiteral("off");
        return unknownCode(raw);
    case Param::Baud:
        if (const std::optional<int> rate = moduleBaudRate(raw))
            return QString::number(*rate);
        // A code can have a place in the rate list and still give no rate; it shows as
        // unsupported, apart from a code the list lacks.
        if (baudPositionOf(raw))
            return QStringLiteral("%1(%2)")
                .arg(QCoreApplication::translate("device", reg::kUnsupportedBaud))
                .arg(raw & 0xFF);
        return unknownCode(raw);
    case Param::Parity:
        if (const std::optional<int> position = parityPositionOf(raw))
            return QString::fromLatin1(kParityTyped[*position]);
        return unknownCode(raw);
    case Param::StopBits:
        if (const std::optional<int> position = stopBitsPositionOf(raw))
            return QString::fromLatin1(kStopTyped[*position]);
        return unknownCode(raw);
    case Param::Inputs: {
        const std::array<bool, 4> states = inputStatesOf(raw);
        QStringList bits;
        for (std::size_t i = 0; i < states.size(); ++i)
            bits << QStringLiteral("IN%1=%2").arg(i + 1).arg(states[i] ? 1 : 0);
        return bits.join(u' ');
    }
    case Param::Resistance:
    case Param::K:
    case Param::B:
    case Param::Station:
    case Param::Id:
        break;
    }
    return QString::number(raw);
}

QJsonValue paramJson(Param param, std::uint16_t raw)
{
    const auto s = static_cast<std::int16_t>(raw);
    switch (param) {
    case Param::Temperature:
    case Param::ModuleTemperature:
        if (s == reg::kTemperatureFault)
            return QJsonValue::Null;
        return paramText(param, raw).toDouble();
    case Param::Offset:
        return s;
    case Param::SensorType:
        if (const std::optional<int> position = sensorTypePositionOf(raw))
            return QLatin1String(reg::kSensorTypes[*position].name);
        return QJsonValue::Null;
    case Param::Enable:
        if (const std::optional<int> position = enablePositionOf(raw))
            return *position == 1;
        return QJsonValue::Null;
    case Param::Baud:
        if (const std::optional<int> rate = moduleBaudRate(raw))
            return *rate;
        return QJsonValue::Null;
    case Param::Parity:
        if (const std::optional<int> position = parityPositionOf(raw))
            return QLatin1String(kParityTyped[*position]);
        return QJsonValue::Null;
    case Param::StopBits:
        if (const std::optional<int> position = stopBitsPositionOf(raw))
            return QString::fromLatin1(kStopTyped[*position]).toDouble();
        return QJsonValue::Null;
    case Param::Inputs: {
        QJsonArray bits;
        for (const bool set : inputStatesOf(raw))
            bits.append(set);
        return bits;
    }
    case Param::Resistance:
    case Param::K:
    case Param::B:
    case Param::Station:
    case Param::Id:
        break;
    }
    return raw;
}

std::optional<int> parseChannel(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("CH"), Qt::CaseInsensitive))
        t = t.mid(2);
    // The digit test refuses forms such as "CH 3" or "+3", which start with a space or a sign once
    // the prefix is gone; "ch3" gives index 2. isEmpty is tested before at(0), because "CH" alone
    // leaves an empty string, which has no first character.
    if (const std::optional<qint64> n = parseWholeNumber(t, 1, reg::kChannelCount);
        n && !t.isEmpty() && t.at(0).isDigit())
        return static_cast<int>(*n - 1);
    return std::nullopt;
}

QString channelMessage(const QString &text)
{
    // One arg call fills both %1 markers. The typed text goes in last, so that a marker inside it
    // is not taken for a placeholder.
    return QCoreApplication::translate("device", "通道必须是 1 到 %1 (或 CH1 到 CH%1), 不是 '%2'")
        .arg(reg::kChannelCount)
        .arg(text);
}

} // namespace device
