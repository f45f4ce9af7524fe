#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// A small serial layer addressed by port number (1 is COM1), over QSerialPort. Every call
// returns 0 (SIO_OK) on success unless it says otherwise; failures are the negative codes
// below, and sio_lastError() tells what the system said.
//
// The device of a number comes from PortMap. A port opens at 9600 bit/s, 8 data bits, no
// parity, 1 stop bit, no flow control, with a write timeout of kSioDefaultWriteTimeoutMs.
// Received bytes are gathered by Qt while the event loop runs; sio_read never blocks.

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
inline constexpr std::int32_t kSioStop1 = 0;
inline constexpr std::int32_t kSioStop2 = 4;
inline constexpr std::int32_t kSioParityNone = 0;
inline constexpr std::int32_t kSioParityOdd = 8;
inline constexpr std::int32_t kSioParityEven = 24;
inline constexpr std::int32_t kSioParityMark = 40;
inline constexpr std::int32_t kSioParitySpace = 56;
// Flow control of sio_flowctrl: hardware (RTS/CTS) and software (XON/XOFF), OR-ed; Qt cannot
// run both at once.
inline constexpr std::int32_t kSioFlowHardware = 3;
inline constexpr std::int32_t kSioFlowSoftware = 12;

inline constexpr std::int32_t kSioDefaultWriteTimeoutMs = 1000;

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
// Blocks until every byte is handed to the system or the write timeout has passed; then the
// rest is dropped and the error is WriteTimeout. Returns the count handed over, or a negative
// code.
std::int32_t sio_write(std::int32_t port, const char *buf, std::int32_t len);
// Copies up to len received bytes; returns their count (0 when none), or a negative code:
// SIO_NOT_OPEN, or SIO_PORT_LOST once the bytes received before the loss are taken.
std::int32_t sio_read(std::int32_t port, char *buf, std::int32_t len);

// The last failure on this number (kept after sio_close, cleared by a successful sio_open).
SioError sio_lastError(std::int32_t port);
// The write timeout the last sio_write on this open number waited with, or -1.
std::int32_t sio_lastWriteTimeout(std::int32_t port);
bool sio_isOpen(std::int32_t port);
// What the last successful sio_open of this number could not do and the port works without:
// the driver's refusal of the RS-485 direction control ("Ports"/"COMn.rs485"), as a text for
// the user; empty when there is none.
QString sio_openNotice(std::int32_t port);
// Called, on the event loop, when bytes arrive on the open number or its device goes, so that
// a reader need not poll an idle line. Forgotten at sio_close.
void sio_setActivityHandler(std::int32_t port, std::function<void()> handler);
