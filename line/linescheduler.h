#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "modbus/outcome.h"

class cComm;
class QTimer;
struct UnmatchedFrame;

// One line, one transaction at a time. Every sender of the program (the form's buttons, the
// live view, the searches, the profile reads and writes, the command-line program) hands its
// requests to the scheduler of the open port; it sends one, waits for its outcome, hands the
// outcome to the sender and only then sends the next.
namespace modbus
{

struct Transaction {
    // A whole frame, CRC included.
    QByteArray request;
    // Length of the expected reply, CRC included; 0 when no reply comes (a write to station 0
    // is not one of these: a single module answers it as itself).
    int expectedReplyLength = 0;
    // Zero: the reply timeout of the line (LineScheduler::replyTimeout). A search sets its own.
    std::chrono::milliseconds timeout{0};
    // How the reply ends. Arrival: complete as soon as expectedReplyLength bytes with a right
    // CRC are there (else by the port object's frame-end rule). FrameEnd: the form's buttons,
    // which keep the port object's frame-end rule and their own 300 ms reply delay.
    enum class Completion { Arrival, FrameEnd } completion = Completion::Arrival;
    // Who sent it: "buttons", "live", "scan", "profile", "cli" ...; traffic of senders other
    // than "buttons" reaches the form's monitor only while everything is monitored.
    QString sender;
    // Called once, with the outcome. Not called after cancel().
    std::function<void(const Result &)> done;
};

// One frame of the timed traffic history.
struct TrafficEntry {
    QDateTime when;    // local time, to the millisecond
    bool sent = false; // TX or RX
    QByteArray bytes;
    // The bytes on the wire where they are not the frame itself (a gateway's MBAP frame, of
    // which `bytes` is the RTU form); empty otherwise.
    QByteArray wire;
    QString sender;
    // For a reply: milliseconds since its request's last byte; -1 otherwise.
    int sinceRequestMs = -1;
    // For a line that is not a frame: NoReply / Exception / WrongReply remark; empty otherwise.
    // A received frame that was an exception or a wrong reply carries its remark here too.
    std::optional<Outcome> note;
    // A reply that came after its transaction had its outcome (or with none outstanding).
    bool late = false;
    // Received while the port's echo was not known: a lone copy of a write may be the echo.
    bool echoUnknown = false;
    // A remark of bytes that were no frame (bytes empty): with note WrongReply the transaction
    // ended on line noise after `received` bytes; either way `dropped` of them were dropped.
    bool noise = false;
    std::int64_t received = 0;
    std::int64_t dropped = 0;
};

// The bounded timed history: a ring of fixed 24-byte entries and a ring of frame bytes, so that
// a frame costs the same whatever the history's length, and the whole stays under 10 MB. The
// oldest frames go first when either bound is reached.
class TrafficHistory
{
public:
    static constexpr int kMaxFrames = 100000;
    static constexpr std::size_t kMaxBytes = 6u << 20;

    TrafficHistory();
    ~TrafficHistory();
    TrafficHistory(const TrafficHistory &) = delete;
    TrafficHistory &operator=(const TrafficHistory &) = delete;

    // Frames longer than 65,535 bytes keep their first 65,535. A `wire` form other than the
    // frame is kept instead of it, and the frame made from it again (see TrafficEntry::wire).
    // At most 127 senders are told apart.
    void append(std::int64_t whenMsSinceEpoch, bool sent, const QByteArray &bytes,
                const QString &sender, int sinceRequestMs, std::optional<Outcome> note, bool late,
                bool echoUnknown = false, const QByteArray &wire = {});
    // A remark of bytes received that were no frame (line noise, or dropped beyond a frame).
    void appendNoise(std::int64_t whenMsSinceEpoch, const QString &sender, int sinceRequestMs,
                     std::optional<Outcome> note, std::int64_t received, std::int64_t dropped);
    // An entry as it came (from another history, or a window's own store).
    void append(const TrafficEntry &entry);
    int size() const { return static_cast<int>(m_count); }
    // 0 is the oldest; index < size().
    TrafficEntry at(int index) const;
    // Memory set aside for the history (reached only as frames fill it).
    std::size_t memory() const;
    std::size_t bytesHeld() const;
    // Oldest first.
    std::deque<TrafficEntry> entries() const;

    struct Entry;

private:
    void dropOldest();
    void put(std::int64_t whenMs, std::uint8_t flags, const QByteArray &bytes,
             const QString &sender, int sinceRequestMs, bool wire = false);

    std::unique_ptr<Entry[]> m_entries;
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    std::uint64_t m_end = 0;
    std::vector<QString> m_senders;
};

// Counters of the status line, since the port was opened.
struct LineStats {
    int requests = 0;
    int replies = 0;
    int noReplies = 0;
    int crcFaults = 0;
    int exceptions = 0;
    int lineNoise = 0; // transactions that ended on line noise
    // Received bytes dropped beyond what a transaction (or the port when idle) holds.
    std::int64_t droppedBytes = 0;
    std::optional<std::chrono::milliseconds> lastReplyTime;
};

class LineScheduler : public QObject
{
    Q_OBJECT
public:
    // The form's buttons take their reply this long after the frame end.
    static constexpr std::chrono::milliseconds kFrameEndReplyDelay{300};
    // The frame-end rule of the port object: more than 100 ms of silence, seen by a 50 ms poll.
    static constexpr std::chrono::milliseconds kFrameEndRule{200};
    static constexpr std::chrono::milliseconds kDefaultReplyMargin{500};
    // What a network serial server adds to each reply's way (settings "Line"/"NetworkMarginMs").
    static constexpr std::chrono::milliseconds kDefaultNetworkMargin{300};
    // After a no-reply the line stays quiet this long, so that a reply only a little late is
    // seen as late and not taken for the next request.
    static constexpr std::chrono::milliseconds kLateGuard{200};
    // A Modbus RTU frame is at most 256 bytes: a transaction holds no more, since nothing longer
    // can be its reply; the rest is dropped and counted.
    static constexpr int kMaxReplyBytes = 256;
    // Every transaction ends at the latest this long after its reply timeout, whatever keeps
    // arriving: the frame-end rule alone never ends on a babbling line. Long enough for a
    // frame begun before the timeout to end at 9600 bit/s.
    static constexpr std::chrono::milliseconds kDeadlineGrace{300};

    explicit LineScheduler(cComm *comm, QObject *parent = nullptr);
    ~LineScheduler() override;

    cComm *comm() const { return m_comm; }

    // The timer of the reply delay of FrameEnd transactions (the form lends its Timer1, which
    // the scan borrows too; the scheduler is held then). Without one it uses its own.
    void setReplyDelayTimer(QTimer *timer);

    // The form's rule for a frame that ends while nothing is outstanding and the last
    // transaction was a FrameEnd one (or there was none yet): when accepts() holds, the frame
    // is taken after the reply delay and handed to take(); otherwise it is left where it is.
    // Such a frame after a new sender's transaction is a late reply: logged, handed to nobody.
    void setIdleFrameHandler(std::function<bool()> accepts,
                             std::function<void(const QByteArray &frame)> take);

    // Queues a transaction; returns its id (> 0). With the port closed the transaction gets
    // the outcome LineClosed at once (from the event loop, not inside submit). On an idle line it
    // is sent within submit. A FrameEnd transaction replaces its sender's FrameEnd one that is
    // queued or running (the form's rule: a new request drops the reply to the last one).
    int submit(Transaction transaction);
    // Withdraws a queued transaction, or drops the handler of the running one (its reply is
    // still awaited, so that it is not taken for the next request's).
    void cancel(int id);
    // Withdraws every transaction of this sender.
    void cancelSender(const QString &sender);

    bool busy() const;
    int queued() const;

    // The port-and-rate search drives the port itself: while held, nothing is sent; queued
    // transactions wait until release().
    void hold();
    void release();
    bool held() const;

    // Line time of request and reply at the port's rate, the frame-end rule and the margin
    // (settings "Line"/"ReplyMarginMs", default 500 ms); on a network port also the network
    // margin ("Line"/"NetworkMarginMs", default 300 ms).
    std::chrono::milliseconds replyTimeout(int requestLength, int replyLength) const;
    void setReplyMargin(std::chrono::milliseconds margin);

    // Station 0 reaches every module: a reply from any station is its reply.
    static bool replyMatches(const QByteArray &request, const QByteArray &reply, int expectedLength,
                             ReplyFault *fault = nullptr);

    // Stations that refused a block read with an exception: read one register per request
    // from then on. Forgotten when the port is opened again.
    bool singleReads(std::uint8_t station) const;
    void setSingleReads(std::uint8_t station);
    // Blocks are tried again for this station, by every sender.
    void clearSingleReads(std::uint8_t station);

    // Several modules on the line: a request to station 0 had replies of two stations, or a
    // station scan of this port found two or more modules. Remembered until the port closes.
    bool collision() const { return m_collision || m_scanFoundSeveral; }
    void noteModulesFound(int count);

    LineStats stats() const;
    // The bounded timed history (100,000 frames); oldest first.
    std::deque<TrafficEntry> history() const;

signals:
    void frameSent(const QByteArray &frame, const QString &sender);
    void frameReceived(const QByteArray &frame, const QString &sender);
    void transactionFinished(const modbus::Result &result, const QString &sender);
    // A reply that came too late for its transaction (a new sender's): logged, handed to nobody.
    void lateReply(const QByteArray &frame, const QString &sender);
    void statsChanged();
    // The port went away or was closed: every waiting transaction had the outcome LineLost or
    // LineClosed.
    void lineClosed();
    // Raised once per station when it is first marked for single reads (the user is told once).
    void fellBackToSingleReads(std::uint8_t station);
    // Raised once per port opening, when replies first collide (a scan's finding is its own
    // table's to show).
    void collisionFound();
    // Each entry as the history takes it (frames, no-reply and noise remarks), for a window that
    // follows the traffic without copying the history.
    void trafficRecorded(const modbus::TrafficEntry &entry);

private:
    struct Pending {
        int id = 0;
        Transaction t;
        int settles = 0; // a settling read: the id of the write that waits for it
    };
    enum class Phase { Idle, Waiting, Delay, IdleDelay };

    void startNext();
    // A write of a new sender on a port whose echo is unknown goes after a read that settles it.
    void settleFirst();
    void settled(const Pending &read, const Result &result);
    void onBytesArrived();
    // A gateway's frame that is no reply to the running request.
    void onFrameUnmatched(const UnmatchedFrame &frame);
    void onFrameEnd();
    void onDelayElapsed();
    void onTimeout();
    void onDeadline();
    // Ends the running transaction on line noise: what is held is no reply.
    void finishOnNoise();
    std::int64_t droppedSinceSent() const;
    void onPortOpened();
    void onPortGone(Outcome why);
    void finish(Result result);
    void cancelAll(Outcome why);
    // The running transaction ends with this outcome and no reply; finish() starts the next.
    void finishRunning(Outcome outcome);
    void cancelRunning(Outcome why);
    // The reply timer and a pending delay stop.
    void stopWaits();
    void takeUnclaimed(const QByteArray &frame);
    // A frame of a new sender's transaction whose last byte came before its request and the
    // frame itself can have crossed the line since the request was handed over.
    bool completeTooEarly(const QByteArray &frame, std::int64_t completeAtNs) const;
    void dropEarlyFrame(const QByteArray &frame);
    Result evaluate(const QByteArray &reply) const;
    void markCollision();
    // The replies of several stations held as one reply to a request to station 0.
    void checkCollision(Result &result);
    // A frame after the reply to station 0 had its outcome, from another station.
    void checkLateFrame(const QByteArray &frame);
    void noteBroadcastReply(const Result &result);
    std::chrono::milliseconds sinceSent() const;
    std::chrono::milliseconds lineTime(int bytes) const;
    // Keeps the bytes on the wire (cComm::wireForm) where they differ from the frame.
    void record(bool sent, const QByteArray &bytes, const QString &sender, int sinceRequestMs,
                std::optional<Outcome> note, bool late);
    void announceRecorded();

    cComm *m_comm;
    QTimer *m_timeout;
    QTimer *m_deadline;
    // The deadline passed while a frame end's reply delay ran on a silent line: a byte more is
    // noise.
    bool m_pastDeadline = false;
    std::int64_t m_droppedAtSend = 0;
    // Bytes received (held and dropped) when the running FrameEnd reply delay began.
    std::int64_t m_arrivedAtDelay = 0;
    QTimer *m_guard;
    std::uint8_t m_guardStation = 0; // of the request whose no-reply started the guard
    QTimer *m_ownDelay;
    QTimer *m_delay;
    std::deque<Pending> m_queue;
    std::optional<Pending> m_running;
    bool m_dropRunningHandler = false;
    Phase m_phase = Phase::Idle;
    bool m_held = false;
    int m_nextId = 1;
    std::int64_t m_sentAtNs = 0;
    std::int64_t m_handedAtNs = 0; // the request handed to the port, before SendData
    std::int64_t m_lastByteAtNs = 0;
    std::int64_t m_lastByteWallMs = 0;
    QString m_lastSender;
    Transaction::Completion m_lastCompletion = Transaction::Completion::FrameEnd;
    std::chrono::milliseconds m_margin = kDefaultReplyMargin;
    std::chrono::milliseconds m_networkMargin = kDefaultNetworkMargin;
    std::function<bool()> m_idleAccepts;
    std::function<void(const QByteArray &)> m_idleTake;
    std::vector<std::uint8_t> m_singleReads;
    bool m_collision = false; // replies collided
    bool m_scanFoundSeveral = false;
    // The station that answered the last request, when it went to station 0.
    std::optional<std::uint8_t> m_broadcastReplyFrom;
    LineStats m_stats;
    std::unique_ptr<TrafficHistory> m_history;
};

} // namespace modbus

Q_DECLARE_METATYPE(modbus::TrafficEntry)
