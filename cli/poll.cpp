#include "cli/poll.h"

#include "cli/invocation.h"
#include "device/describe.h"
#include "device/parameters.h"
#include "live/livecycle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>

namespace cli
{

namespace
{

// The register value behind a cycle's channel: the open-sensor mark is a value too.
std::optional<std::uint16_t> rawOf(const live::ChannelReading &r)
{
    if (r.state == live::ChannelState::Open)
        return static_cast<std::uint16_t>(reg::kTemperatureFault);
    if (r.temperature)
        return static_cast<std::uint16_t>(*r.temperature);
    return std::nullopt;
}

} // namespace

PollCommand::PollCommand(modbus::LineScheduler *scheduler, Settings settings, Ending ending,
                         QObject *parent)
    : Unit(parent), m_settings(std::move(settings)), m_ending(std::move(ending)),
      // The live view's poller: the same cycles, stamped when their reply came.
      m_poller(scheduler, [] { return QDateTime::currentDateTime(); })
{
    m_poller.setReadsSetup(false);
    m_poller.setPeriod(m_settings.period);
    connect(&m_poller, &live::LivePoller::cycleDone, this, &PollCommand::cycleDone);
}

PollCommand::~PollCommand()
{
    m_poller.stop();
}

void PollCommand::start()
{
    QString error;
    if (!m_settings.csvPath.isEmpty() && !m_csv.open(m_settings.csvPath, false, &error)) {
        m_ending.fail(kBadUsage, error);
        return;
    }
    m_poller.start(m_settings.station);
}

bool PollCommand::stopAfterRunning()
{
    if (m_ending.ended())
        return true;
    m_stopping = true;
    if (!m_poller.cycleRunning())
        end();
    return true;
}

void PollCommand::cycleDone(const live::Cycle &done, const modbus::Result &read)
{
    if (m_ending.ended())
        return;
    const int cycle = ++m_cycles;
    const bool last = m_stopping || (m_settings.count && m_cycles >= *m_settings.count);
    if (last)
        m_poller.stop();
    if (m_csv.isOpen()) {
        QString error;
        if (!m_csv.append(done, &error)) {
            m_ending.fail(kBadUsage, error);
            return;
        }
    }
    if (!read.ok()) {
        ++m_unanswered;
        m_ending.out().error(QCoreApplication::translate("cli", "第 %1 次: %2 (站 %3)")
                                 .arg(cycle)
                                 .arg(device::outcomeWords(read))
                                 .arg(m_settings.station));
    } else {
        QStringList texts;
        QJsonArray temps;
        QJsonArray raws;
        for (const live::ChannelReading &reading : done.channels) {
            const std::optional<std::uint16_t> raw = rawOf(reading);
            texts << (raw ? device::paramText(device::Param::Temperature, *raw)
                          : QStringLiteral("-"));
            temps.append(raw ? device::paramJson(device::Param::Temperature, *raw)
                             : QJsonValue(QJsonValue::Null));
            raws.append(raw ? QJsonValue(static_cast<std::int16_t>(*raw))
                            : QJsonValue(QJsonValue::Null));
        }
        // As in the live view's CSV log: the time with its UTC offset, which still says when
        // after a change to summer time or on another machine. People read a space for the T.
        const QString time = live::isoTimeWithOffset(done.when);
        QString shown = time;
        shown[10] = u' ';
        m_ending.out().result(shown + u' ' + texts.join(u' '),
                              {{QStringLiteral("time"), time},
                               {QStringLiteral("cycle"), cycle},
                               {QStringLiteral("temperatures"), temps},
                               {QStringLiteral("raw"), raws}});
    }
    if (last)
        end();
}

void PollCommand::end()
{
    m_poller.stop();
    m_csv.close();
    const int answered = m_cycles - m_unanswered;
    if (m_unanswered > 0 && answered > 0)
        m_ending.out().error(QCoreApplication::translate("cli", "%1 次中 %2 次无应答")
                                 .arg(m_cycles)
                                 .arg(m_unanswered));
    if (m_cycles > 0 && answered == 0) {
        m_ending.fail(kNoReply, QCoreApplication::translate("cli", "%1 次都无应答 (站 %2, %3)")
                                    .arg(m_cycles)
                                    .arg(m_settings.station)
                                    .arg(m_settings.portName));
        return;
    }
    m_ending.end(kDone);
}

} // namespace cli
