#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <optional>

#include "modbus/outcome.h"

// Whether bytes that arrived are the reply of the request outstanding: station (any for station
// 0), function and, for a read, byte count; frames complete too early to be its reply; several
// modules answering station 0 at once.
namespace modbus
{

// At least a station, a function and a CRC, and the CRC right.
bool crcRight(const QByteArray &frame);
// An exception reply of this station (any for station 0) to this request's function.
bool isExceptionTo(const QByteArray &request, const QByteArray &reply);
// Every module answers station 0: one reply in the buffer need not be the last.
bool mayHaveSeveralReplies(const QByteArray &request);
// The bytes held can be taken at once: the whole expected reply, or an exception to the request.
bool replyComplete(const QByteArray &request, const QByteArray &held, int expectedLength);

// Station 0 reaches every module: a reply from any station is its reply.
bool replyMatches(const QByteArray &request, const QByteArray &reply, int expectedLength,
                  ReplyFault *fault = nullptr);
// The outcome of the bytes taken as the reply: Reply, Exception with its code, or WrongReply
// with its fault (request, reply and the three kinds filled in; the rest left to the caller).
Result judgeReply(const QByteArray &request, const QByteArray &reply, int expectedLength);

// The serial side of a port as far as the time a frame needs on it.
struct LineTiming {
    int rate = 0; // bit/s; 0: not known
    int leastBitsPerByte = 10;
    // A network server's serial side runs at its own rate, which the port's setting does not tell.
    bool network = false;
};

// The request has to cross the line before the module has it, and the reply after that: a frame
// complete sooner after the request was handed to the port was on its way before the request (a
// reply to a program that has gone, or one too late for an earlier request).
bool completeTooEarly(const QByteArray &request, int expectedLength, qsizetype frameSize,
                      const LineTiming &timing, std::chrono::nanoseconds sinceHanded);

// A write waited for a read that was to settle the port's echo, and the read's outcome did not:
// nothing tells an echo from a reply, so the write is not sent and has this outcome.
Result unsettledWrite(const Result &read, const QByteArray &write);

// Several modules on the line, as the transactions of one port opening show it: a request to
// station 0 that had replies of two stations (held together, or one after its outcome), or a
// station scan that found two or more modules.
class CollisionWatch
{
public:
    bool seen() const { return m_collided || m_scanFoundSeveral; }
    // Before each request goes out: no reply to station 0 is known for it yet.
    void requestSent() { m_broadcastReplyFrom.reset(); }
    // A transaction's outcome: the replies of several stations held as one reply to station 0
    // become a wrong reply of its own kind. Returns whether replies collided for the first time.
    bool judge(Result &result);
    // A frame after the transaction had its outcome. Returns whether it is the first collision:
    // a reply of another station than the one that answered station 0.
    bool lateFrame(const QByteArray &frame);
    void modulesFound(int count);
    // A port opened or closed: nothing is known of its line.
    void reset();

private:
    bool markCollided();

    bool m_collided = false;
    bool m_scanFoundSeveral = false;
    // The station that answered the last request, when it went to station 0.
    std::optional<std::uint8_t> m_broadcastReplyFrom;
};

} // namespace modbus
