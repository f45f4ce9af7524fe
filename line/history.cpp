/*
 * Keeps a bounded log of line traffic in two rings, one of fixed-size entries and one of raw frame
 * bytes. Both append forms and the noise remark pack their details into flag bits and pass through
 * put(), which evicts from the old end until the new frame fits. Reading goes the other way: at()
 * finds an entry, copies its bytes out and unpacks the flags. The rings are tied together by
 * positions counted over the whole byte stream, which are reduced modulo the ring size only when
 * memory is touched.
 */
#include "line/history.h"

#include "modbus/mbap.h"

#include <algorithm>
#include <cstring>

namespace modbus
{

struct TrafficHistory::Entry {
    std::int64_t whenMs;
    std::uint64_t position; // of its first byte in the stream of all bytes appended
    std::int32_t sinceRequestMs;
    std::uint16_t length;
    std::uint8_t sender; // the Sender, and kWireSender when the bytes are the wire form
    std::uint8_t flags;
};
// Widest fields first, 8+8+4+2+1+1 bytes leave no padding; a larger entry would raise the cost of
// all 100,000 slots.
static_assert(sizeof(TrafficHistory::Entry) == 24);

namespace
{
enum HistoryFlag : std::uint8_t {
    Sent = 1,
    Late = 2,
    HasNote = 4,
    EchoUnknown = 8,
    Noise = 16,    // bytes: the received and dropped counts, not a frame
    NoteShift = 5, // the note's outcome in the upper three bits
};
constexpr std::uint8_t kWireSender = 0x80;
static_assert(static_cast<std::uint8_t>(Sender::Cli) < kWireSender);

// HasNote tells a stored outcome of 0 from no note. Only values 0 to 7 fit: outcome 3 gives 3 << 5
// | 4 = 100.
std::uint8_t noteFlags(std::optional<Outcome> note)
{
    return note ? static_cast<std::uint8_t>(HasNote | (static_cast<int>(*note) << NoteShift)) : 0;
}
} // namespace

TrafficHistory::TrafficHistory() = default;
// Defined here because deleting the entry array needs the complete Entry type.
TrafficHistory::~TrafficHistory() = default;

void TrafficHistory::append(std::int64_t whenMs, bool sent, const QByteArray &bytes, Sender sender,
                            int sinceRequestMs, std::optional<Outcome> note, bool late,
                            bool echoUnknown, const QByteArray &wire)
{
    const bool onWire = !wire.isEmpty() && wire != bytes;
    put(whenMs,
        static_cast<std::uint8_t>((sent ? Sent : 0) | (late ? Late : 0) |
                                  (echoUnknown ? EchoUnknown : 0) | noteFlags(note)),
        onWire ? wire : bytes, sender, sinceRequestMs, onWire);
}

void TrafficHistory::appendNoise(std::int64_t whenMs, Sender sender, int sinceRequestMs,
                                 std::optional<Outcome> note, std::int64_t received,
                                 std::int64_t dropped)
{
    const std::int64_t counts[2] = {received, dropped};
    put(whenMs, static_cast<std::uint8_t>(Noise | noteFlags(note)),
        QByteArray(reinterpret_cast<const char *>(counts), sizeof counts), sender, sinceRequestMs);
}

void TrafficHistory::put(std::int64_t whenMs, std::uint8_t flags, const QByteArray &bytes,
                         Sender sender, int sinceRequestMs, bool wire)
{
    if (!m_entries) {
        // Pages that the history has not reached cost nothing.
        m_entries.reset(new Entry[kMaxFrames]);
        // Plain new leaves the arrays uninitialised; make_unique would zero them and touch the
        // pages at once.
        m_bytes.reset(new char[kMaxBytes]);
    }
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), 0xFFFF);
    // Bytes held after the append must not exceed 6,291,456. With the oldest at 1,000, the end at
    // 6,292,400 and 100 new bytes, 6,291,500 is too many; dropping a 60-byte oldest frame leaves
    // 6,291,440, which fits.
    while (m_count > 0 && (m_count == static_cast<std::size_t>(kMaxFrames) ||
                           m_end + length - m_entries[m_first].position > kMaxBytes))
        dropOldest();
    Entry &e = m_entries[(m_first + m_count) % kMaxFrames];
    e.whenMs = whenMs;
    e.position = m_end;
    e.sinceRequestMs = sinceRequestMs;
    e.length = static_cast<std::uint16_t>(length);
    e.sender =
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(sender) | (wire ? kWireSender : 0));
    e.flags = flags;
    const std::size_t at = m_end % kMaxBytes;
    // A frame may wrap: 10 bytes at offset 6,291,450 put 6 at the end of the ring and 4 at its
    // start.
    const std::size_t first = std::min(length, kMaxBytes - at);
    std::memcpy(m_bytes.get() + at, bytes.constData(), first);
    std::memcpy(m_bytes.get(), bytes.constData() + first, length - first);
    m_end += length;
    ++m_count;
}

// Moving the index also frees the frame's bytes, since the space in use is measured from the
// oldest entry's position. Needs a non-empty history.
void TrafficHistory::dropOldest()
{
    m_first = (m_first + 1) % kMaxFrames;
    --m_count;
}

std::size_t TrafficHistory::memory() const
{
    return m_entries ? kMaxFrames * sizeof(Entry) + kMaxBytes : 0;
}

std::size_t TrafficHistory::bytesHeld() const
{
    return m_count ? static_cast<std::size_t>(m_end - m_entries[m_first].position) : 0;
}

// The index is not checked, and before the first append there is no entry array to read.
TrafficEntry TrafficHistory::at(int index) const
{
    const Entry &e = m_entries[(m_first + static_cast<std::size_t>(index)) % kMaxFrames];
    TrafficEntry t;
    t.when = QDateTime::fromMSecsSinceEpoch(e.whenMs);
    t.sent = (e.flags & Sent) != 0;
    t.bytes = QByteArray(e.length, Qt::Uninitialized);
    const std::size_t at = e.position % kMaxBytes;
    const std::size_t first = std::min<std::size_t>(e.length, kMaxBytes - at);
    std::memcpy(t.bytes.data(), m_bytes.get() + at, first);
    std::memcpy(t.bytes.data() + first, m_bytes.get(), e.length - first);
    t.sender = static_cast<Sender>(e.sender & ~kWireSender);
    if (e.sender & kWireSender) {
        t.wire = t.bytes;
        t.bytes = mbap::toRtu(t.wire);
    }
    t.sinceRequestMs = e.sinceRequestMs;
    if (e.flags & HasNote)
        t.note = static_cast<Outcome>(e.flags >> NoteShift);
    t.late = (e.flags & Late) != 0;
    t.echoUnknown = (e.flags & EchoUnknown) != 0;
    if ((e.flags & Noise) && t.bytes.size() == 2 * sizeof(std::int64_t)) {
        std::int64_t counts[2];
        std::memcpy(counts, t.bytes.constData(), sizeof counts);
        t.noise = true;
        t.received = counts[0];
        t.dropped = counts[1];
        t.bytes.clear();
    }
    return t;
}

void TrafficHistory::append(const TrafficEntry &entry)
{
    const std::int64_t when = entry.when.toMSecsSinceEpoch();
    // A noise entry's counts are stored only by appendNoise(); the frame path would lose them.
    if (entry.noise)
        appendNoise(when, entry.sender, entry.sinceRequestMs, entry.note, entry.received,
                    entry.dropped);
    else
        append(when, entry.sent, entry.bytes, entry.sender, entry.sinceRequestMs, entry.note,
               entry.late, entry.echoUnknown, entry.wire);
}

std::deque<TrafficEntry> TrafficHistory::entries() const
{
    std::deque<TrafficEntry> out;
    for (int i = 0; i < size(); ++i)
        out.push_back(at(i));
    return out;
}

} // namespace modbus
