/*
 * Keeps the open ports by number and offers integer-coded calls on them, each passed to the
 * SerialBackend behind the port. sio_open picks the backend from the mapped path, and most later
 * calls go through usablePort, which turns a closed or lost port into a result code. The wording
 * of a failure is kept apart in m_errors, by port number, so it can be asked for after the call
 * and even after the port is closed. A lost port keeps its entry until sio_close, which lets the
 * last received bytes still be read.
 */
#include "serial/sio.h"

#include "serial/global.h"
#include "serial/networklines.h"
#include "serial/portmap.h"
#include "serial/rs485.h"

// Lives on the heap behind a unique_ptr, so its address stays the same when the entry moves into
// m_open; the backend's handlers hold that address.
struct Sio::Port {
    std::unique_ptr<SerialBackend> line;
    bool network = false; // a network serial server's port, not a device
    // Set when the device goes; reads still give what came before.
    bool lost = false;
    // May be empty: it is set after the open, and the readable handler checks it at each call.
    std::function<void()> activity;
};

// An empty factory means the machine's own devices. Network entries do not use the factory;
// sio_open makes their lines itself.
Sio::Sio(const PortMap &ports, SerialBackendFactory factory)
    : m_ports(ports),
      m_factory(factory ? std::move(factory) : SerialBackendFactory(makeDeviceBackend))
{
}

// Defined here because destroying the map's entries needs the complete Port type, which the header
// does not have.
Sio::~Sio() = default;

// Also finds a port that is lost but not yet closed; usablePort is the one that refuses it.
Sio::Port *Sio::findPort(std::int32_t port) const
{
    const auto it = m_open.find(port);
    return it == m_open.end() ? nullptr : it->second.get();
}

void Sio::recordError(std::int32_t port, SioErrorKind kind, const QString &text)
{
    m_errors[port] = SioError{kind, text};
}

// Common entry check of the calls that need an open port.
Sio::Port *Sio::usablePort(std::int32_t port, std::int32_t &failure)
{
    // Neither refusal records an error, so after a loss sio_lastError still gives the cause the
    // lost handler stored.
    Port *p = findPort(port);
    if (!p) {
        failure = SIO_NOT_OPEN;
        return nullptr;
    }
    if (p->lost) {
        failure = SIO_PORT_LOST;
        return nullptr;
    }
    failure = SIO_OK;
    return p;
}

std::int32_t Sio::badParameter(std::int32_t port, const QString &text)
{
    recordError(port, SioErrorKind::BadParameter, text);
    return SIO_BAD_PARAM;
}

std::int32_t Sio::settingResult(std::int32_t port, Port &p, bool ok)
{
    if (ok)
        return SIO_OK;
    // A backend may refuse without naming a kind. SettingRefused then stands in, so that a
    // recorded failure never reads as None.
    const SioError error = p.line->error();
    recordError(port, error.kind == SioErrorKind::None ? SioErrorKind::SettingRefused : error.kind,
                error.text);
    return SIO_SETTING_FAILED;
}

std::int32_t Sio::sio_open(std::int32_t port)
{
    // A lost port counts as open here, so it must go through sio_close before its number can be
    // opened again.
    if (findPort(port)) {
        recordError(port, SioErrorKind::AlreadyOpen,
                    QStringLiteral("COM%1 is already open").arg(port));
        return SIO_ALREADY_OPEN;
    }
    const QString path = m_ports.openPath(port);
    if (path.isEmpty()) {
        recordError(port, SioErrorKind::NotMapped, QStringLiteral("No device for COM%1").arg(port));
        return SIO_OPEN_FAILED;
    }
    auto entry = std::make_unique<Port>();
    const bool network = isNetworkEntry(path);
    if (network) {
        QString why;
        entry->line = makeNetworkLine(isModbusTcpEntry(path) ? NetworkLineKind::ModbusTcp
                                                             : NetworkLineKind::RawTcp,
                                      m_ports.hostLookup(), &why);
        if (!entry->line) {
            recordError(port, SioErrorKind::Network, why);
            return SIO_OPEN_FAILED;
        }
    } else {
        entry->line = m_factory();
    }
    Port *p = entry.get();
    if (entry->line) {
        // The handlers are in place before open, so a loss is noted from the start. They capture p
        // and not entry, which is moved away below.
        entry->line->setHandlers({[p] {
                                      if (p->activity)
                                          p->activity();
                                  },
                                  [this, p, port](const SioError &why) {
                                      // The backend is not closed or destroyed here, as it is the
                                      // caller of this handler and may still hold bytes to read.
                                      p->lost = true;
                                      recordError(port, why.kind, why.text);
                                  }});
    }
    // Leaving here destroys the entry together with its line. A factory that returned nothing is
    // recorded as Other with an empty text.
    if (!entry->line || !entry->line->open(path)) {
        const SioError error = entry->line ? entry->line->error() : SioError{};
        recordError(port, error.kind == SioErrorKind::None ? SioErrorKind::Other : error.kind,
                    error.text);
        return SIO_OPEN_FAILED;
    }
    entry->line->setWriteTimeout(std::chrono::milliseconds(kSioDefaultWriteTimeoutMs));
    entry->network = network;
    // The entry is stored once its line is open, so the other calls use p->line without a null
    // check. An error from an earlier attempt goes too, so sio_lastError starts clean.
    m_open[port] = std::move(entry);
    m_errors.erase(port);
    return SIO_OK;
}

void Sio::sio_setActivityHandler(std::int32_t port, std::function<void()> handler)
{
    // Without an open port the handler is dropped, so set it after sio_open; it goes with the
    // entry and must be set again after a reopen.
    if (Port *p = findPort(port))
        p->activity = std::move(handler);
}

std::int32_t Sio::sio_close(std::int32_t port)
{
    const auto it = m_open.find(port);
    if (it == m_open.end())
        return SIO_NOT_OPEN;
    // Works for a lost port as well, since the map is searched directly. The recorded error and
    // notice are left in place.
    it->second->line->close();
    m_open.erase(it);
    return SIO_OK;
}

std::int32_t Sio::sio_ioctl(std::int32_t port, std::int32_t baud, std::int32_t mode)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;

    // The argument is a code for a rate, not the rate itself, and a result of 0 or less means an
    // unknown code.
    const std::int32_t rate = Global::BaudRateOfCode(baud);
    if (rate <= 0)
        return badParameter(port, QStringLiteral("Unknown baud code %1").arg(baud));
    // Everything is checked before configure runs, so a bad mode leaves the line as it was.
    if (mode & ~kSioModeMask)
        return badParameter(port, QStringLiteral("Unknown line mode %1").arg(mode));

    LineSettings settings;
    settings.rate = rate;
    switch (mode & kSioParityMask) {
    case kSioParityNone:
        settings.parity = LineParity::None;
        break;
    case kSioParityOdd:
        settings.parity = LineParity::Odd;
        break;
    case kSioParityEven:
        settings.parity = LineParity::Even;
        break;
    case kSioParityMark:
        settings.parity = LineParity::Mark;
        break;
    case kSioParitySpace:
        settings.parity = LineParity::Space;
        break;
    default:
        return badParameter(port, QStringLiteral("Unknown parity in line mode %1").arg(mode));
    }
    // The data field counts up from five bits: a field of 0 gives 5 data bits and a field of 3
    // gives 8.
    settings.dataBits = 5 + (mode & kSioDataMask);
    settings.stopBits = (mode & kSioStop2) ? 2 : 1;
    return settingResult(port, *p, p->line->configure(settings));
}

std::int32_t Sio::sio_flowctrl(std::int32_t port, std::int32_t mode)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;

    LineFlow flow = LineFlow::None;
    // The mode is compared as a whole and not bit by bit, so anything but 0 and the two constants
    // is refused.
    if (mode == 0)
        flow = LineFlow::None;
    else if (mode == kSioFlowHardware)
        flow = LineFlow::Hardware;
    else if (mode == kSioFlowSoftware)
        flow = LineFlow::Software;
    else
        return badParameter(port, QStringLiteral("Unsupported flow control %1").arg(mode));
    return settingResult(port, *p, p->line->setFlowControl(flow));
}

std::int32_t Sio::sio_DTR(std::int32_t port, std::int32_t state)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    // Any state other than 0 raises the line.
    return settingResult(port, *p, p->line->setModemLine(ModemLine::Dtr, state != 0));
}

std::int32_t Sio::sio_RTS(std::int32_t port, std::int32_t state)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    return settingResult(port, *p, p->line->setModemLine(ModemLine::Rts, state != 0));
}

std::int32_t Sio::sio_getbaud(std::int32_t port)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    return p->line->rate();
}

std::int32_t Sio::sio_GetWriteTimeouts(std::int32_t port, std::int32_t *timeoutMs)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    // The port is checked first, so a null pointer on a closed port gives SIO_NOT_OPEN and not
    // SIO_BAD_PARAM.
    if (!timeoutMs)
        return badParameter(port, QStringLiteral("No place for the write timeout"));
    *timeoutMs = static_cast<std::int32_t>(p->line->writeTimeout().count());
    return SIO_OK;
}

std::int32_t Sio::sio_SetWriteTimeouts(std::int32_t port, std::int32_t timeoutMs)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    // Zero is passed on to the line; just negative values are refused.
    if (timeoutMs < 0)
        return badParameter(port, QStringLiteral("Negative write timeout %1").arg(timeoutMs));
    p->line->setWriteTimeout(std::chrono::milliseconds(timeoutMs));
    return SIO_OK;
}

std::int32_t Sio::sio_write(std::int32_t port, const char *buf, std::int32_t len)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    if (len < 0 || (len > 0 && !buf))
        return badParameter(port, QStringLiteral("Bad write buffer"));
    // An empty write succeeds without reaching the line, and buf may be null for it.
    if (len == 0)
        return 0;
    if (!p->line->write(QByteArray(buf, len))) {
        const SioError error = p->line->error();
        // The line can go during the write itself. The lost handler has then recorded the cause,
        // which must not be overwritten by the write's error.
        if (p->lost)
            return SIO_PORT_LOST;
        recordError(port, error.kind == SioErrorKind::None ? SioErrorKind::Other : error.kind,
                    error.text);
        return SIO_WRITE_FAILED;
    }
    // The count says that the line accepted the bytes, not that they have been sent.
    return len;
}

std::int32_t Sio::sio_read(std::int32_t port, char *buf, std::int32_t len)
{
    // Uses findPort instead of usablePort on purpose: a lost port still hands out what it received
    // before. Once the line gives -1, the result becomes SIO_PORT_LOST. A result of 0 means that
    // nothing is waiting.
    Port *p = findPort(port);
    if (!p)
        return SIO_NOT_OPEN;
    if (len < 0 || (len > 0 && !buf))
        return badParameter(port, QStringLiteral("Bad read buffer"));
    const std::int64_t n = p->line->read(buf, len);
    if (n < 0)
        return p->lost ? SIO_PORT_LOST : SIO_NOT_OPEN;
    return static_cast<std::int32_t>(n);
}

SioError Sio::sio_lastError(std::int32_t port) const
{
    const auto it = m_errors.find(port);
    return it == m_errors.end() ? SioError{} : it->second;
}

std::int32_t Sio::sio_rs485(std::int32_t port)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    // A refusal from an earlier call must not outlive a request that now succeeds or is no longer
    // configured.
    m_notices.erase(port);
    const Rs485Settings rs485 = m_ports.options(port).rs485;
    // The order matters: the driver is asked last, and just for a device with the setting enabled.
    // A network line skips the request and counts as success.
    if (!rs485.enabled || p->network || p->line->setRs485(rs485Request(rs485)))
        return SIO_OK;
    // The port works on as it always did; the user hears of it.
    const QString reason = p->line->error().text;
    // The refusal goes to m_notices and not to m_errors, so sio_openNotice gives it while
    // sio_lastError stays as it was.
    m_notices[port] =
        rs485RefusedText(port, m_ports.openPath(port),
                         reason.isEmpty() ? QStringLiteral("not a serial device") : reason);
    return SIO_SETTING_FAILED;
}

std::vector<UnmatchedFrame> Sio::sio_takeUnmatched(std::int32_t port)
{
    // A lost port still gives up the frames it set aside; a closed one gives an empty list.
    Port *p = findPort(port);
    return p ? p->line->takeUnmatched() : std::vector<UnmatchedFrame>{};
}

QByteArray Sio::sio_wireForm(std::int32_t port, const QByteArray &frame, bool sent) const
{
    const Port *p = findPort(port);
    return p ? p->line->wireForm(frame, sent) : frame;
}

QString Sio::sio_openNotice(std::int32_t port) const
{
    // An empty text means there is nothing to tell.
    const auto it = m_notices.find(port);
    return it == m_notices.end() ? QString() : it->second;
}
