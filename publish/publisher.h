#pragma once

#include "publish/stationfeed.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The live values of several stations to one broker, for the CLI's poll and the live view: a
// feed per station, and what happens told as events, once each (a connection, its loss, the
// return with what was queued, what the bounds dropped), never once per cycle.
namespace publish
{

struct PublishOptions {
    BrokerSettings broker;
    std::vector<std::uint8_t> stations;
    QString queueRoot;                       // a folder per station below it
    qint64 queueBytes = 500LL * 1024 * 1024; // all stations together
    std::chrono::milliseconds queueAge = std::chrono::hours(24 * 7);
};

struct PublishEvent {
    enum class Kind {
        Connected,    // every station's connection is up
        NotConnected, // the broker cannot be reached or refuses; cycles are queued
        Lost,         // the connection went; cycles are queued
        Sent,         // after a loss or at start, the queued cycles have all been confirmed
        Dropped,      // the queue's bounds dropped the oldest cycles
        NotQueued,    // a cycle could not be written to the queue (it is lost)
        Damaged,      // a queue file cut short (a crash, a full disk) was mended at start
        Resumed,      // at start, cycles of an earlier run were waiting
    };
    Kind kind = Kind::Connected;
    LinkProblem problem = LinkProblem::Unreachable;
    QString detail;   // the library's or the system's reason, or the file's message
    qint64 count = 0; // cycles (Sent, Dropped, Resumed, NotQueued) or bytes (Damaged)
    qint64 total = 0; // Dropped: since start
    QString url;
};

// The settings' Mqtt/QueueLimitMB in bytes, 500 MB when it is not set or not a whole number
// from 1 up.
qint64 queueLimitFromSettings();

// One line for people, in the chosen language.
QString eventWords(const PublishEvent &event);

class Publisher : public QObject
{
    Q_OBJECT
public:
    using Clock = StationFeed::Clock;

    Publisher(PublishOptions options, Clock clock, QObject *parent = nullptr);
    ~Publisher() override;

    // Opens the queues (an error names the folder); events about them follow at start().
    bool open(QString *error);
    void start();
    void publish(std::uint8_t station, const live::Cycle &cycle,
                 std::optional<std::int16_t> moduleTemperature = std::nullopt);
    // Every feed says it goes offline and keeps its queue; `done` when all have.
    void stop(std::function<void()> done);

    const PublishOptions &options() const { return m_options; }
    qint64 queued() const;
    qint64 dropped() const;
    bool allConnected() const;

    // The queue folder of a broker and prefix when none is given: below the user's data folder,
    // one per broker address, so that two polls to two brokers keep apart.
    static QString defaultQueueRoot(const BrokerSettings &broker);

signals:
    void event(const publish::PublishEvent &event);

private:
    void feedUp();
    void feedDown(LinkProblem problem, const QString &detail, bool wasUp);
    void feedDrained();
    void tellDropped(bool force);
    void tellNotQueued(bool force);

    PublishOptions m_options;
    Clock m_clock;
    std::map<std::uint8_t, std::unique_ptr<StationFeed>> m_feeds;
    std::vector<PublishEvent> m_atStart;
    bool m_toldUp = false;
    bool m_toldDown = false;
    bool m_behind = false; // cycles were queued while down, or from an earlier run
    qint64 m_behindCount = 0;
    qint64 m_droppedTold = 0;
    QElapsedTimer m_droppedClock;
    qint64 m_notQueued = 0; // cycles lost to write errors, and how many of them were told
    qint64 m_notQueuedTold = 0;
    QString m_notQueuedReason;
    QElapsedTimer m_notQueuedClock;
    int m_stopping = 0;
};

} // namespace publish
