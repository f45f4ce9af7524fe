/*
 * Stands in for a serial line and writes every request into a LineRecord shared with the test.
 * With an inner backend, calls are logged and passed down; without one, opening, reading and
 * draining are simulated from the record's absent paths, incoming bytes and clock. The record
 * outlives any single backend, so a test can follow a port through several opens. Simulated events
 * come from timers and need a running event loop.
 */
#include "tests/support/recordingbackend.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

// Each close cancels one open of the same path: opened A, A, B with closed A leaves A, B.
QStringList LineRecord::openNow() const
{
    QStringList open = opened;
    for (const QString &path : closed)
        open.removeOne(path);
    return open;
}

// Searches from the newest entry back. A false result is ambiguous without `set`, which tells a
// lowered line from one never touched.
bool LineRecord::lastModemLine(ModemLine line, bool *set) const
{
    for (auto it = modemLines.crbegin(); it != modemLines.crend(); ++it) {
        if (it->first == line) {
            if (set)
                *set = true;
            return it->second;
        }
    }
    if (set)
        *set = false;
    return false;
}

// The clock starts with the first backend on a record and is not restarted by later ones, so their
// times share one origin.
RecordingBackend::RecordingBackend(std::shared_ptr<LineRecord> record,
                                   std::unique_ptr<SerialBackend> inner)
    : m_record(std::move(record)), m_inner(std::move(inner))
{
    if (!m_record->clock.isValid())
        m_record->clock.start();
}

RecordingBackend::~RecordingBackend()
{
    *m_alive = false;
    close();
}

bool RecordingBackend::open(const QString &path)
{
    // Handlers reach the device just before it opens, so they must be set on this object by then.
    // A failed open is not recorded.
    if (m_inner) {
        m_inner->setHandlers(m_handlers);
        if (!m_inner->open(path))
            return false;
    } else if (m_record->absent.contains(path)) {
        m_error = {SioErrorKind::NotFound, QStringLiteral("No such file or directory")};
        return false;
    }
    m_path = path;
    m_open = true;
    m_record->opened << path;
    m_record->current = this;
    if (!m_inner && !m_record->incoming.isEmpty()) {
        // The notice waits for the event loop, so the caller has returned from open() first. The
        // shared flag is tested before any member, as this object may be gone by then.
        QTimer::singleShot(0, [this, alive = m_alive] {
            if (*alive && m_open && m_handlers.readable)
                m_handlers.readable();
        });
    }
    return true;
}

void RecordingBackend::close()
{
    if (!m_open)
        return;
    // Cleared first, so that a repeated close, such as the destructor's, records nothing more.
    m_open = false;
    m_record->closed << m_path;
    // Another backend on the same record may have opened since; its pointer must stay.
    if (m_record->current == this)
        m_record->current = nullptr;
    if (m_inner)
        m_inner->close();
}

bool RecordingBackend::configure(const LineSettings &settings)
{
    m_record->configured << settings;
    m_rate = settings.rate;
    return m_inner ? m_inner->configure(settings) : true;
}

bool RecordingBackend::setFlowControl(LineFlow flow)
{
    m_record->flows << flow;
    return m_inner ? m_inner->setFlowControl(flow) : true;
}

bool RecordingBackend::setModemLine(ModemLine line, bool raised)
{
    m_record->modemLines << std::make_pair(line, raised);
    return m_inner ? m_inner->setModemLine(line, raised) : true;
}

std::int32_t RecordingBackend::rate() const
{
    return m_inner ? m_inner->rate() : m_rate;
}

void RecordingBackend::setWriteTimeout(std::chrono::milliseconds timeout)
{
    // write() logs m_writeTimeout, which this class does not assign itself, so the base call must
    // stay.
    SerialBackend::setWriteTimeout(timeout);
    m_record->writeTimeouts << timeout.count();
    if (m_inner)
        m_inner->setWriteTimeout(timeout);
}

bool RecordingBackend::write(const QByteArray &bytes)
{
    m_record->writes << bytes;
    m_record->timeoutAtWrite << m_writeTimeout.count();
    if (m_inner)
        return m_inner->write(bytes);
    // A start bit, eight data bits and a stop bit a byte.
    const qint64 lineMs = bytes.size() * 10 * 1000 / std::max(1, m_rate);
    // 96 bytes at 9600 baud take 96 * 10 * 1000 / 9600 = 100 ms. The lambda holds the record
    // itself, and a backend destroyed meanwhile leaves drainedAtMs alone.
    QTimer::singleShot(std::chrono::milliseconds(lineMs), Qt::PreciseTimer,
                       [record = m_record, alive = m_alive] {
                           if (*alive)
                               record->drainedAtMs = record->clock.elapsed();
                       });
    return true;
}

std::int64_t RecordingBackend::read(char *buf, std::int64_t len)
{
    if (m_inner)
        return m_inner->read(buf, len);
    if (!m_open)
        return -1;
    // Takes at most `len` bytes and leaves the rest for the next call; an open line with nothing
    // waiting gives 0, a closed one -1.
    const qsizetype n = std::min<qsizetype>(len, m_record->incoming.size());
    std::memcpy(buf, m_record->incoming.constData(), static_cast<size_t>(n));
    m_record->incoming.remove(0, n);
    return n;
}

bool RecordingBackend::setRs485(const Rs485Request &request)
{
    m_record->rs485 << request;
    return m_inner ? m_inner->setRs485(request) : true;
}

SioError RecordingBackend::error() const
{
    return m_inner ? m_inner->error() : m_error;
}

SerialBackendFactory recordingLines(std::shared_ptr<LineRecord> record, bool overDevices)
{
    // Each call makes a new backend, all of them writing to the same record.
    return [record, overDevices]() -> std::unique_ptr<SerialBackend> {
        return std::make_unique<RecordingBackend>(record,
                                                  overDevices ? makeDeviceBackend() : nullptr);
    };
}
