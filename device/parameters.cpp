#include "device/parameters.h"

#include "device/registerio.h"
#include "modbus/numbers.h"

#include <QJsonArray>
#include <algorithm>
#include <span>

namespace device
{

namespace
{

constexpr std::array<ParamInfo, 14> kParameters{{
    {Param::Temperature, "temperature", "温度", reg::kTemperatureBase, true, false},
    {Param::Resistance, "resistance", "电阻", reg::kResistanceBase, true, false},
    {Param::SensorType, "type", "类型", reg::kSensorTypeBase, true, true},
    {Param::Enable, "enable", "使能", reg::kEnableBase, true, true},
    {Param::K, "k", "K值", reg::kKBase, true, true},
    {Param::B, "b", "B值", reg::kBBase, true, true},
    {Param::Offset, "offset", "偏移值", reg::kOffsetBase, true, true},
    {Param::Station, "station", "站地址", reg::kStationAddress, false, true},
    {Param::Baud, "baud", "波特率", reg::kBaudCode, false, true},
    {Param::Parity, "parity", "校验", reg::kParityCode, false, true},
    {Param::StopBits, "stop", "停止位", reg::kStopBitsCode, false, true},
    {Param::ModuleTemperature, "module-temperature", "模块温度", reg::kModuleTemperature, false,
     false},
    {Param::Id, "id", "ID", reg::kId, false, false},
    {Param::Inputs, "inputs", "数字输入", reg::kDigitalInputs, false, false},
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
    return QString::fromUtf8(info(param).label);
}

QString sensorTypeName(std::uint16_t code)
{
    for (const reg::SensorType &t : reg::kSensorTypes)
        if (t.code == code)
            return QString::fromLatin1(t.name);
    return {};
}

QStringList moduleRateTexts()
{
    QStringList rates;
    for (const int rate : reg::kModuleBaudRates)
        if (rate != 0 && rate != reg::kModuleBaudRates[reg::kModuleBaud43000Code])
            rates << QString::number(rate);
    return rates;
}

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
        for (const reg::SensorType &t : reg::kSensorTypes)
            if (text.trimmed().compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
                return accept(t.code);
        QStringList names;
        for (const reg::SensorType &t : reg::kSensorTypes)
            names << QLatin1String(t.name);
        return refuse(QStringLiteral("类型必须是 %1 之一, 不是 '%2'")
                          .arg(names.join(QStringLiteral(", ")), text));
    }
    case Param::Enable:
        if (const auto p =
                typedPosition(reg::kEnableNames, text, {{"off", 0}, {"on", 1}, {"0", 0}, {"1", 1}}))
            return accept(static_cast<std::uint16_t>(*p));
        return refuse(QStringLiteral("使能必须是 on (开启) 或 off (关闭), 不是 '%1'").arg(text));
    case Param::Baud: {
        const QStringList rates = moduleRateTexts();
        const std::optional<qint64> rate = parseWholeNumber(text, 0, 1000000);
        if (rate && *rate == reg::kModuleBaudRates[reg::kModuleBaud43000Code])
            return refuse(QStringLiteral("波特率 43000 电脑串口无法使用, 写入后将无法与模块通信"));
        for (std::size_t code = 0; rate && code < reg::kModuleBaudRates.size(); ++code)
            if (reg::kModuleBaudRates[code] != 0 && reg::kModuleBaudRates[code] == *rate)
                return accept(static_cast<std::uint16_t>(code));
        return refuse(QStringLiteral("波特率必须是 %1 之一, 不是 '%2'")
                          .arg(rates.join(QStringLiteral(", ")), text));
    }
    case Param::Parity:
        if (const auto p = typedPosition(kParityTyped, text))
            return accept(static_cast<std::uint16_t>(*p));
        return refuse(QStringLiteral("校验必须是 none, odd 或 even, 不是 '%1'").arg(text));
    case Param::StopBits:
        if (const auto p = typedPosition(kStopTyped, text, {{"1.0", 0}, {"2.0", 2}}))
            return accept(static_cast<std::uint16_t>(*p));
        return refuse(QStringLiteral("停止位必须是 1, 1.5 或 2, 不是 '%1'").arg(text));
    case Param::Temperature:
    case Param::Resistance:
    case Param::ModuleTemperature:
    case Param::Id:
    case Param::Inputs:
        break;
    }
    return refuse(QStringLiteral("%1是只读参数, 不能写入").arg(label(param)));
}

QString paramText(Param param, std::uint16_t raw)
{
    const auto s = static_cast<std::int16_t>(raw);
    switch (param) {
    case Param::Temperature:
    case Param::ModuleTemperature:
        return temperatureText(s);
    case Param::Offset:
        return QString::number(s);
    case Param::SensorType: {
        const QString name = sensorTypeName(raw);
        return name.isEmpty() ? QStringLiteral("未知类型(%1)").arg(raw) : name;
    }
    case Param::Enable:
        return raw == 0   ? QStringLiteral("off")
               : raw == 1 ? QStringLiteral("on")
                          : QStringLiteral("未知(%1)").arg(raw);
    case Param::Baud:
        if (raw < reg::kModuleBaudRates.size() && reg::kModuleBaudRates[raw] != 0)
            return QString::number(reg::kModuleBaudRates[raw]);
        return QStringLiteral("%1(%2)").arg(QString::fromUtf8(reg::kUnsupportedBaud)).arg(raw);
    case Param::Parity:
        return raw < kParityTyped.size() ? QString::fromLatin1(kParityTyped[raw])
                                         : QStringLiteral("未知(%1)").arg(raw);
    case Param::StopBits:
        return raw < kStopTyped.size() ? QString::fromLatin1(kStopTyped[raw])
                                       : QStringLiteral("未知(%1)").arg(raw);
    case Param::Inputs: {
        QStringList bits;
        for (int i = 0; i < 4; ++i)
            bits << QStringLiteral("IN%1=%2").arg(i + 1).arg((raw >> i) & 1);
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
    case Param::SensorType: {
        const QString name = sensorTypeName(raw);
        return name.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(name);
    }
    case Param::Enable:
        return raw <= 1 ? QJsonValue(raw == 1) : QJsonValue(QJsonValue::Null);
    case Param::Baud:
        if (raw < reg::kModuleBaudRates.size() && reg::kModuleBaudRates[raw] != 0)
            return reg::kModuleBaudRates[raw];
        return QJsonValue::Null;
    case Param::Parity:
        return raw < kParityTyped.size() ? QJsonValue(QLatin1String(kParityTyped[raw]))
                                         : QJsonValue(QJsonValue::Null);
    case Param::StopBits:
        return raw < kStopTyped.size() ? QJsonValue(QString::fromLatin1(kStopTyped[raw]).toDouble())
                                       : QJsonValue(QJsonValue::Null);
    case Param::Inputs: {
        QJsonArray bits;
        for (int i = 0; i < 4; ++i)
            bits.append(((raw >> i) & 1) != 0);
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
    if (const std::optional<qint64> n = parseWholeNumber(t, 1, reg::kChannelCount);
        n && !t.isEmpty() && t.at(0).isDigit())
        return static_cast<int>(*n - 1);
    return std::nullopt;
}

QString channelMessage(const QString &text)
{
    return QStringLiteral("通道必须是 1 到 %1 (或 CH1 到 CH%1), 不是 '%2'")
        .arg(reg::kChannelCount)
        .arg(text);
}

} // namespace device
