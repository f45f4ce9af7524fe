#pragma once

#include "publish/diskqueue.h"
#include "publish/mqttlink.h"
#include "publish/statemessage.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <unordered_set>

// One station's messages: every cycle goes into the station's disk queue first and from there to
// the broker over the station's own connection (its last will is the station's online flag), in
// order, a bounded window at a time; a record leaves the queue when the broker confirms it.
namespace publish
{

class StationFeed : public QObject
{
    Q_OBJECT
public:
    struct Options {
        BrokerSettings broker;
        std::uint8_t station = 0;
        QString queueDir;
        DiskQueue::Limits limits;
        QByteArray clientId;
    };
    using Clock = std::function<QDateTime()>;

    // Messages handed to the library and not confirmed yet, at most: enough to fill the line to a
    // broker nearby, little to send again after a loss.
    static constexpr int kWindow = 32;

    StationFeed(Options options, Clock clock, QObject *parent = nullptr);
    ~StationFeed() override;

    bool open(DiskQueue::OpenReport *report, QString *error);
    void start();
    // Queues the cycle and sends what the window allows. False (with `error`) when the cycle
    // could not be queued: it is then lost, and the caller tells so.
    bool add(const live::Cycle &cycle, std::optional<std::int16_t> moduleTemperature,
             QString *error);
    // Says "false" on the online flag (when connected, waiting a bounded time for the broker's
    // confirmation), disconnects and writes the queue's state; then `done`.
    void stop(std::function<void()> done);

    std::uint8_t station() const { return m_options.station; }
    bool isConnected() const { return m_link.isConnected(); }
    qint64 queued() const { return m_queue.count(); }
    qint64 queueBytes() const { return m_queue.bytes(); }
    qint64 droppedByBounds() const { return m_queue.droppedByBounds(); }
    std::uint64_t nextSeq() const { return m_queue.nextSeq(); }

signals:
    void connected();
    void connectFailed(publish::LinkProblem problem, const QString &detail);
    void disconnected(publish::LinkProblem problem, const QString &detail);
    // The broker has confirmed every queued record.
    void drained();

private:
    void linkUp();
    void linkDown();
    void confirmed(int mid);
    void pump();
    void finishStop();

    Options m_options;
    Clock m_clock;
    DiskQueue m_queue;
    MqttLink m_link;
    std::unordered_set<int> m_stateMids;
    std::optional<int> m_offlineMid;
    QTimer m_saveState;
    QTimer m_stopDeadline;
    std::function<void()> m_stopped;
    bool m_wasBehind = false;
};

} // namespace publish
