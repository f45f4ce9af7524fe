#pragma once

#include "modbus/outcome.h"
#include "serial/rs485request.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum class SioErrorKind {
    None,
    NotMapped,        // no device for this number
    NotFound,         // the device does not exist
    NotSerial,        // the path is no serial device
    Busy,             // another user holds the device (its lock, or exclusive use)
    PermissionDenied, // the user may not open the device
    NotOpen,
    AlreadyOpen,
    BadParameter,
    SettingRefused, // the device refused a line setting
    WriteTimeout,
    Lost,     // the device failed while open (the text says how)
    HungUp,   // the far end hung up
    Vanished, // the device is gone (unplugged)
    // A network port did not connect; the text says where and why, in the form's language.
    Network,
    Other,
};

struct SioError {
    SioErrorKind kind = SioErrorKind::None;
    QString text; // the system's reason, as it said it
};

// A frame a gateway sent that is no reply to the request outstanding, kept out of the bytes
// received: late (the reply to an earlier request, or a second one to this) or wrong (a header
// fault; `fault` says which).
struct UnmatchedFrame {
    bool late = false;
    modbus::ReplyFault fault = modbus::ReplyFault::None;
    QByteArray frame; // as RTU: unit, PDU and a CRC of its own
    QByteArray wire;  // as it came
};

enum class LineParity { None, Odd, Even, Mark, Space };
enum class LineFlow { None, Hardware, Software };
enum class ModemLine { Dtr, Rts };

struct LineSettings {
    std::int32_t rate = 9600;
    int dataBits = 8;
    LineParity parity = LineParity::None;
    int stopBits = 1;
    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// One line below the serial layer: a serial device, or anything else that carries bytes. A
// setting the line cannot carry at all (a pseudo-terminal has no modem lines and only 8N1)
// counts as applied; a setting the device refuses fails with error() telling why.
class SerialBackend
{
public:
    struct Handlers {
        // Bytes arrived (or the line went): worth a read.
        std::function<void()> readable;
        // The device went away while open (kind Lost, HungUp or Vanished); reads give what was
        // received before, then fail.
        std::function<void(const SioError &why)> lost;
    };

    virtual ~SerialBackend() = default;

    virtual bool open(const QString &path) = 0;
    virtual void close() = 0;
    virtual bool configure(const LineSettings &settings) = 0;
    virtual bool setFlowControl(LineFlow flow) = 0;
    virtual bool setModemLine(ModemLine line, bool raised) = 0;
    // The line speed in bit/s.
    virtual std::int32_t rate() const = 0;
    // Hands the bytes on without waiting for the line; what is not sent within the write
    // timeout is dropped. False when the line refused them.
    virtual bool write(const QByteArray &bytes) = 0;
    virtual void setWriteTimeout(std::chrono::milliseconds timeout) { m_writeTimeout = timeout; }
    std::chrono::milliseconds writeTimeout() const { return m_writeTimeout; }
    // Up to len received bytes; -1 once the line is gone and its last bytes are taken.
    virtual std::int64_t read(char *buf, std::int64_t len) = 0;
    virtual SioError error() const = 0;
    // Asks the driver to switch the RS-485 transmitter itself. False, with error() saying why,
    // where the line cannot (the default: a line that is no serial device).
    virtual bool setRs485(const Rs485Request &request);
    // The frames set aside since the last call (a line that frames its replies itself).
    virtual std::vector<UnmatchedFrame> takeUnmatched() { return {}; }
    // The bytes on the wire for the frame last sent, or for one received lately; the frame
    // itself where the line carries frames unchanged.
    virtual QByteArray wireForm(const QByteArray &frame, bool /*sent*/) const { return frame; }

    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

protected:
    Handlers m_handlers;
    std::chrono::milliseconds m_writeTimeout{1000};
};

// What a line keeps received and not yet read, in the system's library and in a backend: a
// peer that floods is held back there (or loses bytes in the system) instead of filling memory.
// Far above the port object's own 20480 bytes, so that a reader that keeps up loses nothing.
inline constexpr std::int64_t kLineReadBuffer = 64 * 1024;

using SerialBackendFactory = std::function<std::unique_ptr<SerialBackend>()>;

// The machine's serial devices and pseudo-terminals, through QSerialPort.
std::unique_ptr<SerialBackend> makeDeviceBackend();

Q_DECLARE_METATYPE(UnmatchedFrame)
