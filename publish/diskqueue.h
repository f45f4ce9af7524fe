#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// The messages of one station that the broker has not confirmed yet, in order, on disk: they
// survive the broker's absence and a restart of the program. Records are appended to segment
// files (00000000000000000001.seg, ...), each with a checksum, so that a record a crash or a
// full disk cut short is found and dropped at the next open instead of being sent as good. A
// small state file (written whole, base::saveFile) holds how far the broker has confirmed and
// the next sequence number; confirmed segments are deleted. Bounded by age and by size: the
// oldest records go first, and are counted.
namespace publish
{

class DiskQueue
{
public:
    struct Limits {
        qint64 maxBytes = 500LL * 1024 * 1024;
        std::chrono::milliseconds maxAge = std::chrono::hours(24 * 7);
        // A segment is closed at this size or when its first record is this old, so that the
        // age bound holds within one segment's span.
        qint64 segmentBytes = 1024 * 1024;
        std::chrono::milliseconds segmentSpan = std::chrono::hours(1);
    };

    struct Record {
        std::uint64_t seq = 0;
        qint64 timeMs = 0; // when the cycle was read, ms since the epoch
        QByteArray payload;
    };

    // What open() found besides the queue itself.
    struct OpenReport {
        qint64 damagedBytes = 0; // the cut-short tails dropped
        bool stateLost = false;  // the state file could not be read: everything is sent again
    };

    using Now = std::function<qint64()>; // ms since the epoch

    DiskQueue();
    ~DiskQueue();
    DiskQueue(const DiskQueue &) = delete;
    DiskQueue &operator=(const DiskQueue &) = delete;

    // Makes the folder when it is missing. On failure `error` names the path and the reason.
    bool open(const QString &dir, Limits limits, Now now, OpenReport *report, QString *error);
    void close(); // writes the state

    std::uint64_t nextSeq() const { return m_nextSeq; }
    // Appends a record with the next sequence number. On a write error the queue is as before
    // (the record is not in it) and `error` says why.
    bool append(qint64 timeMs, const QByteArray &payload, QString *error);

    // The next record not handed out yet, oldest first.
    std::optional<Record> next();
    // The broker confirmed the oldest record handed out.
    void confirmOldest();
    // The connection went: every record handed out and not confirmed is handed out again.
    void rewind();

    // Records in the queue (confirmed ones are gone), and how many were handed out.
    qint64 count() const { return m_count; }
    qint64 handedOut() const { return qint64(m_inFlight.size()); }
    qint64 bytes() const { return m_bytes; }
    // Records dropped by the bounds since open (age, size), and by write errors.
    qint64 droppedByBounds() const { return m_droppedByBounds; }

    // Drops what is older than the age bound; called on append and by the owner's clock.
    void applyAgeBound();
    // Writes the state file when something changed since it was last written.
    bool saveState(QString *error = nullptr);

private:
    struct Segment {
        std::uint64_t id = 0;
        qint64 size = 0;    // bytes of whole records
        qint64 count = 0;   // records
        qint64 firstMs = 0; // time of its first record
        qint64 lastMs = 0;  // time of its last record
    };
    struct InFlight {
        std::uint64_t segment;
        qint64 size;
        bool skipped; // a damaged rest of a segment: nothing to send, nothing to wait for
    };

    QString segmentPath(std::uint64_t id) const;
    bool scanSegment(Segment &segment, qint64 *damaged, std::uint64_t *lastSeq);
    void dropHead();
    void headGone(); // the first segment was removed: the cursors follow
    void removeSegmentFile(std::uint64_t id);
    bool openTail(qint64 timeMs, qint64 recordSize, QString *error);

    QString m_dir;
    Limits m_limits;
    Now m_now;
    std::deque<Segment> m_segments;
    // Confirmed part of the first segment.
    qint64 m_headOffset = 0;
    qint64 m_headConfirmed = 0;
    // Where the next record to hand out is.
    std::size_t m_sendSegment = 0; // index into m_segments
    qint64 m_sendOffset = 0;
    std::deque<InFlight> m_inFlight;
    std::unique_ptr<QFile> m_tail; // appended to; the last segment
    std::unique_ptr<QFile> m_reader;
    std::uint64_t m_readerSegment = 0;
    std::uint64_t m_nextSeq = 1;
    qint64 m_count = 0;
    qint64 m_bytes = 0;
    qint64 m_droppedByBounds = 0;
    bool m_dirty = false;
};

} // namespace publish
