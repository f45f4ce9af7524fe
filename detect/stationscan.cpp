/*
 * Walks a range of station addresses one probe at a time, driven by callbacks instead of a loop.
 * start() checks the settings, resets the state and calls probeNext(), which submits one
 * transaction; its outcome comes back in probeDone(), which records an answer and either moves on
 * or has readModule() fetch the module registers first. The endings go through finish(), which
 * freezes the time and emits finished(). m_pendingId tells a probe in flight from a block read,
 * and cancel() and lineClosed() depend on that difference.
 */
#include "detect/stationscan.h"

#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include <QCoreApplication>

namespace detect
{

StationScan::StationScan(modbus::LineScheduler *scheduler, cComm *comm, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_comm(comm),
      m_reader(new device::BlockReader(scheduler, modbus::Sender::Scan, this))
{
    connect(m_scheduler, &modbus::LineScheduler::lineClosed, this, &StationScan::lineClosed);
}

StationScan::~StationScan()
{
    // The submitted callback holds this object's pointer, so the probe is withdrawn before the
    // object goes away.
    if (m_pendingId != 0)
        m_scheduler->cancel(m_pendingId);
    m_reader->cancel();
}

// Returns the first problem found, or an empty string when the settings can be used; start()
// relies on the empty string meaning no problem.
QString StationScan::checkSettings(const Settings &settings)
{
    if (settings.first < kFirstStation || settings.first > kLastStation ||
        settings.last < kFirstStation || settings.last > kLastStation)
        return QCoreApplication::translate("detect", "站地址范围须在 %1 到 %2 之间")
            .arg(kFirstStation)
            .arg(kLastStation);
    if (settings.first > settings.last)
        return QCoreApplication::translate("detect", "起始站地址不能大于结束站地址");
    if (settings.margin < milliseconds{0} || settings.margin > kMaxStationMargin)
        return QCoreApplication::translate("detect", "等待余量须在 0 到 %1 ms 之间")
            .arg(kMaxStationMargin.count());
    return {};
}

bool StationScan::start(const Settings &settings, QString *why)
{
    QString problem = checkSettings(settings);
    // m_comm is a QPointer and turns null once the port object is destroyed, hence the null test
    // before each use of the port.
    if (problem.isEmpty() && (!m_comm || !m_comm->PortOpen()))
        problem = QCoreApplication::translate("detect", "串口未打开!");
    if (problem.isEmpty() && m_running)
        problem = QCoreApplication::translate("detect", "扫描正在进行");
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        return false;
    }
    m_settings = settings;
    // A gateway puts one request at a time on its line and answers each (a reply, or 0B once
    // its own timeout is over): a shorter wait would only find the next station's reply late.
    m_wait = m_comm->GatewayPort()
                 ? m_scheduler->replyTimeout(static_cast<int>(stationProbe(1).size()),
                                             kStationReplyLength)
                 : stationWait(m_comm->lineRate(), m_comm->bitsPerByte(), settings.margin);
    m_found.clear();
    m_done = 0;
    m_stopping = false;
    m_running = true;
    // One before the range, because probeNext() counts up before it sends. For 1 to 3 this starts
    // at 0, probes 1, 2 and 3, and ends when m_station is 3.
    m_station = settings.first - 1;
    m_clock.start();
    probeNext();
    return true;
}

milliseconds StationScan::elapsed() const
{
    // After the end the clock would run on, so the time saved by finish() is given.
    if (!m_running)
        return m_elapsedAtEnd;
    return milliseconds(m_clock.elapsed());
}

void StationScan::probeNext()
{
    // Tested before the other endings: a stop asked for during the last probe is reported as
    // Cancelled, not Done.
    if (m_stopping) {
        finish(End::Cancelled);
        return;
    }
    if (m_station >= m_settings.last) {
        finish(End::Done);
        return;
    }
    if (!m_comm || !m_comm->PortOpen()) {
        finish(End::PortClosed);
        return;
    }
    const int station = ++m_station;
    modbus::Transaction t;
    t.request = stationProbe(static_cast<std::uint8_t>(station));
    t.expectedReplyLength = kStationReplyLength;
    t.timeout = m_wait;
    t.completion = modbus::Transaction::Completion::Arrival;
    t.sender = modbus::Sender::Scan;
    // The request is copied into the callback before t is moved into the scheduler; probeAnswer()
    // needs it to recognise an echo and to check station and function.
    t.done = [this, station, probe = t.request](const modbus::Result &result) {
        probeDone(station, probe, result);
    };
    m_pendingId = m_scheduler->submit(std::move(t));
}

void StationScan::probeDone(int station, const QByteArray &probe, const modbus::Result &result)
{
    // Zero means nothing is left to withdraw; cancel() and lineClosed() both read it so.
    m_pendingId = 0;
    if (!m_running)
        return;
    // The line gave no verdict on this station, so it is not counted in m_done and the scan ends
    // here.
    if (result.outcome == modbus::Outcome::Withdrawn || result.lineEnded()) {
        finish(m_stopping ? End::Cancelled : End::PortClosed);
        return;
    }
    ++m_done;
    const ProbeAnswer answer = probeAnswer(probe, result.reply);
    if (!somebodyAnswers(answer)) {
        emit probed(station);
        probeNext();
        return;
    }
    FoundStation row;
    row.station = station;
    row.answer = answer;
    // The ID stands high byte first after station, function and byte count: bytes 01 and 2C give
    // 0x012C, 300. The casts to unsigned keep a byte of 0x80 or more from being sign-extended.
    if (answer == ProbeAnswer::Module && result.reply.size() == kStationReplyLength)
        row.id = static_cast<std::uint16_t>((static_cast<std::uint8_t>(result.reply.at(3)) << 8) |
                                            static_cast<std::uint8_t>(result.reply.at(4)));
    else if (answer == ProbeAnswer::Exception)
        row.exceptionCode = static_cast<std::uint8_t>(result.reply.at(2));
    // Appended before the signals go out, so that a slot can look the row up by its index.
    m_found.append(row);
    const int index = static_cast<int>(m_found.size()) - 1;
    emit stationFound(index);
    emit probed(station);
    // A station that refuses its ID read would refuse the module registers too.
    if (answer == ProbeAnswer::Module && !m_stopping)
        readModule(index);
    else
        probeNext();
}

void StationScan::readModule(int index)
{
    const auto station = static_cast<std::uint8_t>(m_found.at(index).station);
    // The callback looks the row up by index instead of holding a reference into the list. Whether
    // or not the read worked, the scan goes on from here; a failed read leaves the module empty
    // and keeps the reason in moduleError.
    m_reader->readModule(station, [this, index](const std::optional<device::ModuleValues> &values,
                                                const device::BlockOutcome &outcome) {
        if (!m_running)
            return;
        FoundStation &row = m_found[index];
        row.module = values;
        if (!values)
            row.moduleError = outcome.error;
        emit stationUpdated(index);
        probeNext();
    });
}

void StationScan::cancel()
{
    if (!m_running || m_stopping)
        return;
    // With a probe in flight only this flag is set: probeDone() still judges the reply, and
    // probeNext() then ends the scan instead of sending another.
    m_stopping = true;
    // The probe on the line keeps its outcome: its done ends the scan.
    if (m_pendingId == 0) {
        // No probe is in flight, so a block read is what the scan waits for; it is dropped and the
        // scan ends at once.
        m_reader->cancel();
        finish(End::Cancelled);
    }
}

void StationScan::lineClosed()
{
    if (!m_running)
        return;
    // Should withdrawing run the callback at once, probeDone() ends the scan and the finish()
    // below returns at its own guard.
    if (m_pendingId != 0)
        m_scheduler->cancel(m_pendingId);
    m_pendingId = 0;
    m_reader->cancel();
    finish(m_stopping ? End::Cancelled : End::PortClosed);
}

void StationScan::finish(End end)
{
    // Several paths can reach the end of one scan; the first one decides the reason and emits the
    // signal.
    if (!m_running)
        return;
    m_elapsedAtEnd = milliseconds(m_clock.elapsed());
    // Cleared before finished() is emitted, so a slot of that signal sees the scan as over and may
    // start another.
    m_running = false;
    m_stopping = false;
    // Two modules found on this port: station 0 reaches both.
    if (end != End::PortClosed)
        m_scheduler->noteModulesFound(static_cast<int>(m_found.size()));
    emit finished(end);
}

} // namespace detect
