/*
 * Keeps unconfirmed messages in numbered segment files and replays them in order. Two cursors run
 * through m_segments: the head offset marks what the broker has confirmed, the send position what
 * next() has handed out, and m_inFlight lists the records between them. append() writes at the end
 * of the last segment, confirmOldest() moves the head, and rewind() sets the send position back to
 * it. open() comes first: it rebuilds all of this from the files and the small state file. When
 * the head segment is removed, the state is written before the file is deleted.
 */
#include "publish/diskqueue.h"

#include "base/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace publish
{

namespace
{

constexpr quint32 kMagic = 0x31514d54; // "TMQ1" as little-endian bytes
// magic, payload length, sequence number, time, checksum
constexpr qint64 kHeaderBytes = 4 + 4 + 8 + 8 + 4;
// A cycle's message is a few hundred bytes; a length beyond this is a damaged header.
constexpr quint32 kMaxPayload = 64 * 1024;
const QString kStateFile = QStringLiteral("state.json");
const QString kSegmentSuffix = QStringLiteral(".seg");

// CRC-32 (IEEE), over the sequence number, the time and the payload.
quint32 crc32(const char *data, qint64 size, quint32 crc = 0)
{
    // Built once, at the first call: entry i is the checksum step for the byte value i, worked out
    // bit by bit.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on the way in and out lets a result be passed back as crc: two calls over two
    // pieces give the same value as one call over both joined.
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<quint8>(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QByteArray encode(std::uint64_t seq, qint64 timeMs, const QByteArray &payload)
{
    // Offsets: 0 magic, 4 payload length, 8 sequence number, 16 time, 24 checksum, 28 payload. A
    // payload of 300 bytes makes a record of 328. readRecord relies on the same layout.
    QByteArray out(kHeaderBytes, Qt::Uninitialized);
    char *p = out.data();
    qToLittleEndian<quint32>(kMagic, p);
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), p + 4);
    qToLittleEndian<quint64>(seq, p + 8);
    qToLittleEndian<qint64>(timeMs, p + 16);
    // These 16 bytes are the sequence number and the time. The magic is compared directly by the
    // reader, and a wrong length makes it check the wrong bytes.
    quint32 crc = crc32(p + 8, 16);
    crc = crc32(payload.constData(), payload.size(), crc);
    qToLittleEndian<quint32>(crc, p + 24);
    out += payload;
    return out;
}

// One record at the file's position, or none when what is there is not a whole, good record.
std::optional<DiskQueue::Record> readRecord(QFile &file, qint64 *size)
{
    const QByteArray header = file.read(kHeaderBytes);
    if (header.size() != kHeaderBytes)
        return std::nullopt;
    const char *p = header.constData();
    if (qFromLittleEndian<quint32>(p) != kMagic)
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(p + 4);
    // Checked before the read, so a damaged length cannot ask for gigabytes.
    if (length > kMaxPayload)
        return std::nullopt;
    DiskQueue::Record r;
    r.seq = qFromLittleEndian<quint64>(p + 8);
    r.timeMs = qFromLittleEndian<qint64>(p + 16);
    r.payload = file.read(length);
    if (r.payload.size() != qint64(length))
        return std::nullopt;
    quint32 crc = crc32(p + 8, 16);
    crc = crc32(r.payload.constData(), r.payload.size(), crc);
    if (crc != qFromLittleEndian<quint32>(p + 24))
        return std::nullopt;
    *size = kHeaderBytes + length;
    // size is set only for a good record; after a failure the caller must not advance by it.
    return r;
}

} // namespace

DiskQueue::DiskQueue() = default;

DiskQueue::~DiskQueue()
{
    close();
}

QString DiskQueue::segmentPath(std::uint64_t id) const
{
    // Padded to 20 digits, the longest a 64-bit number can be, so that sorting by name is sorting
    // by id.
    return m_dir + u'/' + QStringLiteral("%1").arg(id, 20, 10, QLatin1Char('0')) + kSegmentSuffix;
}

bool DiskQueue::scanSegment(Segment &segment, qint64 *damaged, std::uint64_t *lastSeq)
{
    QFile file(segmentPath(segment.id));
    // Write access is needed for cutting off a damaged end below.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 onDisk = file.size();
    qint64 offset = 0;
    qint64 size = 0;
    // The scan stops at the first bad record, because nothing after it marks where the next one
    // starts. In a file of 250 bytes with good records of 100 and 100, offset ends at 200 and 50
    // bytes count as damaged.
    while (offset < onDisk) {
        const std::optional<Record> r = readRecord(file, &size);
        if (!r)
            break;
        if (segment.count == 0)
            segment.firstMs = r->timeMs;
        segment.lastMs = r->timeMs;
        ++segment.count;
        *lastSeq = std::max(*lastSeq, r->seq);
        offset += size;
    }
    if (offset < onDisk) {
        // A record cut short by a crash or a full disk, or damage: never sent as good.
        *damaged += onDisk - offset;
        if (!file.resize(offset))
            return false;
    }
    segment.size = offset;
    return true;
}

bool DiskQueue::open(const QString &dir, Limits limits, Now now, OpenReport *report, QString *error)
{
    close();
    *report = {};
    m_dir = QDir::cleanPath(dir);
    m_limits = limits;
    m_now = std::move(now);
    m_segments.clear();
    m_inFlight.clear();
    m_headOffset = m_headConfirmed = 0;
    m_sendSegment = 0;
    m_sendOffset = 0;
    m_count = m_bytes = m_droppedByBounds = 0;
    m_nextSeq = 1;
    m_dirty = false;

    if (!QDir().mkpath(m_dir)) {
        *error = QCoreApplication::translate("publish", "无法建立队列文件夹 %1").arg(m_dir);
        return false;
    }
    std::uint64_t headId = 0;
    qint64 headOffset = 0;
    std::uint64_t savedNext = 1;
    QFile stateFile(m_dir + u'/' + kStateFile);
    if (stateFile.exists()) {
        const QJsonObject o = stateFile.open(QIODevice::ReadOnly)
                                  ? QJsonDocument::fromJson(stateFile.read(4096)).object()
                                  : QJsonObject();
        // If this value is missing, the defaults stay: head 0 removes no segment and offset 0
        // confirms nothing, so all stored records are sent again. A missing state file has the
        // same effect but is not reported as lost.
        if (o.value(QStringLiteral("nextSeq")).isDouble()) {
            headId = static_cast<std::uint64_t>(o.value(QStringLiteral("head")).toInteger());
            headOffset = o.value(QStringLiteral("offset")).toInteger();
            savedNext = static_cast<std::uint64_t>(o.value(QStringLiteral("nextSeq")).toInteger());
        } else {
            report->stateLost = true;
        }
    }

    // The order by name puts the oldest segment at the front of m_segments, which the head and the
    // age bound depend on.
    const QStringList names =
        QDir(m_dir).entryList({u'*' + kSegmentSuffix}, QDir::Files, QDir::Name);
    std::uint64_t lastSeq = 0;
    for (const QString &name : names) {
        bool ok = false;
        const std::uint64_t id = name.chopped(kSegmentSuffix.size()).toULongLong(&ok);
        if (!ok)
            continue;
        if (id < headId) { // confirmed before the state was written
            QFile::remove(m_dir + u'/' + name);
            continue;
        }
        Segment segment;
        segment.id = id;
        if (!scanSegment(segment, &report->damagedBytes, &lastSeq)) {
            *error =
                QCoreApplication::translate("publish", "无法读取队列文件 %1").arg(segmentPath(id));
            return false;
        }
        // An empty segment would have no times for the age bound to compare.
        if (segment.count == 0) {
            QFile::remove(segmentPath(id));
            continue;
        }
        m_segments.push_back(segment);
        // m_bytes measures whole segments on disk, including the confirmed part of the head,
        // whereas m_count leaves confirmed records out.
        m_bytes += segment.size;
        m_count += segment.count;
    }
    if (!m_segments.empty() && m_segments.front().id == headId && headOffset > 0) {
        // Up to the last whole record at or before the confirmed offset.
        QFile file(segmentPath(headId));
        if (file.open(QIODevice::ReadOnly)) {
            qint64 size = 0;
            // With records of 100 bytes and a saved offset of 250, the head stops at 200 with two
            // records confirmed, and the third is sent again.
            while (m_headOffset < headOffset && readRecord(file, &size) &&
                   m_headOffset + size <= headOffset) {
                m_headOffset += size;
                ++m_headConfirmed;
            }
        }
        m_count -= m_headConfirmed;
    }
    m_sendOffset = m_headOffset;
    // The state may be older than the last appended records, and the segments may all be gone, so
    // the larger source wins: saved 40 with a last record 57 gives 58, saved 40 with no records
    // gives 40.
    m_nextSeq = std::max({savedNext, lastSeq + 1, std::uint64_t(1)});
    // Set only now: after an earlier failure close() finds nothing to save and leaves the old
    // state file as it was.
    m_dirty = true;
    applyAgeBound();
    return saveState(error);
}

void DiskQueue::close()
{
    if (m_dir.isEmpty())
        return;
    // Must come before m_dir is cleared, since saveState does nothing without a folder.
    saveState();
    m_tail.reset();
    m_reader.reset();
    m_dir.clear();
}

bool DiskQueue::saveState(QString *error)
{
    if (!m_dirty || m_dir.isEmpty())
        return true;
    const QJsonObject o{{QStringLiteral("head"),
                         static_cast<qint64>(m_segments.empty() ? 0 : m_segments.front().id)},
                        {QStringLiteral("offset"), m_headOffset},
                        {QStringLiteral("nextSeq"), static_cast<qint64>(m_nextSeq)}};
    const base::SaveResult saved =
        base::saveFile(m_dir + u'/' + kStateFile, QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!saved) {
        if (error)
            *error = QCoreApplication::translate("publish", "无法保存队列状态 %1: %2")
                         .arg(m_dir + u'/' + kStateFile, saved.reason);
        return false;
    }
    // After a failed save the flag stays set, so the next call tries again.
    m_dirty = false;
    return true;
}

void DiskQueue::removeSegmentFile(std::uint64_t id)
{
    if (m_tail && m_segments.back().id == id)
        m_tail.reset();
    // Windows refuses to delete a file that is still open this way, so the reader is closed first.
    if (m_reader && m_readerSegment == id)
        m_reader.reset();
    QFile::remove(segmentPath(id));
}

void DiskQueue::dropHead()
{
    const Segment head = m_segments.front();
    // Only unconfirmed records count as dropped: a head of 10 records with 4 confirmed adds 6.
    m_droppedByBounds += head.count - m_headConfirmed;
    m_bytes -= head.size;
    while (!m_inFlight.empty() && m_inFlight.front().segment == head.id)
        m_inFlight.pop_front();
    m_segments.pop_front();
    headGone();
    // The state first: it holds the next sequence number, which the file may be the last to show.
    saveState();
    removeSegmentFile(head.id);
}

void DiskQueue::headGone()
{
    // m_sendSegment is an index, so it shifts down with the deque. At 0 the send position was in
    // the removed segment and moves to the start of the one that is now first.
    if (m_sendSegment > 0)
        --m_sendSegment;
    else
        m_sendOffset = 0;
    m_headOffset = m_headConfirmed = 0;
    // Summed afresh, because unconfirmed records may have left with the head, among them those in
    // a damaged rest, which confirmOldest does not subtract.
    m_count = 0;
    for (const Segment &s : m_segments)
        m_count += s.count;
    m_dirty = true;
}

void DiskQueue::applyAgeBound()
{
    if (!m_now)
        return;
    const qint64 cutoff = m_now() - m_limits.maxAge.count();
    // A segment goes only when its newest record is too old, so its first record can outlive the
    // bound by the segment's span: 7 days and 1 hour with the default limits.
    while (!m_segments.empty() && m_segments.front().lastMs < cutoff)
        dropHead();
}

bool DiskQueue::openTail(qint64 timeMs, qint64 recordSize, QString *error)
{
    if (!m_segments.empty() && !m_tail) {
        const Segment &last = m_segments.back();
        // After a restart the last segment is continued if the record still fits its size and
        // span.
        if (last.size + recordSize <= m_limits.segmentBytes &&
            timeMs - last.firstMs < m_limits.segmentSpan.count()) {
            auto file = std::make_unique<QFile>(segmentPath(last.id));
            // A different size means that bytes of a failed write are still at the end. Records
            // appended behind them would be lost at the next scan, so a new segment is started
            // instead.
            if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) &&
                file->size() == last.size) {
                m_tail = std::move(file);
                return true;
            }
        }
    }
    const std::uint64_t id = m_segments.empty() ? 1 : m_segments.back().id + 1;
    auto file = std::make_unique<QFile>(segmentPath(id));
    // NewOnly fails on an existing file, so a leftover with the same number is never overwritten.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QCoreApplication::translate("publish", "无法写入队列文件 %1: %2")
                     .arg(file->fileName(), file->errorString());
        return false;
    }
    m_tail = std::move(file);
    Segment segment;
    segment.id = id;
    segment.firstMs = segment.lastMs = timeMs;
    m_segments.push_back(segment);
    // A confirmed head that was the tail can go now.
    while (m_segments.size() > 1 && m_headOffset >= m_segments.front().size)
        dropHead();
    return true;
}

bool DiskQueue::append(qint64 timeMs, const QByteArray &payload, QString *error)
{
    if (m_dir.isEmpty()) {
        *error = QCoreApplication::translate("publish", "队列未打开");
        return false;
    }
    applyAgeBound();
    // The number is used up only after a successful write, so a failed append leaves no gap in the
    // sequence.
    const QByteArray record = encode(m_nextSeq, timeMs, payload);
    const qint64 size = record.size();
    while (!m_segments.empty() && m_bytes + size > m_limits.maxBytes)
        dropHead();
    // A segment is closed before it would grow too large: at 1048500 bytes a record of 328 exceeds
    // the default 1048576 and goes to a new file. A record larger than the limit still gets a
    // segment of its own.
    if (m_tail && (m_segments.back().size + size > m_limits.segmentBytes ||
                   timeMs - m_segments.back().firstMs >= m_limits.segmentSpan.count()))
        m_tail.reset();
    if (!m_tail && !openTail(timeMs, size, error))
        return false;
    Segment &tail = m_segments.back();
    if (!base::writeAll(*m_tail, record.constData(), size)) {
        *error = QCoreApplication::translate("publish", "无法写入队列文件 %1: %2")
                     .arg(m_tail->fileName(), m_tail->errorString());
        // What was written of the record goes again; should that fail too, the next open
        // finds the cut-short record by its checksum.
        if (!m_tail->resize(tail.size))
            m_tail.reset();
        // openTail had just made this segment for the record; left in place, it would stand in the
        // list without any record.
        if (tail.count == 0) {
            removeSegmentFile(tail.id);
            m_segments.pop_back();
        }
        return false;
    }
    if (tail.count == 0)
        tail.firstMs = timeMs;
    tail.lastMs = timeMs;
    tail.size += size;
    ++tail.count;
    ++m_count;
    m_bytes += size;
    ++m_nextSeq;
    m_dirty = true;
    return true;
}

std::optional<DiskQueue::Record> DiskQueue::next()
{
    while (m_sendSegment < m_segments.size()) {
        const Segment &segment = m_segments[m_sendSegment];
        if (m_sendOffset >= segment.size) {
            // The position stays at the end of the last segment, so a record appended there later
            // is found by the next call.
            if (m_sendSegment + 1 >= m_segments.size())
                return std::nullopt;
            ++m_sendSegment;
            m_sendOffset = 0;
            continue;
        }
        if (!m_reader || m_readerSegment != segment.id) {
            m_reader = std::make_unique<QFile>(segmentPath(segment.id));
            m_readerSegment = segment.id;
            if (!m_reader->open(QIODevice::ReadOnly)) {
                m_reader.reset();
                return std::nullopt; // tried again at the next call
            }
        }
        qint64 size = 0;
        std::optional<Record> r;
        // The position is set each time because rewind() may have moved it back since the last
        // read.
        if (m_reader->seek(m_sendOffset))
            r = readRecord(*m_reader, &size);
        if (!r) {
            // Damaged after open (the file was changed under the queue): the rest of the
            // segment is lost; it counts as confirmed so that the queue goes on.
            m_inFlight.push_back({segment.id, segment.size - m_sendOffset, true});
            m_sendOffset = segment.size;
            continue;
        }
        m_inFlight.push_back({segment.id, size, false});
        m_sendOffset += size;
        return r;
    }
    return std::nullopt;
}

void DiskQueue::confirmOldest()
{
    bool real = false;
    // One call covers one real record plus the skipped pieces around it. With real 100, skipped 60
    // and real 80 in flight, it takes the first two, moves the head by 160 and lowers m_count by
    // one.
    while (!m_inFlight.empty() && (!real || m_inFlight.front().skipped)) {
        const InFlight f = m_inFlight.front();
        m_inFlight.pop_front();
        real = real || !f.skipped;
        if (m_segments.empty() || f.segment != m_segments.front().id)
            continue; // its segment was dropped by a bound
        m_headOffset += f.size;
        if (!f.skipped) {
            ++m_headConfirmed;
            --m_count;
        }
        // Only marked here: progress within a segment reaches the disk at the next saveState, and
        // after a crash before that these records are sent again.
        m_dirty = true;
        // The last segment stays even when it is confirmed whole, because append() may still write
        // to it; openTail removes it once a newer one exists.
        if (m_headOffset >= m_segments.front().size && m_segments.size() > 1) {
            // Confirmed whole: the state is written before the file goes (see dropHead).
            const std::uint64_t id = m_segments.front().id;
            m_bytes -= m_segments.front().size;
            m_segments.pop_front();
            headGone();
            saveState();
            removeSegmentFile(id);
        }
    }
}

void DiskQueue::rewind()
{
    m_inFlight.clear();
    m_sendSegment = 0;
    // The head always lies on a record boundary, so reading can resume there.
    m_sendOffset = m_headOffset;
}

} // namespace publish
