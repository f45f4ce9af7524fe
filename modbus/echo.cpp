#include "modbus/echo.h"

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
    if (received.size() > request.size() && received.startsWith(request))
        return {received.mid(request.size()), true, false};
    if (received == request && !replyMayEqualRequest(request))
        return {QByteArray(), true, true};
    if (portEchoing && !received.isEmpty() && request.startsWith(received))
        return {QByteArray(), received.size() == request.size(), true};
    return {received, false, false};
}

std::optional<QByteArray> probeAnswer(const QByteArray &probe, const QByteArray &received)
{
    const EchoSplit split = splitEcho(probe, received, true);
    if (split.awaitingReply || split.reply.isEmpty())
        return std::nullopt;
    return split.reply;
}

void EchoFilter::setMode(EchoMode mode)
{
    m_mode = mode;
    if (mode == EchoMode::Off)
        m_seen = false;
}

EchoSplit EchoFilter::take(const QByteArray &request, const QByteArray &received)
{
    m_firstEcho = false;
    if (m_mode == EchoMode::Off)
        return {received, false, false};
    const EchoSplit split = splitEcho(request, received, echoing());
    if (split.echoTaken)
        taken(!split.reply.isEmpty());
    return split;
}

void EchoFilter::taken(bool replyFollows)
{
    // A lone copy proves the echo only where a reply cannot be one; the port is marked once a
    // copy is followed by more bytes.
    if (replyFollows)
        m_seen = true;
    m_firstEcho = !m_announced;
    m_announced = true;
}

void EchoFilter::sent(const QByteArray &request)
{
    m_firstEcho = false;
    m_copyAlone = false;
    m_request = m_mode == EchoMode::Off ? QByteArray() : request;
}

qsizetype EchoFilter::leadingEcho(const QByteArray &received, bool frameEnded)
{
    m_firstEcho = false;
    if (received.isEmpty())
        return 0;
    if (m_copyAlone) {
        // The echo came on its own and now the reply follows it: the port echoes.
        m_copyAlone = false;
        m_seen = m_mode == EchoMode::Auto || m_seen;
    }
    if (m_request.isEmpty())
        return 0;
    const qsizetype length = m_request.size();
    if (received.size() < length) {
        // The start of a copy may be the start of the echo; anything else is no echo.
        if (!m_request.startsWith(received) || frameEnded)
            m_request.clear();
        return 0;
    }
    if (!received.startsWith(m_request)) {
        m_request.clear();
        return 0;
    }
    const bool more = received.size() > length;
    if (!more && !echoing() && replyMayEqualRequest(m_request)) {
        // A plain port's 06 reply, unless more bytes are still to come.
        if (frameEnded)
            m_request.clear();
        return 0;
    }
    m_request.clear();
    taken(more);
    m_copyAlone = !more;
    return length;
}

void EchoFilter::reset()
{
    m_request.clear();
    m_copyAlone = false;
    m_seen = false;
    m_announced = false;
    m_firstEcho = false;
}

} // namespace modbus
