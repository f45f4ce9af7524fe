#include "publish/stationfeed.h"

namespace publish
{

namespace
{
const QByteArray kOnline = QByteArrayLiteral("true");
const QByteArray kOffline = QByteArrayLiteral("false");
// How far the broker has confirmed goes to disk this often (and at every segment that goes, and
// at the end): a crash in between sends a few messages again, which the sequence numbers cover.
constexpr std::chrono::seconds kStateSavePeriod{5};
// A clean stop waits this long for the broker to confirm the online flag's "false" (and to be
// reached again to hear it, when the connection was down).
constexpr std::chrono::seconds kStopWait{3};
} // namespace

StationFeed::StationFeed(Options options, Clock clock, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(std::move(clock)),
      m_link(m_options.broker, m_options.clientId,
             {onlineTopic(m_options.broker.prefix, m_options.station), kOffline})
{
    connect(&m_link, &MqttLink::connected, this, &StationFeed::linkUp);
    connect(&m_link, &MqttLink::disconnected, this,
            [this](LinkProblem problem, const QString &detail) {
                linkDown();
                emit disconnected(problem, detail);
            });
    connect(&m_link, &MqttLink::connectFailed, this, &StationFeed::connectFailed);
    connect(&m_link, &MqttLink::confirmed, this, &StationFeed::confirmed);
    m_saveState.setInterval(kStateSavePeriod);
    connect(&m_saveState, &QTimer::timeout, this, [this] {
        m_queue.applyAgeBound();
        m_queue.saveState();
    });
    m_stopDeadline.setSingleShot(true);
    connect(&m_stopDeadline, &QTimer::timeout, this, &StationFeed::finishStop);
}

StationFeed::~StationFeed()
{
    m_link.stop();
    m_queue.close();
}

bool StationFeed::open(DiskQueue::OpenReport *report, QString *error)
{
    return m_queue.open(
        m_options.queueDir, m_options.limits, [this] { return m_clock().toMSecsSinceEpoch(); },
        report, error);
}

void StationFeed::start()
{
    m_saveState.start();
    m_link.start();
}

bool StationFeed::add(const live::Cycle &cycle, std::optional<std::int16_t> moduleTemperature,
                      QString *error)
{
    StationCycle c;
    c.station = m_options.station;
    c.seq = m_queue.nextSeq();
    c.cycle = cycle;
    c.moduleTemperature = moduleTemperature;
    if (!m_queue.append(cycle.when.toMSecsSinceEpoch(), stateMessage(c), error))
        return false;
    m_wasBehind = true;
    pump();
    return true;
}

void StationFeed::linkUp()
{
    m_stateMids.clear();
    m_queue.rewind();
    if (m_stopped) {
        // Up only to say goodbye: the flag would otherwise keep the "true" of an earlier
        // connection that the broker lost without its will (the broker itself stopped).
        m_offlineMid =
            m_link.publish(onlineTopic(m_options.broker.prefix, m_options.station), kOffline, true);
        if (!m_offlineMid)
            finishStop();
        return;
    }
    m_link.publish(onlineTopic(m_options.broker.prefix, m_options.station), kOnline, true);
    emit connected();
    pump();
}

void StationFeed::linkDown()
{
    m_stateMids.clear();
    m_queue.rewind();
    if (m_offlineMid)
        finishStop(); // the goodbye went with the connection
}

void StationFeed::pump()
{
    if (!m_link.isConnected() || m_stopped)
        return;
    const QByteArray topic = stateTopic(m_options.broker.prefix, m_options.station);
    while (m_queue.handedOut() < kWindow) {
        const std::optional<DiskQueue::Record> r = m_queue.next();
        if (!r)
            break;
        const std::optional<int> mid = m_link.publish(topic, r->payload, false);
        if (!mid) {
            m_queue.rewind();
            return;
        }
        m_stateMids.insert(*mid);
    }
}

void StationFeed::confirmed(int mid)
{
    if (m_offlineMid && mid == *m_offlineMid) {
        finishStop();
        return;
    }
    if (m_stateMids.erase(mid) == 0)
        return; // the online flag
    // QoS 1 confirmations come in the order of the messages.
    m_queue.confirmOldest();
    if (m_queue.count() == 0 && m_wasBehind) {
        m_wasBehind = false;
        emit drained();
    }
    pump();
}

void StationFeed::stop(std::function<void()> done)
{
    m_stopped = std::move(done);
    m_saveState.stop();
    if (m_link.isConnected())
        m_offlineMid =
            m_link.publish(onlineTopic(m_options.broker.prefix, m_options.station), kOffline, true);
    if (!m_offlineMid) {
        finishStop();
        return;
    }
    m_stopDeadline.start(kStopWait);
}

void StationFeed::finishStop()
{
    if (!m_stopped)
        return;
    m_stopDeadline.stop();
    m_offlineMid.reset();
    m_link.stop();
    m_queue.close();
    const auto done = std::move(m_stopped);
    m_stopped = nullptr;
    done();
}

} // namespace publish
