#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class cComm;

// One line, one transaction at a time. Every sender of the program (the form's buttons, the
// live view, the searches, the profile reads and writes, the command-line program) hands its
// requests to the scheduler of the open port; it sends one, waits for its outcome, hands the
// outcome to the sender and only then sends the next.
namespace modbus
{

enum class Outcome {
    Reply,      // CRC right, from the addressed station (any station for station 0), same function
    Exception,  // the station's exception reply to this request
    WrongReply, // CRC fault, another station or function, or a length the request cannot have
    NoReply,    // nothing arrived within the timeout after the request's last byte
    Cancelled,  // withdrawn by its sender, or the port closed before it had an outcome
};

// Why a reply was wrong; None for every other outcome.
enum class ReplyFault { None, Crc, OtherStation, OtherFunction, Length };

struct Result {
    Outcome outcome = Outcome::NoReply;
    ReplyFault fault = ReplyFault::None;
    QByteArray request;
    QByteArray reply;                 // the bytes received (empty for NoReply)
    std::uint8_t exceptionCode = 0;   // for Exception
    std::chrono::milliseconds waited{0}; // request's last byte to the outcome
    bool ok() const { return outcome == Outcome::Reply; }
};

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
    QDateTime when;       // local time, to the millisecond
    bool sent = false;    // TX or RX
    QByteArray bytes;
    QString sender;
    // For a reply: milliseconds since its request's last byte; -1 otherwise.
    int sinceRequestMs = -1;
    // For a line that is not a frame: NoReply / Exception / WrongReply remark; empty otherwise.
    std::optional<Outcome> note;
};

// Counters of the status line, since the port was opened.
struct LineStats {
    int requests = 0;
    int replies = 0;
    int noReplies = 0;
    int crcFaults = 0;
    int exceptions = 0;
    std::optional<std::chrono::milliseconds> lastReplyTime;
};

class LineScheduler : public QObject
{
    Q_OBJECT
public:
    explicit LineScheduler(cComm *comm, QObject *parent = nullptr);
    ~LineScheduler() override;

    // Queues a transaction; returns its id (> 0). With the port closed the transaction gets
    // the outcome Cancelled at once (from the event loop, not inside submit).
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
    // (settings "Line"/"ReplyMarginMs", default 500 ms).
    std::chrono::milliseconds replyTimeout(int requestLength, int replyLength) const;
    void setReplyMargin(std::chrono::milliseconds margin);

    // Station 0 reaches every module: a reply from any station is its reply.
    static bool replyMatches(const QByteArray &request, const QByteArray &reply,
                             int expectedLength, ReplyFault *fault = nullptr);

    // Stations that refused a block read with an exception: read one register per request
    // from then on. Forgotten when the port is opened again.
    bool singleReads(std::uint8_t station) const;
    void setSingleReads(std::uint8_t station);

    LineStats stats() const;
    // The bounded timed history (100,000 frames); oldest first.
    std::deque<TrafficEntry> history() const;

signals:
    void frameSent(const QByteArray &frame, const QString &sender);
    void frameReceived(const QByteArray &frame, const QString &sender);
    void transactionFinished(const modbus::Result &result, const QString &sender);
    void statsChanged();
    // The port went away or was closed: every waiting transaction was cancelled.
    void lineClosed();
    // Raised once per station when it is first marked for single reads (the user is told once).
    void fellBackToSingleReads(std::uint8_t station);
};

} // namespace modbus
