#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "line/history.h"
#include "line/linestats.h"
#include "line/matching.h"
#include "line/readpolicy.h"
#include "line/sender.h"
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
    // Who sent it; traffic of senders other than the buttons reaches the form's monitor only
    // while everything is monitored.
    Sender sender = Sender::Nobody;
    // Called once, with the outcome. Not called after cancel().
    std::function<void(const Result &)> done;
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
    void cancelSender(modbus::Sender sender);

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

    // Stations that refused a block read with an exception: read one register per request
    // from then on. Forgotten when the port is opened again.
    bool singleReads(std::uint8_t station) const;
    void setSingleReads(std::uint8_t station);
    // Blocks are tried again for this station, by every sender.
    void clearSingleReads(std::uint8_t station);

    // Several modules on the line: a request to station 0 had replies of two stations, or a
    // station scan of this port found two or more modules. Remembered until the port closes.
    bool collision() const { return m_collisions.seen(); }
    void noteModulesFound(int count);

    LineStats stats() const;
    // The bounded timed history (100,000 frames); oldest first.
    std::deque<TrafficEntry> history() const;

signals:
    void frameSent(const QByteArray &frame, modbus::Sender sender);
    void frameReceived(const QByteArray &frame, modbus::Sender sender);
    void transactionFinished(const modbus::Result &result, modbus::Sender sender);
    // A reply that came too late for its transaction (a new sender's): logged, handed to nobody.
    void lateReply(const QByteArray &frame, modbus::Sender sender);
    void statsChanged();
    // The port went away or was closed: every waiting transaction had the outcome LineLost or
    // LineClosed.
    void lineClosed();
    // A network line kept by a poller dropped and is being connected again (the port stays
    // open), and came back.
    void reconnecting();
    void restored();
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
    // A frame after its transaction had its outcome: the collision watch sees it.
    void watchLateFrame(const QByteArray &frame);
    // The history's entries and the stats' counts of a transaction's outcome.
    void recordOutcome(const Pending &p, const Result &r, int sinceRequestMs);
    std::chrono::milliseconds sinceSent() const;
    std::chrono::milliseconds lineTime(int bytes) const;
    // Keeps the bytes on the wire (cComm::wireForm) where they differ from the frame.
    void record(bool sent, const QByteArray &bytes, modbus::Sender sender, int sinceRequestMs,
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
    Sender m_lastSender = Sender::Nobody;
    Transaction::Completion m_lastCompletion = Transaction::Completion::FrameEnd;
    std::chrono::milliseconds m_margin = kDefaultReplyMargin;
    std::chrono::milliseconds m_networkMargin = kDefaultNetworkMargin;
    std::function<bool()> m_idleAccepts;
    std::function<void(const QByteArray &)> m_idleTake;
    SingleReadPolicy m_readPolicy;
    CollisionWatch m_collisions;
    LineStats m_stats;
    std::unique_ptr<TrafficHistory> m_history;
};

} // namespace modbus
