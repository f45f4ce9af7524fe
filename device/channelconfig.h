#pragma once

#include "device/press.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Channel configuration: sensor type and enable state. Writes take the selected list
// position (type list 0..12, enable list 0..1); reads are decoded to a list position.
namespace device
{

// The sensor-type code table (reg::kSensorTypes) in both directions; none outside it.
std::optional<std::uint8_t> ListIndex_to_type(int intype);
std::optional<int> type_to_ListIndex(int intype);

QStringList sensorTypeEntries();
QStringList enableEntries();

// Builders: `ss` is the station byte as two-digit hex, `channel` 0..7, `position` a position
// of its list.
QString readSensorType(const QString &ss, int channel);
QString readEnable(const QString &ss, int channel);
QString writeSensorType(const QString &ss, int channel, int position);
QString writeAllSensorType(const QString &ss, int position);
QString writeEnable(const QString &ss, int channel, int position);
QString writeAllEnable(const QString &ss, int position);

// The buttons. `channel`, `type` and `enable` are the current indexes of the channel, type
// and enable lists (-1: none chosen).
// Channel check, then the kind, then the list is cleared (the type field's text with it).
Press pressReadSensorType(int channel); // Command27
Press pressReadEnable(int channel);     // Command15
// CmdType 0, then the channel check, then "请先选择类型" without a selection.
Press pressWriteSensorType(int channel, int type); // Command26
Press pressWriteEnable(int channel, int enable);   // Command16
// CmdType 0, then the selection check only.
Press pressWriteAllSensorType(int type); // Command12
Press pressWriteAllEnable(int enable);   // Command17

// Kind SensorType: the list position of the code in byte 4 (byte 3 is not looked at); none
// for a code the table lacks.
std::optional<int> sensorTypePosition(const QByteArray &reply);
// Kind Enable: byte 4 of 0 or 1 is that position; any other value selects nothing.
std::optional<int> enablePosition(const QByteArray &reply);

// The same decoders for a register value read any other way (a block read, a profile): every
// front end shows what the form's list would select.
std::optional<int> sensorTypePositionOf(std::uint16_t value);
std::optional<int> enablePositionOf(std::uint16_t value);
// The code of the type the form selects for a register value (the low byte's code), none for
// a code the table lacks.
std::optional<std::uint8_t> sensorTypeCode(std::uint16_t value);
// The name of that type ("PT100"), none for a code the table lacks.
std::optional<QString> sensorTypeName(std::uint16_t value);
// "关闭" or "开启" in the tool's language, none for any other value.
std::optional<QString> enableName(std::uint16_t value);

} // namespace device
