#pragma once

#include "device/press.h"

#include <QString>
#include <cstdint>

// Channel measurements and calibration, for the channel chosen in the channel list.
// Builders: `ss` is the station byte as two-digit hex, `channel` 0..7, a value the 16-bit
// pattern that goes on the line. Replies: kind Temperature by temperatureText, K, B and
// Resistance by unsignedText, Offset by signedText (device/registerio.h).
namespace device
{

QString readTemperature(const QString &ss, int channel);
QString readK(const QString &ss, int channel);
QString readB(const QString &ss, int channel);
QString readOffset(const QString &ss, int channel);
QString readResistance(const QString &ss, int channel);

QString writeK(const QString &ss, int channel, std::uint16_t value);
QString writeB(const QString &ss, int channel, std::uint16_t value);
QString writeOffset(const QString &ss, int channel, std::uint16_t value);

// One function 16 request that gives all eight channels the same value.
QString writeAllK(const QString &ss, std::uint16_t value);
QString writeAllB(const QString &ss, std::uint16_t value);

// The buttons. `channel` is the channel list's current index (-1: none chosen); `text` the
// value box's text.
Press pressReadTemperature(int channel); // Command8: kind, clear CH1, then the channel check
Press pressReadK(int channel);           // Command9: kind, clear Array_Rp, channel check
Press pressReadB(int channel);           // B_read: kind, clear Array_Bx, channel check
Press pressReadResistance(int channel);  // Command11: channel check, kind, clear resistance
Press pressReadOffset(int channel);      // Command2: channel check, clear just1, kind

// Channel check, then CmdType 0, then the value's range.
Press pressWriteK(int channel, const QString &text); // Command10
Press pressWriteB(int channel, const QString &text); // B_set
// Channel check, then "请输入参数" for an empty box, then CmdType 0 and the range.
Press pressWriteOffset(int channel, const QString &text); // Command3

// No channel check: CmdType 0, then the value's range.
Press pressWriteAllK(const QString &text); // Command13
Press pressWriteAllB(const QString &text); // Command14

} // namespace device
