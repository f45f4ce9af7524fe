/*
 * Reads one parameter and prints a result per channel, or one for a module register. All channels
 * go through the block reader in one call; a list of channels or a module register goes through
 * readSingles(), which sends the next request only from the callback of the previous reply. A
 * failure ends the run, and rows printed before it stay.
 */
#include "cli/read.h"

#include "cli/invocation.h"
#include "cli/params.h"

#include <QCoreApplication>

namespace cli
{

// m_exchange is given the member m_ending, since the parameter has been moved from by then. This
// needs m_ending to be declared before m_exchange.
ReadCommand::ReadCommand(Target target, Settings settings, Ending ending)
    : m_settings(std::move(settings)), m_ending(std::move(ending)), m_exchange(target, m_ending),
      m_reader(target.scheduler, senderName())
{
}

void ReadCommand::start()
{
    const device::ParamInfo &p = device::info(m_settings.param);
    // For a module register allChannels has no say, even though it is true by default.
    if (!p.perChannel || !m_settings.allChannels) {
        readSingles(0);
        return;
    }
    m_reader.readChannels(
        m_exchange.target().station, static_cast<device::ChannelRegister>(p.address),
        [this](const device::ChannelValues &values, const device::BlockOutcome &outcome) {
            if (m_ending.ended())
                return;
            if (!outcome.ok) {
                m_ending.fail(exitCodeFor(outcome.result),
                              QCoreApplication::translate("cli", "读取 CH1..CH8 %1: %2 (站 %3, %4)")
                                  .arg(paramLabel(m_settings.param), outcome.error)
                                  .arg(m_exchange.target().station)
                                  .arg(m_exchange.target().portName));
                return;
            }
            // Prints what the channel list names, in its order, so the list must be filled for a
            // read of all channels too. A channel without a value gets no row.
            for (int ch : m_settings.channels)
                if (values[ch].raw)
                    print(ch, *values[ch].raw);
            m_ending.end(kDone);
        });
}

// `next` is an index into the channel list, not a channel. For the list {2, 4} the calls read base
// + 2 and base + 4, and the call with 2 ends the run. A module register counts as a list of one.
void ReadCommand::readSingles(std::size_t next)
{
    const device::ParamInfo &p = device::info(m_settings.param);
    if (next >= (p.perChannel ? m_settings.channels.size() : 1)) {
        m_ending.end(kDone);
        return;
    }
    const int channel = p.perChannel ? m_settings.channels[next] : -1;
    const auto address = static_cast<std::uint16_t>(p.address + (p.perChannel ? channel : 0));
    const QString what =
        p.perChannel ? QCoreApplication::translate("cli", "读取 %1 %2")
                           .arg(channelName(channel), paramLabel(p.param))
                     : QCoreApplication::translate("cli", "读取%1").arg(paramLabel(p.param));
    m_exchange.transact(
        device::readRequest(m_exchange.target().station, address, 1), device::readReplyLength(1),
        what, [this, channel, next, what](const QByteArray &reply) {
            // A reply that does not yield one value is told as kNoReply, so front() below has an
            // element.
            const auto values = device::readValues(reply, 1);
            if (!values) {
                m_ending.fail(kNoReply,
                              what + QCoreApplication::translate("cli", ": 应答错误 (长度不符)"));
                return;
            }
            print(channel, values->front());
            readSingles(next + 1);
        });
}

void ReadCommand::print(int channel, std::uint16_t raw)
{
    QJsonObject o = valueJson(m_settings.param, raw, channel);
    o.insert(QStringLiteral("text"), device::paramText(m_settings.param, raw));
    QString plain = device::paramText(m_settings.param, raw);
    if (channel >= 0)
        plain = channelName(channel) + u' ' + plain;
    m_ending.out().result(plain, o);
}

} // namespace cli
