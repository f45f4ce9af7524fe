/*
 * Translates between RTU frames on the caller's side and Modbus TCP frames on the connection. A
 * write wraps the request under a fresh transaction identifier; incoming bytes gather in m_wire,
 * are cut into ADUs and sorted by identifier. The first sound reply to the outstanding request
 * becomes readable as RTU, while other frames are set aside with a reason, up to a limit. A timer
 * deals with a frame that stays incomplete.
 */
#include "serial/mbapbackend.h"

#include "modbus/mbap.h"
#include "serial/networkbackend.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <deque>

namespace
{

namespace mbap = modbus::mbap;

class ModbusTcpBackend final : public NetworkBackend
{
public:
    explicit ModbusTcpBackend(HostLookup lookup)
        : NetworkBackend(std::move(lookup), parseModbusTcpAddress)
    {
        m_cutShort.setSingleShot(true);
        m_cutShort.setInterval(mbapline::kCutShort);
        QObject::connect(&m_cutShort, &QTimer::timeout, &m_cutShort, [this] { cutShort(); });
    }
    ~ModbusTcpBackend() override { close(); }

    // The identifier counter, the frames set aside and the recent wire forms survive a close, so
    // takeUnmatched() and wireForm() still answer afterwards.
    void close() override
    {
        m_cutShort.stop();
        NetworkBackend::close();
        m_wire.clear();
        m_received.clear();
        m_outstanding.reset();
        m_earlier.clear();
    }

    bool write(const QByteArray &rtu) override
    {
        // Converted before any state changes: a refused frame uses up no identifier and leaves the
        // outstanding request as it was.
        const std::optional<QByteArray> adu = mbap::fromRtu(rtu, m_nextTransaction);
        if (!adu) {
            m_error = {SioErrorKind::BadParameter,
                       QStringLiteral("not an RTU frame with a right CRC: nothing to hand a "
                                      "Modbus TCP gateway")};
            return false;
        }
        // What is left of a frame begun before this request belongs to nobody.
        pump();
        if (!m_wire.isEmpty())
            setAside(true, modbus::ReplyFault::HeaderLength, std::exchange(m_wire, {}));
        m_cutShort.stop();
        // The previous request moves here whether answered or not, so a repeated reply to it
        // counts as late. When request 18 is written, 17 joins the list, 1 drops out and 2 to 17
        // remain.
        if (m_outstanding) {
            m_earlier.push_back(*m_outstanding);
            if (m_earlier.size() > static_cast<std::size_t>(mbapline::kEarlierKept))
                m_earlier.pop_front();
        }
        // The 16-bit counter wraps from 65535 to 0.
        m_outstanding = m_nextTransaction++;
        m_answered = false;
        m_sentRtu = rtu;
        m_sentAdu = *adu;

        return sendAll(*adu);
    }

    std::int64_t read(char *buf, std::int64_t len) override
    {
        pump();
        // A lost line gives -1 only once both buffers are empty; while part of a frame still waits
        // in m_wire the answer is 0.
        if (m_received.isEmpty())
            return m_line.lost() && m_wire.isEmpty() ? -1 : 0;
        const qsizetype n = std::min<qsizetype>(len, m_received.size());
        std::memcpy(buf, m_received.constData(), static_cast<size_t>(n));
        m_received.remove(0, n);
        return n;
    }

    std::vector<UnmatchedFrame> takeUnmatched() override { return std::exchange(m_unmatched, {}); }

    QByteArray wireForm(const QByteArray &frame, bool sent) const override
    {
        if (sent)
            return frame == m_sentRtu ? m_sentAdu : frame;
        // Searched newest first, because equal RTU frames can have come under different
        // transaction identifiers.
        for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it)
            if (it->first == frame)
                return it->second;
        return frame;
    }

private:
    void activity() override { pump(); }

    // Everything the connection holds, framed as far as it goes.
    void pump()
    {
        char buffer[4096];
        for (;;) {
            const qint64 n = m_line.read(buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_wire.append(buffer, n);
            frameWhatCame();
        }
        frameWhatCame();
    }

    void frameWhatCame()
    {
        for (;;) {
            // Zero means more bytes are needed, a negative size that the header is impossible, a
            // positive one the length of a complete ADU.
            const int size = mbap::aduSize(m_wire);
            if (size == 0)
                break;
            if (size < 0) {
                // A length no frame can have: the stream cannot be framed past it.
                setAside(false, modbus::ReplyFault::HeaderLength, std::exchange(m_wire, {}));
                break;
            }
            const QByteArray adu = m_wire.left(size);
            m_wire.remove(0, size);
            take(adu);
        }
        if (m_wire.isEmpty())
            m_cutShort.stop();
        else if (!m_cutShort.isActive())
            m_cutShort.start();
    }

    void cutShort()
    {
        // Bytes that arrived by now may still complete the frame, in which case nothing is left to
        // set aside.
        pump();
        if (m_wire.isEmpty())
            return;
        setAside(false, modbus::ReplyFault::HeaderLength, std::exchange(m_wire, {}));
        if (m_handlers.readable)
            m_handlers.readable();
    }

    void take(const QByteArray &adu)
    {
        const mbap::Header h = *mbap::header(adu);
        const bool current = m_outstanding && h.transaction == *m_outstanding;
        // A faulty frame with the current identifier leaves m_answered false, so a sound reply can
        // still follow. When no expected length is known for the PDU, its size is not checked.
        if (current && !m_answered) {
            const QByteArray pdu = adu.mid(mbap::kHeaderSize);
            const std::optional<int> length = mbap::expectedPduLength(pdu);
            if (h.protocol != mbap::kProtocol) {
                setAside(false, modbus::ReplyFault::OtherProtocol, adu);
            } else if (pdu.isEmpty() || (length && *length != pdu.size())) {
                setAside(false, modbus::ReplyFault::HeaderLength, adu);
            } else {
                m_answered = true;
                const QByteArray rtu = mbap::toRtu(adu);
                remember(rtu, adu);
                // Replies are appended whole or not at all, so the reader never gets a truncated
                // frame from a full buffer.
                if (m_received.size() + rtu.size() <= kLineReadBuffer)
                    m_received.append(rtu);
            }
            return;
        }
        // A second reply to the current request is treated like one to an earlier request: late,
        // without a fault.
        const bool earlier = current || std::find(m_earlier.begin(), m_earlier.end(),
                                                  h.transaction) != m_earlier.end();
        setAside(earlier, earlier ? modbus::ReplyFault::None : modbus::ReplyFault::OtherTransaction,
                 adu);
    }

    void setAside(bool late, modbus::ReplyFault fault, const QByteArray &wire)
    {
        UnmatchedFrame f;
        f.late = late;
        f.fault = fault;
        f.wire = wire;
        f.frame = mbap::toRtu(wire);
        // Remembered even when m_unmatched is full and the frame itself is dropped.
        remember(f.frame, wire);
        // A peer that floods is held to what a reader can follow.
        if (m_unmatched.size() < kUnmatchedKept)
            m_unmatched.push_back(std::move(f));
    }

    void remember(const QByteArray &rtu, const QByteArray &wire)
    {
        m_recent.emplace_back(rtu, wire);
        if (m_recent.size() > kRecentKept)
            m_recent.pop_front();
    }

    static constexpr std::size_t kUnmatchedKept = 64;
    static constexpr std::size_t kRecentKept = 8;

    std::uint16_t m_nextTransaction = 1;
    // Empty before the first write and after a close; a frame arriving then matches no request and
    // is set aside as OtherTransaction.
    std::optional<std::uint16_t> m_outstanding;
    bool m_answered = false;
    std::deque<std::uint16_t> m_earlier;
    QByteArray m_wire;     // received, not framed yet
    QByteArray m_received; // RTU frames of the replies, not read yet
    std::vector<UnmatchedFrame> m_unmatched;
    QByteArray m_sentRtu;
    QByteArray m_sentAdu;
    std::deque<std::pair<QByteArray, QByteArray>> m_recent; // RTU and wire forms received
    QTimer m_cutShort;
};

} // namespace

std::unique_ptr<SerialBackend> makeModbusTcpBackend(HostLookup lookup)
{
    return std::make_unique<ModbusTcpBackend>(std::move(lookup));
}
