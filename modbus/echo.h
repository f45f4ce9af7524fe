#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Many 2-wire RS-485 adapters hand the master its own request back before the reply. These
// rules take that copy away, so that what is left is the reply itself.
namespace modbus
{

// settings "Ports", key "COMn.echo".
enum class EchoMode {
    Auto, // learned on the line: a copy of a request followed by a reply, or a reply alone
    On,   // echoing from the first request
    Off,  // never: a reply that equals its request is that reply
};

// "auto", "on", "off" (any case, blanks around); nothing for anything else.
std::optional<EchoMode> echoModeFromText(const QString &text);
QString echoModeText(EchoMode mode);

struct EchoSplit {
    QByteArray reply;           // the bytes that answer the request
    bool echoTaken = false;     // a copy of the request was taken off the front
    bool awaitingReply = false; // so far only (the start of) the echo: the reply is still to come
};

// Functions whose normal reply is a copy of the request (06 among them).
bool replyMayEqualRequest(const QByteArray &request);

// What the bytes received after `request` are once an echo is taken away. A leading copy
// followed by more bytes is an echo. A lone copy is the echo, with the reply still to come, on
// a port known to echo, and for every request whose reply can never equal it; for 06 on any
// other port it is the reply.
EchoSplit splitEcho(const QByteArray &request, const QByteArray &received, bool portEchoing);

// The answer to a search's probe: the bytes after a leading copy of the probe, or the bytes as
// they are. Nothing when all that came is the probe's own copy (or part of it): an adapter's
// echo is no module's answer, whatever the port is known for.
std::optional<QByteArray> probeAnswer(const QByteArray &probe, const QByteArray &received);

// What a lone copy of a write means on a port whose echo is not known: "未确认
// (可能只是适配器回显)".
QString unconfirmedWriteText();

// The read that settles a port whose echo is unknown before this write is sent: function 03 of
// the register about to be written, at the write's station. Its copy cannot be its reply, so
// what comes back tells an echoing adapter from a plain one. Nothing for requests whose reply
// differs from them anyway (reads, 16).
std::optional<QByteArray> settlingRead(const QByteArray &write);
// Its reply: station, function, byte count, one register, CRC.
inline constexpr int kSettlingReplyLength = 7;

// The echo state of one opened port. In Auto the port's echo is unknown until the line shows
// it: a copy of a request followed by a reply to it marks the port echoing, a reply with no
// copy before it (and that is no copy itself) marks it plain. A lone copy of a 06 proves
// nothing, and neither do stray bytes after a copy.
class EchoFilter
{
public:
    explicit EchoFilter(EchoMode mode = EchoMode::Auto) : m_mode(mode) {}

    EchoMode mode() const { return m_mode; }
    bool echoing() const { return m_mode == EchoMode::On || (m_mode == EchoMode::Auto && m_seen); }
    // Whether the port is known to echo or not to echo; only then is a 06 copy's meaning clear.
    bool known() const { return m_mode != EchoMode::Auto || m_seen || m_plain; }
    // Splits the bytes received after request, whole (the frame has ended), and marks the port
    // as they show. firstEcho() tells whether this call took the port's first echo away.
    EchoSplit take(const QByteArray &request, const QByteArray &received);
    bool firstEcho() const { return m_firstEcho; }
    // The same rules for bytes as they arrive. sent() starts a request; leadingEcho() is then
    // asked with every byte received since, after each read and once more when the frame has
    // ended, and says how many bytes at the front are the echo, to be dropped at once (0 while
    // it cannot tell yet). Once an echo is taken, or shown to be absent, the rest of what comes
    // belongs to the reply. handedOver() says that what was received has been taken away:
    // later bytes are no part of it.
    void sent(const QByteArray &request);
    qsizetype leadingEcho(const QByteArray &received, bool frameEnded);
    void handedOver();
    // A copy of the last request was taken away and nothing has followed it yet.
    bool echoOnly() const { return m_copyAlone; }

    // The port was closed: what was learned about its adapter goes with it.
    void reset();

private:
    // A copy was dropped; `after` is what followed it so far.
    void echoTaken(const QByteArray &after);
    // What follows the request is no copy of it: a reply alone shows a plain port.
    void noCopy(const QByteArray &received);
    // While a proof is awaited, the bytes received are weighed as one; true when they were.
    bool proof(const QByteArray &received, bool frameEnded);
    bool answers(const QByteArray &frame) const;

    EchoMode m_mode;
    QByteArray m_sent;              // the last request
    QByteArray m_request;           // the request whose echo may still come; empty when none may
    bool m_copyAlone = false;       // its echo was taken before any byte of the reply
    bool m_awaitEchoProof = false;  // a copy was taken: a reply after it shows the echo
    bool m_awaitPlainProof = false; // no copy came: a reply alone shows the port plain
    bool m_seen = false;
    bool m_plain = false;
    bool m_announced = false;
    bool m_firstEcho = false;
};

} // namespace modbus
