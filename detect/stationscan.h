#pragma once

#include "detect/probeanswer.h"
#include "detect/scanprogress.h"
#include "session/blockread.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

class cComm;
namespace modbus
{
class LineScheduler;
struct Result;
} // namespace modbus

namespace detect
{

// One station that answered the scan's probe.
struct FoundStation {
    int station = 0;
    ProbeAnswer answer = ProbeAnswer::Module; // Module or Exception
    std::optional<std::uint16_t> id;          // from the probe's reply
    std::uint8_t exceptionCode = 0;           // for Exception
    // The module registers 0x001E..0x0023, read once the station has answered.
    std::optional<device::ModuleValues> module;
    QString moduleError; // why they could not be read
};

// Asks every station of a range on the open port, one probe each, through the line
// scheduler, so that other senders wait between two probes instead of being lost.
class StationScan : public QObject
{
    Q_OBJECT
public:
    struct Settings {
        int first = kFirstStation;
        int last = kLastStation;
        milliseconds margin = kDefaultStationMargin;
    };
    enum class End { Done, Cancelled, PortClosed };

    StationScan(modbus::LineScheduler *scheduler, cComm *comm, QObject *parent = nullptr);
    ~StationScan() override;

    // Starts; false with a reason for people when the port is closed or the settings are bad.
    bool start(const Settings &settings, QString *why = nullptr);
    // Stops after the probe on the line; a found station's block read is given up.
    void cancel();

    bool running() const { return m_running; }
    int done() const { return m_done; }
    int total() const { return m_settings.last - m_settings.first + 1; }
    int current() const { return m_station; }
    int lastStation() const { return m_settings.last; }
    milliseconds elapsed() const;
    milliseconds waitPerStation() const { return m_wait; }
    const QList<FoundStation> &found() const { return m_found; }

    static QString checkSettings(const Settings &settings);

signals:
    // A station's probe has its outcome; a station that answered is in found() already.
    void probed(int station);
    void stationFound(int index);
    void stationUpdated(int index);
    void finished(detect::StationScan::End end);

private:
    void probeNext();
    void probeDone(int station, const QByteArray &probe, const modbus::Result &result);
    void readModule(int index);
    void lineClosed();
    void finish(End end);

    modbus::LineScheduler *m_scheduler;
    QPointer<cComm> m_comm;
    device::BlockReader *m_reader;
    Settings m_settings;
    milliseconds m_wait{0};
    QElapsedTimer m_clock;
    milliseconds m_elapsedAtEnd{0};
    bool m_running = false;
    bool m_stopping = false;
    int m_station = 0;   // the station being probed or read
    int m_pendingId = 0; // the probe on the line, 0 for none
    int m_done = 0;
    QList<FoundStation> m_found;
};

} // namespace detect
