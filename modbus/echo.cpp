/*
 * Separates a copy of the sent request, as an echoing adapter returns it, from the module's reply.
 * splitEcho() does so for one buffer without memory; EchoFilter works across exchanges and learns
 * from replies whether the port echoes. An exchange begins with sent(), goes on with leadingEcho()
 * as bytes arrive, which returns how many leading bytes to drop, and ends with handedOver(). What
 * was learnt about the port outlasts the exchange and is cleared by reset().
 */
#include "modbus/echo.h"

#include "modbus/codec.h"
#include <QCoreApplication>

#include <cstdint>

namespace modbus
{

std::optional<EchoMode> echoModeFromText(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("auto"))
        return EchoMode::Auto;
    if (word == QLatin1String("on"))
        return EchoMode::On;
    if (word == QLatin1String("off"))
        return EchoMode::Off;
    return std::nullopt;
}

QString echoModeText(EchoMode mode)
{
    switch (mode) {
    case EchoMode::On:
        return QStringLiteral("on");
    case EchoMode::Off:
        return QStringLiteral("off");
    case EchoMode::Auto:
        // Auto leaves the switch, so the function also has a result for a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("auto");
}

bool replyMayEqualRequest(const QByteArray &request)
{
    if (request.size() < 2)
        return false;
    // Write single coil, write single register, diagnostics: the normal reply is the request.
    const auto function = static_cast<std::uint8_t>(request.at(1));
    return function == 0x05 || function == 0x06 || function == 0x08;
}

EchoSplit splitEcho(const QByteArray &request, const QByteArray &received, bool portEchoing)
{
    if (request.isEmpty())
        return {received, false, false};
    // Strictly longer: a copy with bytes after it is echo plus reply, even for requests whose
    // reply equals them.
    if (received.size() > request.size() && received.startsWith(request))
        return {received.mid(request.size()), true, false};
    // The copy alone proves an echo only if the reply could not look the same.
    if (received == request && !replyMayEqualRequest(request))
        return {QByteArray(), true, true};
    // On a port known to echo, 3 matching bytes of an 8-byte request are an echo still arriving,
    // so the caller waits. Otherwise they are handed on as received.
    if (portEchoing && !received.isEmpty() && request.startsWith(received))
        return {QByteArray(), received.size() == request.size(), true};
    return {received, false, false};
}

std::optional<QByteArray> probeAnswer(const QByteArray &probe, const QByteArray &received)
{
    // Passing true makes a partial copy count as echo, so the beginning of the probe is not
    // mistaken for an answer.
    const EchoSplit split = splitEcho(probe, received, true);
    if (split.awaitingReply || split.reply.isEmpty())
        return std::nullopt;
    return split.reply;
}

EchoSplit EchoFilter::take(const QByteArray &request, const QByteArray &received)
{
    sent(request);
    const qsizetype drop = leadingEcho(received, true);
    const bool firstEcho = m_firstEcho;
    // Ends the exchange at once, since all its bytes were given in one piece; what it taught about
    // the port stays.
    handedOver();
    m_firstEcho = firstEcho;
    const QByteArray reply = received.mid(drop);
    return {reply, drop > 0, drop > 0 && reply.isEmpty()};
}

void EchoFilter::sent(const QByteArray &request)
{
    m_firstEcho = false;
    handedOver();
    m_sent = request;
    // With echo handling off there is no copy to look for, and leadingEcho() then drops nothing.
    // m_sent is kept in every mode, because answers() compares with it.
    m_request = m_mode == EchoMode::Off ? QByteArray() : request;
}

void EchoFilter::handedOver()
{
    m_request.clear();
    m_copyAlone = false;
    m_awaitEchoProof = false;
    m_awaitPlainProof = false;
}

bool EchoFilter::answers(const QByteArray &frame) const
{
    // Four bytes are the least that hold station, function and CRC.
    if (frame.size() < 4 || m_sent.size() < 2 ||
        !codec::CheckCRC(frame, static_cast<int>(frame.size())))
        return false;
    const auto station = static_cast<std::uint8_t>(m_sent.at(0));
    // A request to station 0 may be answered under the module's own number, so any station is
    // accepted.
    if (station != 0 && frame.at(0) != m_sent.at(0))
        return false;
    // The mask lets an exception match: a reply with function 83 answers a request with 03.
    return (static_cast<std::uint8_t>(frame.at(1)) & 0x7F) ==
           static_cast<std::uint8_t>(m_sent.at(1));
}

void EchoFilter::echoTaken(const QByteArray &after)
{
    m_request.clear();
    // True for the first echo since reset() only, so that it can be reported once.
    m_firstEcho = !m_announced;
    m_announced = true;
    m_copyAlone = after.isEmpty();
    m_awaitEchoProof = true;
    // The reply may already stand behind the copy. frameEnded is false, so a reply that is still
    // incomplete keeps the wait open.
    if (!after.isEmpty())
        proof(after, false);
}

void EchoFilter::noCopy(const QByteArray &received)
{
    m_request.clear();
    m_awaitPlainProof = m_mode == EchoMode::Auto;
    proof(received, false);
}

// Judges bytes that come once the copy has been dropped or ruled out. True means such a wait was
// open and there is no copy to look for; a frame that ends without answering closes the wait and
// teaches nothing about the port.
bool EchoFilter::proof(const QByteArray &received, bool frameEnded)
{
    if (m_awaitEchoProof) {
        // What follows a dropped copy: only a reply to the request shows the echo.
        m_copyAlone = false;
        if (answers(received)) {
            m_seen = m_mode == EchoMode::Auto || m_seen;
            m_awaitEchoProof = false;
        } else if (frameEnded) {
            m_awaitEchoProof = false;
        }
        return true;
    }
    if (m_awaitPlainProof) {
        if (answers(received)) {
            m_plain = true;
            m_awaitPlainProof = false;
        } else if (frameEnded) {
            m_awaitPlainProof = false;
        }
        return true;
    }
    return false;
}

qsizetype EchoFilter::leadingEcho(const QByteArray &received, bool frameEnded)
{
    m_firstEcho = false;
    // The order matters: proof() has to see the bytes before the test of m_request, which is
    // already empty while a proof is awaited.
    if (received.isEmpty() || proof(received, frameEnded) || m_request.isEmpty())
        return 0;
    const qsizetype length = m_request.size();
    if (received.size() < length) {
        // The start of a copy may be the start of the echo; anything else is no echo.
        if (!m_request.startsWith(received) || frameEnded)
            noCopy(received);
        return 0;
    }
    if (!received.startsWith(m_request)) {
        noCopy(received);
        return 0;
    }
    const QByteArray after = received.mid(length);
    // A write with function 06 is answered by its own bytes, so on a port not known to echo a
    // first copy may be the reply itself.
    if (!echoing() && replyMayEqualRequest(m_request)) {
        if (m_plain) {
            // A plain port's 06 reply is the copy itself.
            m_request.clear();
            return 0;
        }
        // Unknown: the copy may be the reply. Only a reply after it shows an echo; stray bytes
        // after it show nothing, and the copy stays (a reply may still follow a lone one).
        if (!answers(after)) {
            // The frame is over and what followed the copy is no reply, so the search for an echo
            // ends and the bytes stay as received.
            if (frameEnded && !after.isEmpty())
                m_request.clear();
            return 0;
        }
        // Two copies of an 8-byte write arrive as 16 bytes: the second answers the request, so the
        // first was the echo and 8 bytes are dropped.
        m_seen = true;
        m_request.clear();
        m_firstEcho = !m_announced;
        m_announced = true;
        return length;
    }
    // The copy of a read can only be the echo, and so is every copy on a port known to echo.
    echoTaken(after);
    return length;
}

// Forgets what was learnt about the port as well as the exchange; the mode is left as set.
void EchoFilter::reset()
{
    handedOver();
    m_sent.clear();
    m_seen = false;
    m_plain = false;
    m_announced = false;
    m_firstEcho = false;
}

QString unconfirmedWriteText()
{
    return QCoreApplication::translate("modbus", "未确认 (可能只是适配器回显)");
}

// Builds a read of the one register a write addressed: 01 06 00 10 00 05 plus CRC becomes 01 03 00
// 10 00 01 plus a new CRC. Anything but an 8-byte frame with function 06 gives none.
std::optional<QByteArray> settlingRead(const QByteArray &write)
{
    if (write.size() != 8 || static_cast<std::uint8_t>(write.at(1)) != 0x06)
        return std::nullopt;
    // Station, function and register address are taken over; the function is then replaced, and
    // the written value gives way to a count of 1.
    QByteArray read = write.left(4);
    read[1] = 0x03;
    read.append('\x00').append('\x01');
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    codec::GetCRC(read, static_cast<int>(read.size()), low, high);
    read.append(static_cast<char>(low)).append(static_cast<char>(high));
    return read;
}

} // namespace modbus
