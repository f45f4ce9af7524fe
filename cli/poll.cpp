/*
 * Runs one live poller per station on a shared scheduler and turns finished cycles into output. A
 * cycle goes to the CSV log, then to the publisher, then to the screen, and a station's last cycle
 * stops its poller. When the stations are done, or a requested stop finds no cycle running, end()
 * closes the log and lets the publisher wind down before finish() picks the exit code. m_stopping
 * makes the next cycle of a station its last; m_finishing keeps late cycles and a second end()
 * out.
 */
#include "cli/poll.h"

#include "cli/invocation.h"
#include "device/describe.h"
#include "device/parameters.h"
#include "line/linescheduler.h"
#include "live/livecycle.h"
#include "session/batch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <algorithm>

namespace cli
{

namespace
{

// The register value behind a cycle's channel: the open-sensor mark is a value too.
std::optional<std::uint16_t> rawOf(const live::ChannelReading &r)
{
    // The open mark is tested before the temperature, so an open sensor gives the fault value
    // whatever else the reading holds. A channel with neither gives none, shown as "-" and null.
    if (r.state == live::ChannelState::Open)
        return static_cast<std::uint16_t>(reg::kTemperatureFault);
    if (r.temperature)
        return static_cast<std::uint16_t>(*r.temperature);
    return std::nullopt;
}

QString stationsText(const std::vector<std::uint8_t> &stations)
{
    std::vector<int> list(stations.begin(), stations.end());
    return device::stationListText(list);
}

} // namespace

PollCommand::PollCommand(modbus::LineScheduler *scheduler, Settings settings, Ending ending,
                         QObject *parent)
    : Unit(parent), m_settings(std::move(settings)), m_ending(std::move(ending)),
      m_scheduler(scheduler)
{
    // The pollers are only set up here and wait for start(). The map holds one entry per address,
    // so a station listed twice is polled once.
    for (const std::uint8_t station : m_settings.stations) {
        Station &s = m_stations[station];
        // The live view's poller: the same cycles, stamped when their reply came.
        s.poller = std::make_unique<live::LivePoller>(scheduler,
                                                      [] { return QDateTime::currentDateTime(); });
        s.poller->setReadsSetup(false);
        s.poller->setPeriod(m_settings.period);
        connect(s.poller.get(), &live::LivePoller::cycleDone, this,
                [this, station](const live::Cycle &cycle, const modbus::Result &read) {
                    cycleDone(station, cycle, read);
                });
    }
    // The line's drop and its return are told once each; the cycles between are rows.
    connect(scheduler, &modbus::LineScheduler::reconnecting, this, [this] {
        m_ending.out().warning(QCoreApplication::translate("cli", "网络线路已断开, 正在重新连接"));
    });
    connect(scheduler, &modbus::LineScheduler::restored, this, [this] {
        m_ending.out().warning(QCoreApplication::translate("cli", "网络线路已重新连接"));
    });
}

PollCommand::~PollCommand()
{
    // Stopped in the destructor's body, while the log and the publisher still exist: members are
    // destroyed in reverse order, so both go before m_stations.
    for (auto &[station, s] : m_stations)
        s.poller->stop();
}

// The log and the publisher are opened before the first poller starts, so a bad path or broker
// option ends the run with kBadUsage before a cycle is asked for.
void PollCommand::start()
{
    QString error;
    if (!m_settings.csvPath.isEmpty() && !m_csv.open(m_settings.csvPath, false, &error)) {
        m_ending.fail(kBadUsage, error);
        return;
    }
    if (m_settings.mqtt) {
        m_publisher = std::make_unique<publish::Publisher>(
            *m_settings.mqtt, [] { return QDateTime::currentDateTime(); });
        if (!m_publisher->open(&error)) {
            m_ending.fail(kBadUsage, error);
            return;
        }
        // Events, not cycles: the journal of a service gets one line each.
        connect(m_publisher.get(), &publish::Publisher::event, this,
                [this](const publish::PublishEvent &e) {
                    m_ending.out().error(publish::eventWords(e));
                });
        // Started after the connection above, so that its first events are told too.
        m_publisher->start();
    }
    for (auto &[station, s] : m_stations)
        s.poller->start(station);
}

// Returns true on both paths, which tells the caller to leave the line alone because this unit
// ends the run itself. Idle pollers stop now; a running one is left, and its cycleDone() sees
// m_stopping and leads to end(). With no cycle running, end() is called here, since no cycleDone()
// would follow.
bool PollCommand::stopAfterRunning()
{
    if (m_ending.ended())
        return true;
    m_stopping = true;
    for (auto &[station, s] : m_stations)
        if (!s.poller->cycleRunning())
            s.poller->stop();
    if (!anyCycleRunning())
        end();
    return true;
}

bool PollCommand::anyCycleRunning() const
{
    return std::any_of(m_stations.begin(), m_stations.end(),
                       [](const auto &s) { return s.second.poller->cycleRunning(); });
}

void PollCommand::cycleDone(std::uint8_t station, const live::Cycle &done,
                            const modbus::Result &read)
{
    // Once the end has begun the log is closed, so a late cycle is dropped whole.
    if (m_ending.ended() || m_finishing)
        return;
    Station &s = m_stations[station];
    const int cycle = ++s.cycles;
    // The count was raised just above, so with a count of 3 the third cycle is the last. Each
    // station counts for itself.
    const bool last = m_stopping || (m_settings.count && s.cycles >= *m_settings.count);
    if (last) {
        s.poller->stop();
        s.done = true;
    }
    if (m_csv.isOpen()) {
        QString error;
        // A failed append ends the run here: this cycle is then neither published nor shown.
        if (!m_csv.append(done, &error)) {
            m_ending.fail(kBadUsage, error);
            return;
        }
    }
    if (m_publisher)
        m_publisher->publish(station, done);
    // By now an unanswered cycle has been logged and handed to the publisher like an answered one;
    // this count serves the summary and the exit code.
    if (!read.ok())
        ++s.unanswered;
    tellCycle(station, cycle, done, read);
    if (!last)
        return;
    const bool allDone = std::all_of(m_stations.begin(), m_stations.end(),
                                     [](const auto &st) { return st.second.done; });
    // On a stop, stations that were idle have no last cycle and never get their done flag, so the
    // test is then that no cycle is running.
    if (allDone || (m_stopping && !anyCycleRunning()))
        end();
}

void PollCommand::tellCycle(std::uint8_t station, int cycle, const live::Cycle &done,
                            const modbus::Result &read)
{
    Station &s = m_stations[station];
    if (m_settings.quiet) {
        // A change, not a cycle: a station that stays silent for a night is one line.
        if (!read.ok() && !s.silent)
            m_ending.out().error(QCoreApplication::translate("cli", "站 %1: %2 (第 %3 次起)")
                                     .arg(station)
                                     .arg(device::outcomeWords(read))
                                     .arg(cycle));
        else if (read.ok() && s.silent)
            m_ending.out().error(QCoreApplication::translate("cli", "站 %1: 又有应答 (第 %2 次)")
                                     .arg(station)
                                     .arg(cycle));
        // With cycles 4 to 6 unanswered, one line appears at 4 and one at 7.
        s.silent = !read.ok();
        return;
    }
    if (!read.ok()) {
        m_ending.out().error(QCoreApplication::translate("cli", "第 %1 次: %2 (站 %3)")
                                 .arg(cycle)
                                 .arg(device::outcomeWords(read))
                                 .arg(station));
        return;
    }
    QStringList texts;
    QJsonArray temps;
    QJsonArray raws;
    for (const live::ChannelReading &reading : done.channels) {
        const std::optional<std::uint16_t> raw = rawOf(reading);
        texts << (raw ? device::paramText(device::Param::Temperature, *raw) : QStringLiteral("-"));
        temps.append(raw ? device::paramJson(device::Param::Temperature, *raw)
                         : QJsonValue(QJsonValue::Null));
        // Signed as in rawJson(): 0xFFF6 appears as -10.
        raws.append(raw ? QJsonValue(static_cast<std::int16_t>(*raw))
                        : QJsonValue(QJsonValue::Null));
    }
    // As in the live view's CSV log: the time with its UTC offset, which still says when
    // after a change to summer time or on another machine. People read a space for the T.
    const QString time = live::isoTimeWithOffset(done.when);
    QString shown = time;
    // Index 10 is the T after the ten characters of the date; the JSON object keeps the unchanged
    // time.
    shown[10] = u' ';
    if (m_settings.severalStations)
        shown += QCoreApplication::translate("cli", " 站 %1").arg(station);
    QJsonObject object{{QStringLiteral("time"), time},
                       {QStringLiteral("cycle"), cycle},
                       {QStringLiteral("temperatures"), temps},
                       {QStringLiteral("raw"), raws}};
    if (m_settings.severalStations)
        object.insert(QStringLiteral("station"), int(station));
    m_ending.out().result(shown + u' ' + texts.join(u' '), object);
}

// cycleDone() and stopAfterRunning() both lead here; the first test lets the closing steps run
// once.
void PollCommand::end()
{
    if (m_finishing || m_ending.ended())
        return;
    for (auto &[station, s] : m_stations)
        s.poller->stop();
    m_csv.close();
    if (!m_publisher) {
        finish();
        return;
    }
    // The stations go offline on the broker, and the queue's state is written, before the
    // exit; a broker that is away is not waited for.
    m_finishing = true;
    m_publisher->stop([this] { finish(); });
}

// The run counts as done if at least one cycle was answered, or if none ran. With 3 of 10
// unanswered the numbers are told and the code is kDone; with 10 of 10 it is kNoReply.
void PollCommand::finish()
{
    int cycles = 0;
    int unanswered = 0;
    for (const auto &[station, s] : m_stations) {
        cycles += s.cycles;
        unanswered += s.unanswered;
    }
    if (m_publisher && m_publisher->queued() > 0)
        m_ending.out().error(
            QCoreApplication::translate("cli", "MQTT: %1 个周期留在队列中, 下次运行时发送")
                .arg(m_publisher->queued()));
    const int answered = cycles - unanswered;
    if (unanswered > 0 && answered > 0)
        m_ending.out().error(
            QCoreApplication::translate("cli", "%1 次中 %2 次无应答").arg(cycles).arg(unanswered));
    if (cycles > 0 && answered == 0) {
        m_ending.fail(kNoReply, QCoreApplication::translate("cli", "%1 次都无应答 (站 %2, %3)")
                                    .arg(cycles)
                                    .arg(stationsText(m_settings.stations))
                                    .arg(m_settings.portName));
        return;
    }
    m_ending.end(kDone);
}

} // namespace cli
