/*
 * Turns the outcome of a block read into a state and value per channel, and those into text.
 * takeTemperatures fills the cycle, using stateOf for channels that got no value. statusToken then
 * sums the cycle up in fixed words for programs, while stateText gives the translated words for
 * one channel.
 */
#include "live/livecycle.h"

#include <QCoreApplication>

#include "modbus/exception.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace live
{

QString temperatureText(std::int16_t tenths)
{
    // Widened to int first, since -32768 has no positive counterpart in 16 bits. The sign is
    // written apart because dividing would lose it: -5 gives 0 and 5, shown as -0.5.
    const int magnitude = std::abs(int(tenths));
    return QStringLiteral("%1%2.%3")
        .arg(tenths < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 10)
        .arg(magnitude % 10);
}

namespace
{

QString codeText(int code)
{
    // Pads to two digits, so 2 becomes 02 and 11 becomes 0B.
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

QString problemToken(const ChannelReading &reading)
{
    switch (reading.state) {
    case ChannelState::Ok:
        return {};
    case ChannelState::Open:
        return QStringLiteral("open");
    case ChannelState::NoReply:
        return QStringLiteral("no-reply");
    case ChannelState::Exception:
        return QStringLiteral("exception:") + codeText(reading.exceptionCode);
    case ChannelState::WrongReply:
        return QStringLiteral("bad-reply");
    case ChannelState::LineLost:
        return QStringLiteral("line-lost");
    }
    return {};
}

} // namespace

QString statusToken(const Cycle &cycle)
{
    const auto &channels = cycle.channels;
    const auto sameAsFirst = [&](const ChannelReading &r) {
        return r.state == channels[0].state && r.exceptionCode == channels[0].exceptionCode;
    };
    const ChannelState first = channels[0].state;
    // When all channels share one state and code, a single token stands for the whole cycle, such
    // as no-reply. Open is left out of this, so open inputs are named channel by channel even when
    // all are open.
    if (std::all_of(channels.begin(), channels.end(), sameAsFirst) && first != ChannelState::Open)
        return first == ChannelState::Ok ? QStringLiteral("ok") : problemToken(channels[0]);
    QStringList tokens;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const QString token = problemToken(channels[static_cast<std::size_t>(ch)]);
        // Channels that are Ok have an empty token and are skipped. Channel 3 open and channel 5
        // refused with code 2 give "open:CH3 exception:02:CH5".
        if (!token.isEmpty())
            tokens << QStringLiteral("%1:CH%2").arg(token).arg(ch + 1);
    }
    return tokens.join(QLatin1Char(' '));
}

QString stateText(const ChannelReading &reading)
{
    switch (reading.state) {
    case ChannelState::Ok:
        return QCoreApplication::translate("LiveView", "正常");
    case ChannelState::Open:
        return QCoreApplication::translate("LiveView", "错误");
    case ChannelState::NoReply:
        return QCoreApplication::translate("LiveView", "无应答");
    case ChannelState::Exception:
        return modbus::exceptionMeaning(static_cast<std::uint8_t>(reading.exceptionCode));
    case ChannelState::WrongReply:
        return QCoreApplication::translate("LiveView", "应答错误");
    case ChannelState::LineLost:
        return QCoreApplication::translate("LiveView", "正在重新连接");
    }
    return {};
}

ChannelState stateOf(const device::BlockOutcome &outcome)
{
    // The kind matters only for a failed outcome; failures without a state of their own count as
    // NoReply.
    if (outcome.ok)
        return ChannelState::Ok;
    switch (outcome.kind()) {
    case modbus::Outcome::Exception:
        return ChannelState::Exception;
    case modbus::Outcome::WrongReply:
        return ChannelState::WrongReply;
    case modbus::Outcome::LineLost:
        return ChannelState::LineLost;
    case modbus::Outcome::Reply:
    case modbus::Outcome::NoReply:
    case modbus::Outcome::Pending:
    case modbus::Outcome::Withdrawn:
    case modbus::Outcome::LineClosed:
        break;
    }
    return ChannelState::NoReply;
}

void takeTemperatures(Cycle &cycle, const device::ChannelValues &values,
                      const device::BlockOutcome &outcome)
{
    const ChannelState missing = stateOf(outcome);
    // The index runs over the values, so the cycle needs at least as many channels.
    for (std::size_t ch = 0; ch < values.size(); ++ch) {
        ChannelReading &r = cycle.channels[ch];
        if (!values[ch].raw) {
            // A read that went well can still lack this channel's value; it becomes NoReply, so Ok
            // is never set without a temperature.
            r.state = missing == ChannelState::Ok ? ChannelState::NoReply : missing;
            r.exceptionCode = outcome.exceptionCode;
            continue;
        }
        // Reads the register as signed: 0xFFF6 becomes -10, which is -1.0 degrees. The fault value
        // is compared after this conversion.
        const auto tenths = static_cast<std::int16_t>(*values[ch].raw);
        if (tenths == reg::kTemperatureFault) {
            r.state = ChannelState::Open;
        } else {
            r.state = ChannelState::Ok;
            r.temperature = tenths;
        }
    }
}

} // namespace live
