#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

// What became of one transaction, kept as a kind from the line scheduler to the screen; words
// are made only where a person reads them (outcomeWords).
namespace modbus
{

enum class Outcome {
    Pending,    // no outcome yet: what a result is before the scheduler gives it one
    Reply,      // CRC right, from the addressed station (any station for station 0), same function
    Exception,  // the station's exception reply to this request
    WrongReply, // CRC fault, another station or function, or a length the request cannot have
    NoReply,    // nothing arrived within the timeout after the request's last byte
    Withdrawn,  // withdrawn by its sender (or by a search that took the line) before its outcome
    LineClosed, // the port was closed (or was not open) before it had an outcome
    LineLost,   // the port's device went away before it had an outcome
};

// Why a reply was wrong; None for every other outcome. Collision: CRC-right replies of two or
// more stations to one request to station 0. LineNoise: bytes kept coming until the
// transaction's deadline, and what was held then is no reply. The last three are a Modbus TCP
// gateway's frames: a transaction identifier of no request sent, a protocol identifier other than
// 0, a length field that does not match what the frame holds.
enum class ReplyFault {
    None,
    Crc,
    OtherStation,
    OtherFunction,
    Length,
    Collision,
    LineNoise,
    OtherTransaction,
    OtherProtocol,
    HeaderLength,
};

// A fault of the MBAP header: the frame is no reply to anything, whatever its PDU says.
bool isHeaderFault(ReplyFault fault);

// A Modbus TCP gateway's own exceptions: the path to the line is unavailable (0A), the target
// on the line did not answer (0B). No module spoke: they count as no reply.
inline constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
inline constexpr std::uint8_t kGatewayTargetNoAnswer = 0x0B;

struct Result {
    Outcome outcome = Outcome::Pending;
    ReplyFault fault = ReplyFault::None;
    QByteArray request;
    QByteArray reply;                    // the bytes received (empty for NoReply)
    std::uint8_t exceptionCode = 0;      // for Exception
    std::chrono::milliseconds waited{0}; // request's last byte to the outcome
    // NoReply: the adapter's copy of the request came, and nothing after it.
    bool echoOnly = false;
    // Sent through a Modbus TCP gateway.
    bool gateway = false;
    // NoReply: the gateway answered with its own exception (0A or 0B), held in `reply`.
    std::uint8_t gatewayException = 0;
    // Bytes that came for this transaction, and of those the ones dropped beyond one frame.
    std::int64_t received = 0;
    std::int64_t dropped = 0;
    bool ok() const { return outcome == Outcome::Reply; }
    // The port closed or went away under it: no answer of the module's.
    bool lineEnded() const
    {
        return outcome == Outcome::LineClosed || outcome == Outcome::LineLost;
    }
};

// The words for a transaction that ended on line noise, `received` bytes in all.
QString lineNoiseText(std::int64_t received);
// The words for bytes dropped beyond what a transaction (or the port) holds.
QString droppedBytesText(std::int64_t dropped);
// A request to station 0 through a gateway that had no reply, or the gateway's "target did
// not answer": many gateways take unit 0 for a broadcast and wait for nobody.
bool gatewayMayBroadcast(const Result &result);
QString gatewayBroadcastText();

// What made a reply wrong, as the part in brackets of "应答错误 (…)"; empty for None.
QString faultWords(ReplyFault fault);

// Brief: the kind alone (无应答, 应答错误 (CRC 校验错) ...), for a line that names its step.
// Detailed: with the exception's code and the time waited, for a message of its own.
enum class Wording { Brief, Detailed };

// What the device adds to an exception's standard meaning for the request that had it (the
// reset's "only within 2 s of power-up"); empty when it adds nothing. Handed in by whoever
// knows the device, as the traffic log's FrameDescriber is.
using ExceptionNote = std::function<QString(const QByteArray &request, std::uint8_t code)>;

// The one place a result becomes the user's words, in the chosen language. Empty for Reply.
QString outcomeWords(const Result &result, Wording wording = Wording::Brief,
                     const ExceptionNote &note = {});

} // namespace modbus

Q_DECLARE_METATYPE(modbus::Result)
