#pragma once

#include "device/inputs.h"
#include "device/registers.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// The module's parameters by the names a user types (a terminal, a script), with the values in
// the form they are typed and shown: "type PT100", "enable on", "offset -150", "baud 9600".
// Typed values get the window's checks (device/inputs.h) and messages; a refused value gives no
// register pattern, so nothing is sent.
namespace device
{

enum class Param {
    Temperature,
    Resistance,
    SensorType,
    Enable,
    K,
    B,
    Offset,
    Station,
    Baud,
    Parity,
    StopBits,
    ModuleTemperature,
    Id,
    Inputs,
};

struct ParamInfo {
    Param param;
    const char *name;      // as typed: "temperature", "module-temperature" ...
    const char *label;     // UTF-8, as the window names it
    std::uint16_t address; // per-channel: the block's base
    bool perChannel = false;
    bool writable = false;
};

const std::array<ParamInfo, 14> &parameters();
const ParamInfo &info(Param param);
// The parameter of a register (of a block's base for a per-channel one); none for another.
std::optional<Param> paramAt(std::uint16_t address);
// By its typed name, either letter case; none for an unknown name.
std::optional<Param> findParameter(const QString &name);
QStringList parameterNames();

// A typed value to the register pattern that goes on the line, or the message that refuses it.
ParsedValue parseParamValue(Param param, const QString &text);

// A register value as it is typed (so that a read can be written back): "23.5" or "错误" for a
// temperature, "PT100", "on", "-150", "9600", "none", "1.5" ... The digital inputs show as
// "IN1=1 IN2=0 IN3=0 IN4=1".
QString paramText(Param param, std::uint16_t raw);
// The same for scripts: a number where the value is one (null for a sensor fault or a code
// that names nothing), a string for a name, an array of four booleans for the inputs.
QJsonValue paramJson(Param param, std::uint16_t raw);

// Channels typed as "1".."8" or "CH1".."CH8": the index 0..7, or none.
std::optional<int> parseChannel(const QString &text);
QString channelMessage(const QString &text);

} // namespace device
