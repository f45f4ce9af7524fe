#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "line/sender.h"
#include "modbus/outcome.h"

namespace modbus
{

// One frame of the timed traffic history.
struct TrafficEntry {
    QDateTime when;    // local time, to the millisecond
    bool sent = false; // TX or RX
    QByteArray bytes;
    // The bytes on the wire where they are not the frame itself (a gateway's MBAP frame, of
    // which `bytes` is the RTU form); empty otherwise.
    QByteArray wire;
    Sender sender = Sender::Nobody;
    // For a reply: milliseconds since its request's last byte; -1 otherwise.
    int sinceRequestMs = -1;
    // For a line that is not a frame: NoReply / Exception / WrongReply remark; empty otherwise.
    // A received frame that was an exception or a wrong reply carries its remark here too.
    std::optional<Outcome> note;
    // A reply that came after its transaction had its outcome (or with none outstanding).
    bool late = false;
    // Received while the port's echo was not known: a lone copy of a write may be the echo.
    bool echoUnknown = false;
    // A remark of bytes that were no frame (bytes empty): with note WrongReply the transaction
    // ended on line noise after `received` bytes; either way `dropped` of them were dropped.
    bool noise = false;
    std::int64_t received = 0;
    std::int64_t dropped = 0;
};

// The bounded timed history: a ring of fixed 24-byte entries and a ring of frame bytes, so that
// a frame costs the same whatever the history's length, and the whole stays under 10 MB. The
// oldest frames go first when either bound is reached.
class TrafficHistory
{
public:
    static constexpr int kMaxFrames = 100000;
    static constexpr std::size_t kMaxBytes = 6u << 20;

    TrafficHistory();
    ~TrafficHistory();
    TrafficHistory(const TrafficHistory &) = delete;
    TrafficHistory &operator=(const TrafficHistory &) = delete;

    // Frames longer than 65,535 bytes keep their first 65,535. A `wire` form other than the
    // frame is kept instead of it, and the frame made from it again (see TrafficEntry::wire).
    void append(std::int64_t whenMsSinceEpoch, bool sent, const QByteArray &bytes, Sender sender,
                int sinceRequestMs, std::optional<Outcome> note, bool late,
                bool echoUnknown = false, const QByteArray &wire = {});
    // A remark of bytes received that were no frame (line noise, or dropped beyond a frame).
    void appendNoise(std::int64_t whenMsSinceEpoch, Sender sender, int sinceRequestMs,
                     std::optional<Outcome> note, std::int64_t received, std::int64_t dropped);
    // An entry as it came (from another history, or a window's own store).
    void append(const TrafficEntry &entry);
    int size() const { return static_cast<int>(m_count); }
    // 0 is the oldest; index < size().
    TrafficEntry at(int index) const;
    // Memory set aside for the history (reached only as frames fill it).
    std::size_t memory() const;
    std::size_t bytesHeld() const;
    // Oldest first.
    std::deque<TrafficEntry> entries() const;

    struct Entry;

private:
    void dropOldest();
    void put(std::int64_t whenMs, std::uint8_t flags, const QByteArray &bytes, Sender sender,
             int sinceRequestMs, bool wire = false);

    std::unique_ptr<Entry[]> m_entries;
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    std::uint64_t m_end = 0;
};

} // namespace modbus

Q_DECLARE_METATYPE(modbus::TrafficEntry)
