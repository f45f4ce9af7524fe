#pragma once

#include "serial/serialbackend.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class PortMap;

// A small serial layer addressed by port number (1 is COM1). Every call returns 0 (SIO_OK) on
// success unless it says otherwise; failures are the negative codes below, and sio_lastError()
// tells what the system said.
//
// Each layer holds its own open numbers: one layer can never close a device that another has
// open. The device of a number comes from the port map it is given; the line below each open
// number is a SerialBackend. A port opens at 9600 bit/s, 8 data bits, no parity, 1 stop bit, no
// flow control, with a write timeout of kSioDefaultWriteTimeoutMs. Received bytes are gathered
// while the event loop runs; neither sio_read nor sio_write waits for the line.

enum SioResult : std::int32_t {
    SIO_OK = 0,
    SIO_NOT_OPEN = -1,
    SIO_BAD_PARAM = -2,
    SIO_OPEN_FAILED = -3,
    SIO_ALREADY_OPEN = -4,
    SIO_SETTING_FAILED = -5,
    SIO_WRITE_TIMEOUT = -6,
    // The device went away while open (unplugged, far end of a pseudo-terminal closed). The
    // port is already closed underneath; sio_close() releases the number.
    SIO_PORT_LOST = -7,
    SIO_WRITE_FAILED = -8,
};

// Line mode of sio_ioctl: one data-bits, one stop-bits and one parity value, OR-ed.
inline constexpr std::int32_t kSioData5 = 0;
inline constexpr std::int32_t kSioData6 = 1;
inline constexpr std::int32_t kSioData7 = 2;
inline constexpr std::int32_t kSioData8 = 3;
inline constexpr std::int32_t kSioDataMask = 0x03;
inline constexpr std::int32_t kSioStop1 = 0;
inline constexpr std::int32_t kSioStop2 = 4;
inline constexpr std::int32_t kSioParityNone = 0;
inline constexpr std::int32_t kSioParityOdd = 8;
inline constexpr std::int32_t kSioParityEven = 24;
inline constexpr std::int32_t kSioParityMark = 40;
inline constexpr std::int32_t kSioParitySpace = 56;
inline constexpr std::int32_t kSioParityMask = 0x38;
inline constexpr std::int32_t kSioModeMask = kSioDataMask | kSioStop2 | kSioParityMask;
// Flow control of sio_flowctrl: hardware (RTS/CTS) and software (XON/XOFF), OR-ed; Qt cannot
// run both at once.
inline constexpr std::int32_t kSioFlowHardware = 3;
inline constexpr std::int32_t kSioFlowSoftware = 12;

inline constexpr std::int32_t kSioDefaultWriteTimeoutMs = 1000;

class Sio
{
public:
    // An empty factory gives the machine's devices.
    explicit Sio(const PortMap &ports, SerialBackendFactory factory = {});
    ~Sio();
    Sio(const Sio &) = delete;
    Sio &operator=(const Sio &) = delete;

    std::int32_t sio_open(std::int32_t port);
    // Harmless on a number that is not open.
    std::int32_t sio_close(std::int32_t port);
    // baud is a code of the Global baud table; mode as above.
    std::int32_t sio_ioctl(std::int32_t port, std::int32_t baud, std::int32_t mode);
    std::int32_t sio_flowctrl(std::int32_t port, std::int32_t mode);
    std::int32_t sio_DTR(std::int32_t port, std::int32_t state);
    std::int32_t sio_RTS(std::int32_t port, std::int32_t state);
    // The line speed in bit/s, or a negative code.
    std::int32_t sio_getbaud(std::int32_t port);
    std::int32_t sio_GetWriteTimeouts(std::int32_t port, std::int32_t *timeoutMs);
    std::int32_t sio_SetWriteTimeouts(std::int32_t port, std::int32_t timeoutMs);
    // Hands every byte to the line without waiting for it to drain; what the line has not
    // taken when the write timeout has passed is dropped. Returns the count handed over, or a
    // negative code.
    std::int32_t sio_write(std::int32_t port, const char *buf, std::int32_t len);
    // Copies up to len received bytes; returns their count (0 when none), or a negative code:
    // SIO_NOT_OPEN, or SIO_PORT_LOST once the bytes received before the loss are taken.
    std::int32_t sio_read(std::int32_t port, char *buf, std::int32_t len);

    // The last failure on this number (kept after sio_close, cleared by a successful sio_open).
    SioError sio_lastError(std::int32_t port) const;
    // Called, on the event loop, when bytes arrive on the open number or its device goes, so
    // that a reader need not poll an idle line. Forgotten at sio_close.
    void sio_setActivityHandler(std::int32_t port, std::function<void()> handler);
    // Asks the driver of the open number to switch the RS-485 transmitter as its options say
    // ("Ports"/"COMn.rs485" ...); nothing when they do not ask for it. A refusal is no failure
    // of the port: SIO_SETTING_FAILED, and sio_openNotice() tells the user why.
    std::int32_t sio_rs485(std::int32_t port);
    // What the last sio_rs485 of this number could not do, as a text for the user; empty when
    // there is none.
    QString sio_openNotice(std::int32_t port) const;
    // A gateway's frames that were no reply to the request outstanding (none on other lines).
    std::vector<UnmatchedFrame> sio_takeUnmatched(std::int32_t port);
    // The bytes on the wire for a frame (see SerialBackend::wireForm); the frame itself when the
    // number is not open.
    QByteArray sio_wireForm(std::int32_t port, const QByteArray &frame, bool sent) const;

private:
    struct Port;
    Port *findPort(std::int32_t port) const;
    Port *usablePort(std::int32_t port, std::int32_t &failure);
    void recordError(std::int32_t port, SioErrorKind kind, const QString &text);
    std::int32_t badParameter(std::int32_t port, const QString &text);
    std::int32_t settingResult(std::int32_t port, Port &p, bool ok);

    const PortMap &m_ports;
    SerialBackendFactory m_factory;
    std::map<std::int32_t, std::unique_ptr<Port>> m_open;
    std::map<std::int32_t, SioError> m_errors;
    std::map<std::int32_t, QString> m_notices;
};
