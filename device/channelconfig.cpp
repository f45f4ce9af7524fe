/*
 * Reads and writes the sensor type and the enable state of the channels, and translates between
 * list positions and register values. For a sensor type the two differ, so writes go from position
 * to code through the kSensorTypes table and replies go back the same way. For the enable state
 * the position itself is the register value. The press functions check the selections before a
 * builder sees them, and the builders assert the same ranges.
 */
#include "device/channelconfig.h"

#include "device/registerio.h"
#include "device/registers.h"

#include <QtGlobal>

namespace device
{

namespace
{

using detail::refuse;
using detail::selected;
using detail::send;

// Both counts come from the tables that also fill the lists, so a new table entry widens the range
// checks with it.
constexpr int kTypeCount = static_cast<int>(reg::kSensorTypes.size());
constexpr int kEnableCount = static_cast<int>(reg::kEnableNames.size());

// Takes a list position, unlike the overload further down, which takes a register value; the
// argument's type picks between them. The position must already lie inside the type list.
std::uint8_t sensorTypeCode(int position)
{
    const std::optional<std::uint8_t> code = ListIndex_to_type(position);
    Q_ASSERT_X(code.has_value(), "writeSensorType", "position outside the type list");
    return code.value_or(0);
}

std::uint16_t enableValue(int position)
{
    Q_ASSERT_X(position >= 0 && position < kEnableCount, "writeEnable",
               "position outside the enable list");
    return static_cast<std::uint16_t>(position);
}

// The channel is checked before the position, so with neither chosen the channel message wins.
// Both refusals carry kind Write, and count is the length of the list the position comes from.
Press write(int channel, int position, int count, QString (*build)(const QString &, int, int))
{
    const std::optional<int> c = selected(channel, reg::kChannelCount);
    if (!c)
        return refuse(reg::kind::Write, false, noChannelMessage());
    const std::optional<int> p = selected(position, count);
    if (!p)
        return refuse(reg::kind::Write, false, noTypeMessage());
    return send(reg::kind::Write, false, [build, channel = *c, position = *p](const QString &ss) {
        return build(ss, channel, position);
    });
}

} // namespace

// The range is tested while the number is still signed; -1 cast to size_t would become a huge
// index.
std::optional<std::uint8_t> ListIndex_to_type(int intype)
{
    if (intype < 0 || intype >= kTypeCount)
        return std::nullopt;
    return reg::kSensorTypes[static_cast<std::size_t>(intype)].code;
}

// Searches by code, because codes need not equal their positions. Empty for a code the table does
// not hold.
std::optional<int> type_to_ListIndex(int intype)
{
    for (std::size_t i = 0; i < reg::kSensorTypes.size(); ++i) {
        if (reg::kSensorTypes[i].code == intype)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

QStringList sensorTypeEntries()
{
    QStringList list;
    for (const reg::SensorType &type : reg::kSensorTypes)
        list << QString::fromLatin1(type.name);
    return list;
}

QStringList enableEntries()
{
    return listEntries(reg::kEnableNames);
}

QString readSensorType(const QString &ss, int channel)
{
    return readRegister(ss, channelRegister(reg::kSensorTypeBase, channel));
}

QString readEnable(const QString &ss, int channel)
{
    return readRegister(ss, channelRegister(reg::kEnableBase, channel));
}

QString writeSensorType(const QString &ss, int channel, int position)
{
    return writeRegister(ss, channelRegister(reg::kSensorTypeBase, channel),
                         sensorTypeCode(position));
}

// One code is looked up once and sent to all eight channels in a single request.
QString writeAllSensorType(const QString &ss, int position)
{
    return writeEightRegisters(ss, reg::kSensorTypeBase, sensorTypeCode(position));
}

QString writeEnable(const QString &ss, int channel, int position)
{
    return writeRegister(ss, channelRegister(reg::kEnableBase, channel), enableValue(position));
}

QString writeAllEnable(const QString &ss, int position)
{
    return writeEightRegisters(ss, reg::kEnableBase, enableValue(position));
}

// The channel check comes before any other effect of the press, as it does for the enable state.
Press pressReadSensorType(int channel)
{
    return detail::channelRead(reg::kind::SensorType, channel, detail::Check::First,
                               &readSensorType);
}

Press pressReadEnable(int channel)
{
    return detail::channelRead(reg::kind::Enable, channel, detail::Check::First, &readEnable);
}

Press pressWriteSensorType(int channel, int type)
{
    return write(channel, type, kTypeCount, &writeSensorType);
}

Press pressWriteEnable(int channel, int enable)
{
    return write(channel, enable, kEnableCount, &writeEnable);
}

// No channel takes part, so the position is the only thing that can be refused here.
Press pressWriteAllSensorType(int type)
{
    return detail::positionWrite(type, kTypeCount, reg::kind::Write, noTypeMessage(),
                                 &writeAllSensorType);
}

// Shares the message for a missing type, as the single-channel enable write does through write().
Press pressWriteAllEnable(int enable)
{
    return detail::positionWrite(enable, kEnableCount, reg::kind::Write, noTypeMessage(),
                                 &writeAllEnable);
}

// Empty in two cases that callers cannot tell apart: the reply holds no value, or its code is not
// in the table.
std::optional<int> sensorTypePosition(const QByteArray &reply)
{
    if (const auto value = unsignedValue(reply))
        return sensorTypePositionOf(*value);
    return std::nullopt;
}

std::optional<int> enablePosition(const QByteArray &reply)
{
    return listPosition(reply, kEnableCount);
}

std::optional<int> sensorTypePositionOf(std::uint16_t value)
{
    // Only the low byte is the code; the high byte is ignored, so 0x0105 is looked up as 0x05.
    return type_to_ListIndex(value & 0xFF);
}

std::optional<int> enablePositionOf(std::uint16_t value)
{
    return listPositionOf(value, kEnableCount);
}

// Goes from value to position and back to a code, which drops the high byte and lets only listed
// codes through: 0x0105 gives 0x05 if the table has it, otherwise nothing.
std::optional<std::uint8_t> sensorTypeCode(std::uint16_t value)
{
    if (const std::optional<int> position = sensorTypePositionOf(value))
        return ListIndex_to_type(*position);
    return std::nullopt;
}

std::optional<QString> sensorTypeName(std::uint16_t value)
{
    // The position is a valid index into the entries, since both follow kSensorTypes in the same
    // order.
    if (const std::optional<int> position = sensorTypePositionOf(value))
        return sensorTypeEntries().at(*position);
    return std::nullopt;
}

// A value beyond the enable list has no name and gives an empty result, so callers need their own
// text for it.
std::optional<QString> enableName(std::uint16_t value)
{
    if (const std::optional<int> position = enablePositionOf(value))
        return enableEntries().at(*position);
    return std::nullopt;
}

} // namespace device
