/*
 * Spreads the cycles of several stations over one StationFeed each and folds the feeds' signals
 * into few events about the broker as a whole. open() builds the feeds and holds back what it
 * found in their queues; start() tells that and lets the feeds connect; publish() then takes the
 * cycles until stop(). m_toldUp and m_toldDown remember which state was told last, so that several
 * feeds changing together give one event. m_behind and m_behindCount follow the backlog from its
 * first cycle until feedDrained() reports it delivered.
 */
#include "publish/publisher.h"

#include "base/settingsstore.h"
#include "publish/mosquittolib.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

namespace publish
{

namespace
{
// Drops are told at most this often while they go on, so that a full queue is no line per cycle.
constexpr qint64 kDroppedTellMs = 60'000;
// A segment is a small part of a station's share, so that the size bound drops little at once.
constexpr qint64 kSegmentsPerQueue = 16;
constexpr qint64 kLargestSegment = 1024 * 1024;
constexpr qint64 kSmallestSegment = 4096;

// Stable across runs and short enough for any broker (23 characters): the host, the broker's
// prefix and the station.
QByteArray clientIdOf(const BrokerSettings &broker, std::uint8_t station)
{
    // The line break keeps the two parts apart: without it host "ab" with prefix "c" would hash
    // like host "a" with prefix "bc".
    const QByteArray key = QSysInfo::machineHostName().toUtf8() + '\n' + broker.prefix.toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(8);
    // At most 8 + 8 + 1 + 3 = 20 characters. A broker closes the older connection when a second
    // one arrives with the same id, so two processes with the same host, prefix and station push
    // each other out.
    return "tqm5516-" + hash + '-' + QByteArray::number(station);
}
} // namespace

qint64 queueLimitFromSettings()
{
    constexpr qint64 kDefaultMb = 500;
    const auto settings = openAppSettings();
    bool ok = false;
    const qint64 mb = settings->value(QStringLiteral("Mqtt/QueueLimitMB")).toLongLong(&ok);
    // A missing key converts with ok false and so takes the default, as text, 0 and negative
    // numbers do.
    return (ok && mb >= 1 ? mb : kDefaultMb) * 1024 * 1024;
}

QString eventWords(const PublishEvent &e)
{
    switch (e.kind) {
    case PublishEvent::Kind::Connected:
        return QCoreApplication::translate("publish", "MQTT: 已连接 %1").arg(e.url);
    case PublishEvent::Kind::NotConnected:
        // The reasons with their own wording come first, and what remains is told as unreachable.
        // Without the library no broker was tried, so that line names the library's file instead
        // of the address.
        if (e.problem == LinkProblem::Refused)
            return QCoreApplication::translate("publish",
                                               "MQTT: %1 拒绝连接 (%2), 数据在磁盘上排队")
                .arg(e.url, e.detail);
        if (e.problem == LinkProblem::NoLibrary)
            return QCoreApplication::translate("publish",
                                               "MQTT: 无法使用 %1 (%2), 数据在磁盘上排队")
                .arg(mosquittoLibraryName(), e.detail);
        if (e.problem == LinkProblem::NoAnswer)
            return QCoreApplication::translate("publish", "MQTT: %1 不回应连接, 数据在磁盘上排队")
                .arg(e.url);
        return QCoreApplication::translate("publish", "MQTT: 无法连接 %1 (%2), 数据在磁盘上排队")
            .arg(e.url, e.detail);
    case PublishEvent::Kind::Lost:
        return QCoreApplication::translate(
                   "publish", "MQTT: 与 %1 的连接断开 (%2), 数据在磁盘上排队, 正在重新连接")
            .arg(e.url, e.detail);
    case PublishEvent::Kind::Sent:
        return QCoreApplication::translate("publish", "MQTT: 排队的 %1 个周期已全部送达")
            .arg(e.count);
    case PublishEvent::Kind::Dropped:
        return QCoreApplication::translate(
                   "publish", "MQTT: 队列已满或超过 7 天, 丢弃了最早的 %1 个周期 (共 %2)")
            .arg(e.count)
            .arg(e.total);
    case PublishEvent::Kind::NotQueued:
        return QCoreApplication::translate("publish",
                                           "MQTT: %1 个周期无法写入队列, 已丢失 (共 %2): %3")
            .arg(e.count)
            .arg(e.total)
            .arg(e.detail);
    case PublishEvent::Kind::Damaged:
        return QCoreApplication::translate(
                   "publish", "MQTT: 队列文件末尾不完整 (%1 字节, 上次中断或磁盘已满), 已舍弃")
            .arg(e.count);
    case PublishEvent::Kind::Resumed:
        return QCoreApplication::translate("publish", "MQTT: 上次运行留下 %1 个周期待发送")
            .arg(e.count);
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind has no words.
    return {};
}

QString Publisher::defaultQueueRoot(const BrokerSettings &broker)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The hash keeps characters such as ':' and '/' out of the folder name. Another address gives
    // another folder, and cycles still waiting in the old one are not found from there.
    const QByteArray key = broker.url().toUtf8();
    return base + QStringLiteral("/tqm5516/mqtt-queue/") +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12));
}

Publisher::Publisher(PublishOptions options, Clock clock, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(std::move(clock))
{
}

Publisher::~Publisher() = default;

bool Publisher::open(QString *error)
{
    // Starts afresh: feeds of an earlier call are destroyed. The first queue that does not open
    // ends the call, and the feeds opened before it stay until the next open().
    m_feeds.clear();
    m_atStart.clear();
    // The limit is divided evenly, and an empty station list divides by 1 instead of 0.
    const qint64 share =
        m_options.queueBytes / std::max<qint64>(1, qint64(m_options.stations.size()));
    DiskQueue::Limits limits;
    limits.maxBytes = share;
    limits.maxAge = m_options.queueAge;
    // With 500 MB and 4 stations a share is 125 MB; a sixteenth, about 7.8 MB, is cut to 1 MB. A
    // share of 32 KB would give 2 KB and is raised to 4 KB.
    limits.segmentBytes = std::clamp(share / kSegmentsPerQueue, kSmallestSegment, kLargestSegment);
    qint64 damaged = 0;
    qint64 waiting = 0;
    for (const std::uint8_t station : m_options.stations) {
        StationFeed::Options o;
        o.broker = m_options.broker;
        o.station = station;
        o.queueDir = m_options.queueRoot + u'/' + QString::number(station);
        o.limits = limits;
        o.clientId = clientIdOf(m_options.broker, station);
        auto feed = std::make_unique<StationFeed>(o, m_clock);
        DiskQueue::OpenReport report;
        if (!feed->open(&report, error))
            return false;
        damaged += report.damagedBytes;
        waiting += feed->queued();
        StationFeed *f = feed.get();
        connect(f, &StationFeed::connected, this, &Publisher::feedUp);
        // The last argument tells a connection that never came up (NotConnected) from one that
        // went down (Lost).
        connect(f, &StationFeed::connectFailed, this,
                [this](LinkProblem p, const QString &d) { feedDown(p, d, false); });
        connect(f, &StationFeed::disconnected, this,
                [this](LinkProblem p, const QString &d) { feedDown(p, d, true); });
        connect(f, &StationFeed::drained, this, &Publisher::feedDrained);
        m_feeds[station] = std::move(feed);
    }
    // Summed over the stations, so at most one event of each kind. They wait for start(), which
    // leaves the caller time to connect to event().
    if (damaged > 0) {
        PublishEvent e;
        e.kind = PublishEvent::Kind::Damaged;
        e.count = damaged;
        m_atStart.push_back(e);
    }
    if (waiting > 0) {
        PublishEvent e;
        e.kind = PublishEvent::Kind::Resumed;
        e.count = waiting;
        m_atStart.push_back(e);
        // Cycles of an earlier run count as a backlog, so their delivery is announced like that
        // after a loss.
        m_behind = true;
        m_behindCount = waiting;
    }
    return true;
}

void Publisher::start()
{
    // Told before the feeds start, so that what was found on disk comes ahead of any news of the
    // connection.
    for (PublishEvent &e : m_atStart) {
        e.url = m_options.broker.url();
        emit event(e);
    }
    m_atStart.clear();
    // elapsed() is meaningful only on a started clock, and publish() may need both with its first
    // cycle.
    m_droppedClock.start();
    m_notQueuedClock.start();
    for (auto &[station, feed] : m_feeds)
        feed->start();
}

void Publisher::publish(std::uint8_t station, const live::Cycle &cycle,
                        std::optional<std::int16_t> moduleTemperature)
{
    const auto it = m_feeds.find(station);
    // Cycles for a station without a feed are ignored, and so are those that come while the feeds
    // are stopping.
    if (it == m_feeds.end() || m_stopping > 0)
        return;
    QString error;
    if (!it->second->add(cycle, moduleTemperature, &error)) {
        ++m_notQueued;
        m_notQueuedReason = error;
        tellNotQueued(false);
    } else if (!it->second->isConnected()) {
        // Only cycles queued without a connection join the backlog. With 3 left from an earlier
        // run and 5 added while down, Sent reports 8; cycles added while connected are not
        // counted.
        m_behind = true;
        ++m_behindCount;
    }
    // Asked after add(), since adding a cycle may make the queue drop older ones.
    tellDropped(false);
}

void Publisher::tellDropped(bool force)
{
    const qint64 total = dropped();
    // The first drop is told at once, later ones after the minute, or at once when forced. If 10
    // were told and the total is now 25, the event says 15 more, 25 in all.
    if (total == m_droppedTold ||
        (!force && m_droppedTold > 0 && m_droppedClock.elapsed() < kDroppedTellMs))
        return;
    PublishEvent e;
    e.kind = PublishEvent::Kind::Dropped;
    e.count = total - m_droppedTold;
    e.total = total;
    e.url = m_options.broker.url();
    m_droppedTold = total;
    m_droppedClock.restart();
    emit event(e);
}

void Publisher::tellNotQueued(bool force)
{
    // A full disk fails every cycle: the first is told at once, the rest once a minute.
    if (m_notQueued == m_notQueuedTold ||
        (!force && m_notQueuedTold > 0 && m_notQueuedClock.elapsed() < kDroppedTellMs))
        return;
    PublishEvent e;
    e.kind = PublishEvent::Kind::NotQueued;
    // Only the latest reason is kept, even when the count covers several failures.
    e.detail = m_notQueuedReason;
    e.count = m_notQueued - m_notQueuedTold;
    e.total = m_notQueued;
    e.url = m_options.broker.url();
    m_notQueuedTold = m_notQueued;
    m_notQueuedClock.restart();
    emit event(e);
}

bool Publisher::allConnected() const
{
    // True when there are no feeds.
    return std::all_of(m_feeds.begin(), m_feeds.end(),
                       [](const auto &f) { return f.second->isConnected(); });
}

qint64 Publisher::queued() const
{
    qint64 n = 0;
    for (const auto &[station, feed] : m_feeds)
        n += feed->queued();
    return n;
}

qint64 Publisher::dropped() const
{
    qint64 n = 0;
    for (const auto &[station, feed] : m_feeds)
        n += feed->droppedByBounds();
    return n;
}

void Publisher::feedUp()
{
    // Runs for each feed that connects, but only the one that completes the set gets past this:
    // with three stations the first two return here.
    if (!allConnected() || m_toldUp)
        return;
    m_toldUp = true;
    m_toldDown = false;
    PublishEvent e;
    e.kind = PublishEvent::Kind::Connected;
    e.url = m_options.broker.url();
    emit event(e);
    // The queues may have emptied before the last feed connected. feedDrained() turned those
    // signals away then, so it is asked once more.
    if (m_behind && queued() == 0)
        feedDrained();
}

void Publisher::feedDown(LinkProblem problem, const QString &detail, bool wasUp)
{
    // The first feed to fail speaks for all: three lost connections give one event, and failed
    // retries stay silent until feedUp() has told a connection. Losses while stopping are expected
    // and not told.
    if (m_stopping > 0 || m_toldDown)
        return;
    m_toldDown = true;
    m_toldUp = false;
    PublishEvent e;
    e.kind = wasUp ? PublishEvent::Kind::Lost : PublishEvent::Kind::NotConnected;
    e.problem = problem;
    e.detail = detail;
    e.url = m_options.broker.url();
    emit event(e);
}

void Publisher::feedDrained()
{
    // One feed's empty queue is not enough: Sent means that no station has anything waiting.
    if (!m_behind || queued() > 0 || !allConnected())
        return;
    m_behind = false;
    PublishEvent e;
    e.kind = PublishEvent::Kind::Sent;
    e.count = m_behindCount;
    e.url = m_options.broker.url();
    m_behindCount = 0;
    emit event(e);
}

void Publisher::stop(std::function<void()> done)
{
    // Without feeds no callback would ever come, so `done` is called here, before stop() returns.
    if (m_feeds.empty()) {
        done();
        return;
    }
    // Counts held back by the minute limit are told now, as no later cycle will bring them up.
    tellDropped(true);
    tellNotQueued(true);
    // Set to the full number before the loop: a feed that finishes at once would otherwise bring
    // the count to zero and call `done` while others are still stopping. The callbacks use this
    // object, so it must live until `done` is called.
    m_stopping = int(m_feeds.size());
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    for (auto &[station, feed] : m_feeds)
        feed->stop([this, finished] {
            if (--m_stopping == 0)
                (*finished)();
        });
}

} // namespace publish
