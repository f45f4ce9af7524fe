#pragma once

#include "device/parameters.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>

// A parameter's value as read and write show it: for people and for scripts.
namespace cli
{

// The window's name of the parameter, in the chosen language ("K值").
QString paramLabel(device::Param param);
// "CH3" for channel index 2.
QString channelName(int channel);
// The register's pattern, signed where the parameter is.
QJsonValue rawJson(device::Param param, std::uint16_t raw);
// {"param": ..., "value": ..., "raw": ...} of a value; with "channel" (1..8) for channel >= 0.
QJsonObject valueJson(device::Param param, std::uint16_t raw, int channel);

} // namespace cli
