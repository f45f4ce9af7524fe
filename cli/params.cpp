/*
 * Turns a parameter and its 16-bit register value into the labels and JSON that commands print,
 * with names and values taken from the device functions.
 */
#include "cli/params.h"

#include <QCoreApplication>

namespace cli
{

QString paramLabel(device::Param param)
{
    return QCoreApplication::translate("device", device::info(param).label);
}

QString channelName(int channel)
{
    return QStringLiteral("CH%1").arg(channel + 1);
}

QJsonValue rawJson(device::Param param, std::uint16_t raw)
{
    // These three are read as two's complement: 0xFFF6 gives -10 here and 65526 for the others.
    const bool isSigned = param == device::Param::Temperature ||
                          param == device::Param::ModuleTemperature ||
                          param == device::Param::Offset;
    return isSigned ? QJsonValue(static_cast<std::int16_t>(raw)) : QJsonValue(raw);
}

QJsonObject valueJson(device::Param param, std::uint16_t raw, int channel)
{
    QJsonObject o{{QStringLiteral("param"), QLatin1String(device::info(param).name)},
                  {QStringLiteral("value"), device::paramJson(param, raw)},
                  {QStringLiteral("raw"), rawJson(param, raw)}};
    // A module register comes with -1 and gets no channel key.
    if (channel >= 0)
        o.insert(QStringLiteral("channel"), channel + 1);
    return o;
}

} // namespace cli
