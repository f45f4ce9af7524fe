#pragma once

#include "base/timetext.h"
#include "device/registers.h"
#include "session/blockread.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// One poll of the eight channels, as the live view, its plot and its log see it.
namespace live
{

enum class ChannelState {
    Ok,
    Open, // the sensor-fault mark -2048
    NoReply,
    Exception,  // the module refused the read
    WrongReply, // CRC fault, another station, a reply that cannot be this read's
    LineLost,   // the network line dropped and is being connected again
};

struct ChannelReading {
    std::optional<std::int16_t> temperature; // tenths of a degree; none when there is no value
    // The module's number as the register holds it (1092 for a PT100 at 24 °C; the register map
    // gives no unit); none for a channel without a temperature, whose register means nothing.
    std::optional<std::uint16_t> resistance;
    ChannelState state = ChannelState::NoReply;
    int exceptionCode = 0; // for Exception
};

struct Cycle {
    QDateTime when;
    std::array<ChannelReading, reg::kChannelCount> channels{};
};

// "23.5", "-0.5", "100.0": one decimal always.
QString temperatureText(std::int16_t tenths);

// The cycle's status in tokens that do not depend on the language: "ok"; for the whole cycle
// "no-reply", "exception:02" or "bad-reply"; else one token per channel that had trouble,
// "open:CH3", "no-reply:CH2", "exception:02:CH5", "bad-reply:CH4", separated by blanks.
QString statusToken(const Cycle &cycle);

// 正常, 错误, 无应答, the exception's name, 应答错误.
QString stateText(const ChannelReading &reading);

// A channel's state where a read of all eight gave it no value.
ChannelState stateOf(const device::BlockOutcome &outcome);

// One read of the eight temperatures into the cycle's channels: a value, the open-sensor mark,
// or the state of a channel the read gave nothing for. With one read per register, the channels
// read before a failure keep their values.
void takeTemperatures(Cycle &cycle, const device::ChannelValues &values,
                      const device::BlockOutcome &outcome);

// The log's and the messages' times.
using base::isoTimeWithOffset;
using base::localTimeText;
using base::utcOffsetText;

} // namespace live
