/*
 * Builds the requests for channel measurements and calibration, and decides what a button press
 * does with them. The read and write builders turn a station, a channel and a value into request
 * text. The press functions check channel and input first, then hand a builder to the shared
 * helpers, which return either a refusal with its message or something to send. The order of the
 * checks differs between buttons and decides which message appears and which kind goes with it.
 */
#include "device/channel.h"

#include "device/inputs.h"
#include "device/registerio.h"
#include "device/registers.h"

namespace device
{

namespace
{

using detail::refuse;
using detail::send;

// Empty when the list has no channel chosen, which callers must test before using the value.
std::optional<int> channelOf(int currentIndex)
{
    return detail::selected(currentIndex, reg::kChannelCount);
}

// Shared end of the single-channel writes, called once the channel is known. A value that did not
// parse is refused with its own error. Otherwise channel and value are copied into the lambda,
// since they are locals here, and the station is filled in when the builder is called.
Press write(int channel, const ParsedValue &value,
            QString (*build)(const QString &, int, std::uint16_t))
{
    if (!value)
        return refuse(reg::kind::Write, false, value.error);
    return send(reg::kind::Write, false,
                [build, channel, v = *value](const QString &ss) { return build(ss, channel, v); });
}

// The same for all channels at once; the builder takes no channel, so there is none to check.
Press writeAll(const ParsedValue &value, QString (*build)(const QString &, std::uint16_t))
{
    if (!value)
        return refuse(reg::kind::Write, false, value.error);
    return send(reg::kind::Write, false,
                [build, v = *value](const QString &ss) { return build(ss, v); });
}

} // namespace

QString readTemperature(const QString &ss, int channel)
{
    return readRegister(ss, channelRegister(reg::kTemperatureBase, channel));
}

QString readK(const QString &ss, int channel)
{
    return readRegister(ss, channelRegister(reg::kKBase, channel));
}

QString readB(const QString &ss, int channel)
{
    return readRegister(ss, channelRegister(reg::kBBase, channel));
}

QString readOffset(const QString &ss, int channel)
{
    return readRegister(ss, channelRegister(reg::kOffsetBase, channel));
}

QString readResistance(const QString &ss, int channel)
{
    return readRegister(ss, channelRegister(reg::kResistanceBase, channel));
}

QString writeK(const QString &ss, int channel, std::uint16_t value)
{
    return writeRegister(ss, channelRegister(reg::kKBase, channel), value);
}

QString writeB(const QString &ss, int channel, std::uint16_t value)
{
    return writeRegister(ss, channelRegister(reg::kBBase, channel), value);
}

QString writeOffset(const QString &ss, int channel, std::uint16_t value)
{
    return writeRegister(ss, channelRegister(reg::kOffsetBase, channel), value);
}

// Covers K and B only: the offsets have no all-channel write in the module and go out one register
// at a time.
QString writeAllK(const QString &ss, std::uint16_t value)
{
    return writeEightRegisters(ss, reg::kKBase, value);
}

QString writeAllB(const QString &ss, std::uint16_t value)
{
    return writeEightRegisters(ss, reg::kBBase, value);
}

// AfterMark puts the channel check after the kind is set and the old display cleared, so a press
// without a channel still has those effects.
Press pressReadTemperature(int channel)
{
    return detail::channelRead(reg::kind::Temperature, channel, detail::Check::AfterMark,
                               &readTemperature);
}

Press pressReadK(int channel)
{
    return detail::channelRead(reg::kind::K, channel, detail::Check::AfterMark, &readK);
}

Press pressReadB(int channel)
{
    return detail::channelRead(reg::kind::B, channel, detail::Check::AfterMark, &readB);
}

// Here the channel check comes first, so without a channel the kind and the display stay as they
// were.
Press pressReadResistance(int channel)
{
    return detail::channelRead(reg::kind::Resistance, channel, detail::Check::First,
                               &readResistance);
}

Press pressReadOffset(int channel)
{
    return detail::channelRead(reg::kind::Offset, channel, detail::Check::First, &readOffset);
}

// A missing channel is refused without a kind, a bad value with kind Write. With index -1 and the
// text "abc" the user gets the channel message, because the text is looked at only after the
// channel has passed.
Press pressWriteK(int channel, const QString &text)
{
    const std::optional<int> c = channelOf(channel);
    if (!c)
        return refuse(std::nullopt, false, noChannelMessage());
    return write(*c, parseK(text), &writeK);
}

Press pressWriteB(int channel, const QString &text)
{
    const std::optional<int> c = channelOf(channel);
    if (!c)
        return refuse(std::nullopt, false, noChannelMessage());
    return write(*c, parseB(text), &writeB);
}

Press pressWriteOffset(int channel, const QString &text)
{
    const std::optional<int> c = channelOf(channel);
    if (!c)
        return refuse(std::nullopt, false, noChannelMessage());
    // Tested apart from parsing, so an empty box gets the missing-parameter message and not a
    // parse error. It too is refused without a kind, before write() comes into play.
    if (text.isEmpty())
        return refuse(std::nullopt, false, noParameterMessage());
    return write(*c, parseOffset(text), &writeOffset);
}

// Needs no chosen channel; the parsed value alone decides between refusal and sending.
Press pressWriteAllK(const QString &text)
{
    return writeAll(parseK(text), &writeAllK);
}

Press pressWriteAllB(const QString &text)
{
    return writeAll(parseB(text), &writeAllB);
}

} // namespace device
