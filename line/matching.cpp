/*
 * Judges received bytes against the outstanding request, in layers: the CRC test underlies the
 * exception test and the match test, and judgeReply tries the exception before the normal match.
 * These functions keep no state. CollisionWatch does: judge() remembers which station answered a
 * request to station 0, and lateFrame() compares later frames with it, so judge() has to see an
 * outcome before lateFrame() sees what follows.
 */
#include "line/matching.h"

#include "modbus/codec.h"
#include "modbus/collision.h"

#include <algorithm>
#include <vector>

namespace modbus
{

namespace
{
std::uint8_t byteAt(const QByteArray &frame, qsizetype index)
{
    // The cast matters where char is signed: 0x83 would otherwise compare as a negative number.
    // The index must lie within the frame, so callers check the size first.
    return static_cast<std::uint8_t>(frame.at(index));
}

bool toStationZero(const QByteArray &request)
{
    return !request.isEmpty() && byteAt(request, 0) == 0;
}
} // namespace

bool crcRight(const QByteArray &frame)
{
    return frame.size() >= 4 && codec::CheckCRC(frame, static_cast<int>(frame.size()));
}

bool isExceptionTo(const QByteArray &request, const QByteArray &reply)
{
    // Five bytes: station, function, exception code and two of CRC.
    if (reply.size() != 5 || request.size() < 2 || !crcRight(reply))
        return false;
    if (byteAt(request, 0) != 0 && byteAt(reply, 0) != byteAt(request, 0))
        return false;
    // A request with function 0x03 is refused with 0x83.
    return byteAt(reply, 1) == (byteAt(request, 1) | 0x80);
}

bool mayHaveSeveralReplies(const QByteArray &request)
{
    return toStationZero(request);
}

bool replyComplete(const QByteArray &request, const QByteArray &held, int expectedLength)
{
    return (held.size() == expectedLength && crcRight(held)) || isExceptionTo(request, held);
}

bool replyMatches(const QByteArray &request, const QByteArray &reply, int expectedLength,
                  ReplyFault *fault)
{
    // The first failing test names the fault, and the length test comes first because the later
    // ones read bytes 0 and 1. A refusal such as 0x83 to 0x03 passes the function test, which
    // masks the high bit, and ends as Length.
    ReplyFault f = ReplyFault::None;
    if (reply.size() < 4)
        f = ReplyFault::Length;
    else if (!crcRight(reply))
        f = ReplyFault::Crc;
    else if (request.size() >= 2 && byteAt(request, 0) != 0 &&
             byteAt(reply, 0) != byteAt(request, 0))
        f = ReplyFault::OtherStation;
    else if (request.size() >= 2 && (byteAt(reply, 1) & 0x7F) != byteAt(request, 1))
        f = ReplyFault::OtherFunction;
    else if (reply.size() != expectedLength || (byteAt(reply, 1) & 0x80) != 0)
        f = ReplyFault::Length;
    if (fault)
        *fault = f;
    return f == ReplyFault::None;
}

Result judgeReply(const QByteArray &request, const QByteArray &reply, int expectedLength)
{
    Result r;
    r.request = request;
    r.reply = reply;
    if (isExceptionTo(request, reply)) {
        r.outcome = Outcome::Exception;
        r.exceptionCode = byteAt(reply, 2);
        // A gateway speaks for a module that did not: no module answered.
        if (r.exceptionCode == kGatewayPathUnavailable ||
            r.exceptionCode == kGatewayTargetNoAnswer) {
            // The reply bytes stay in the result; the code moves to gatewayException, so
            // exceptionCode is left for refusals by a module.
            r.outcome = Outcome::NoReply;
            r.gatewayException = r.exceptionCode;
            r.exceptionCode = 0;
        }
    } else if (replyMatches(request, reply, expectedLength, &r.fault)) {
        r.outcome = Outcome::Reply;
    } else {
        r.outcome = Outcome::WrongReply;
    }
    return r;
}

bool completeTooEarly(const QByteArray &request, int expectedLength, qsizetype frameSize,
                      const LineTiming &timing, std::chrono::nanoseconds sinceHanded)
{
    if (timing.rate <= 0 || timing.network)
        return false;
    // No reply is complete before the request and then the reply itself have been on the line;
    // a frame shorter than the expected reply (an exception) needs only its own time.
    const qsizetype reply = std::min<qsizetype>(frameSize, std::max(expectedLength, 0));
    // For an 8-byte request and a 25-byte reply at 10 bits per byte, 330 bits at 9600 bit/s take
    // 34.375 ms; a frame complete sooner is too early. Multiplying by 1000000000 needs the 64-bit
    // type.
    const qint64 bits = static_cast<qint64>(request.size() + reply) * timing.leastBitsPerByte;
    const std::int64_t lineNs = bits * 1000000000 / timing.rate;
    return sinceHanded.count() < lineNs;
}

Result unsettledWrite(const Result &read, const QByteArray &write)
{
    Result r = read;
    r.request = write;
    // A wrong reply keeps its fault; even a Reply or an Exception to the read becomes NoReply for
    // the write.
    if (r.outcome != Outcome::WrongReply)
        r.outcome = Outcome::NoReply;
    return r;
}

bool CollisionWatch::markCollided()
{
    if (m_collided)
        return false;
    m_collided = true;
    return true;
}

bool CollisionWatch::judge(Result &result)
{
    bool first = false;
    if (toStationZero(result.request) && repliesFromSeveralStations(result.reply)) {
        result.outcome = Outcome::WrongReply;
        result.fault = ReplyFault::Collision;
        result.exceptionCode = 0;
        first = markCollided();
    }
    // Runs after the collision test, whose WrongReply keeps a collided answer from being
    // remembered as one station's.
    m_broadcastReplyFrom.reset();
    if ((result.outcome == Outcome::Reply || result.outcome == Outcome::Exception) &&
        toStationZero(result.request) && !result.reply.isEmpty())
        m_broadcastReplyFrom = byteAt(result.reply, 0);
    return first;
}

bool CollisionWatch::lateFrame(const QByteArray &frame)
{
    if (!m_broadcastReplyFrom)
        return false;
    const std::vector<std::uint8_t> stations = replyFrameStations(frame);
    // If station 3 answered, a late frame from 7 is a collision, another from 3 is not.
    if (std::any_of(stations.begin(), stations.end(),
                    [this](std::uint8_t s) { return s != *m_broadcastReplyFrom; }))
        return markCollided();
    return false;
}

void CollisionWatch::modulesFound(int count)
{
    // Kept apart from m_collided, so replies that collide after a scan are still reported as the
    // first.
    if (count >= 2)
        m_scanFoundSeveral = true;
}

void CollisionWatch::reset()
{
    m_collided = false;
    m_scanFoundSeveral = false;
    m_broadcastReplyFrom.reset();
}

} // namespace modbus
