#pragma once

#include "serial/serialbackend.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

// What a port object asked of its lines, call by call: the one place where a test sees modem
// lines, data bits, parity and flow control, which a pseudo-terminal silently drops.
struct LineRecord {
    QStringList opened; // every path an open succeeded on, in order
    QStringList closed;
    QList<LineSettings> configured;
    QList<LineFlow> flows;
    QList<std::pair<ModemLine, bool>> modemLines;
    QList<qint64> writeTimeouts; // every write timeout set, in ms
    QList<QByteArray> writes;
    QList<qint64> timeoutAtWrite; // the write timeout in force at each write
    QList<Rs485Request> rs485;    // what the driver was asked to do with the transmitter

    // Without a device below: paths that do not open, and bytes the far end sends.
    QSet<QString> absent;
    QByteArray incoming;
    // Without a device below, written bytes leave at the line rate; this is when the last did.
    qint64 drainedAtMs = -1;
    QElapsedTimer clock;
    // The line open now, for a test that sets something on it as another user would.
    class RecordingBackend *current = nullptr;

    QStringList openNow() const;
    // The last value given to each modem line (false when never set).
    bool lastModemLine(ModemLine line, bool *set = nullptr) const;
};

// Records every call; over a real device (inner) it passes each call on, otherwise it acts as a
// line that opens every path not marked absent and drains written bytes at the line rate.
class RecordingBackend final : public SerialBackend
{
public:
    RecordingBackend(std::shared_ptr<LineRecord> record, std::unique_ptr<SerialBackend> inner);
    ~RecordingBackend() override;

    bool open(const QString &path) override;
    void close() override;
    bool configure(const LineSettings &settings) override;
    bool setFlowControl(LineFlow flow) override;
    bool setModemLine(ModemLine line, bool raised) override;
    std::int32_t rate() const override;
    bool write(const QByteArray &bytes) override;
    void setWriteTimeout(std::chrono::milliseconds timeout) override;
    std::int64_t read(char *buf, std::int64_t len) override;
    SioError error() const override;
    // Without a device below: a driver that takes the request.
    bool setRs485(const Rs485Request &request) override;

private:
    std::shared_ptr<LineRecord> m_record;
    std::unique_ptr<SerialBackend> m_inner;
    QString m_path;
    bool m_open = false;
    std::int32_t m_rate = 9600;
    SioError m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Lines that record into record; over the machine's devices when overDevices.
SerialBackendFactory recordingLines(std::shared_ptr<LineRecord> record, bool overDevices);
