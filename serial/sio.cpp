#include "serial/sio.h"

#include "serial/global.h"
#include "serial/portmap.h"
#include "serial/rs485.h"
#include "serial/settingsstore.h"
#include "serial/tcpline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace
{

struct Port {
    std::unique_ptr<QSerialPort> serial;
    // A network serial server instead of a device: line settings are kept, not applied.
    std::unique_ptr<TcpLine> tcp;
    std::int32_t tcpRate = 9600;
    QString path;
    bool pty = false;
    std::int32_t writeTimeoutMs = kSioDefaultWriteTimeoutMs;
    std::int32_t lastWriteTimeoutMs = -1;
    // Set on the first read or resource error; the QSerialPort is closed right after, keeping
    // what it had received in `pending`.
    bool lost = false;
    QByteArray pending;
    std::function<void()> activity;
};

std::map<std::int32_t, std::unique_ptr<Port>> &openPorts()
{
    static std::map<std::int32_t, std::unique_ptr<Port>> ports;
    return ports;
}

std::map<std::int32_t, QString> &openNotices()
{
    static std::map<std::int32_t, QString> notices;
    return notices;
}

std::map<std::int32_t, SioError> &lastErrors()
{
    static std::map<std::int32_t, SioError> errors;
    return errors;
}

void recordError(std::int32_t port, SioErrorKind kind, const QString &text)
{
    lastErrors()[port] = SioError{kind, text};
}

Port *findPort(std::int32_t port)
{
    auto &ports = openPorts();
    const auto it = ports.find(port);
    return it == ports.end() ? nullptr : it->second.get();
}

// Ports still open when the application object goes: close them while Qt can still tidy up
// their notifiers.
void closeAllPorts()
{
    openPorts().clear();
}

bool isPseudoTerminal(const QString &path)
{
#ifdef Q_OS_UNIX
    if (path.startsWith(QLatin1String("/dev/pts/")))
        return true;
#ifdef Q_OS_LINUX
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Unix98 pseudo-terminal slaves.
    const unsigned int majorNumber = major(st.st_rdev);
    return majorNumber >= 136 && majorNumber <= 143;
#else
    return false;
#endif
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool isSystemReason(const QString &text, int errorNumber)
{
    return text == qt_error_string(errorNumber);
}

// The error enum cannot tell a held lock from a missing right (both are PermissionError), the
// reason text can.
SioErrorKind classifyOpenFailure(const QString &reason)
{
    const QString lockText =
        QCoreApplication::translate("QSerialPort", "Permission error while locking the device");
    if (reason == lockText || reason.contains(QLatin1String("locking"), Qt::CaseInsensitive) ||
        isSystemReason(reason, EBUSY))
        return SioErrorKind::Busy;
    if (isSystemReason(reason, EACCES) || isSystemReason(reason, EPERM))
        return SioErrorKind::PermissionDenied;
    if (isSystemReason(reason, ENOENT) || isSystemReason(reason, ENXIO) ||
        isSystemReason(reason, ENODEV))
        return SioErrorKind::NotFound;
    if (isSystemReason(reason, ENOTTY))
        return SioErrorKind::NotSerial;
    return SioErrorKind::Other;
}

// What a read or resource error of an open port means. Qt reports a read that found nothing
// (another program on the device took the bytes first) like a failure, and after a hang-up it
// quotes whatever the system said last: only the device itself tells a loss apart.
SioErrorKind judgeReadFault(const Port &p, const QString &reason)
{
#ifdef Q_OS_UNIX
    if (!QFileInfo::exists(p.path))
        return SioErrorKind::Vanished;
    pollfd fd{static_cast<int>(p.serial->handle()), POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return SioErrorKind::HungUp;
    if (isSystemReason(reason, EAGAIN) || isSystemReason(reason, EINTR))
        return SioErrorKind::None;
#else
    Q_UNUSED(p);
    Q_UNUSED(reason);
#endif
    return SioErrorKind::Lost;
}

// Qt stops watching the device after such an error and has no call to resume: its read
// notifier is a child of the port.
void resumeReading(Port &p)
{
    p.serial->clearError();
    if (!p.serial->isOpen())
        return;
    for (QSocketNotifier *notifier : p.serial->findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(true);
    }
}

void finishLoss(Port &p)
{
    if (p.serial && p.serial->isOpen()) {
        p.pending += p.serial->readAll();
        p.serial->close();
    }
}

// A pseudo-terminal has no modem lines and carries only 8 data bits without parity: the
// system refuses those settings there, which is no reason to fail an open.
bool settingApplied(std::int32_t port, Port &p, bool ok, const char *what, int ptyRefusal)
{
    if (ok)
        return true;
    const QString reason = p.serial->errorString();
    p.serial->clearError();
    if (p.pty && ptyRefusal != 0 && isSystemReason(reason, ptyRefusal))
        return true;
    recordError(port, SioErrorKind::SettingRefused,
                QStringLiteral("%1 (%2)").arg(reason, QLatin1String(what)));
    return false;
}

// Common entry check of the calls that need an open port.
Port *usablePort(std::int32_t port, std::int32_t &failure)
{
    Port *p = findPort(port);
    if (!p) {
        failure = SIO_NOT_OPEN;
        return nullptr;
    }
    if (p->tcp && p->tcp->lost() && !p->lost) {
        p->lost = true;
        recordError(port, SioErrorKind::Lost, p->tcp->reason());
    }
    if (p->lost) {
        finishLoss(*p);
        failure = SIO_PORT_LOST;
        return nullptr;
    }
    failure = SIO_OK;
    return p;
}

std::int32_t badParameter(std::int32_t port, const QString &text)
{
    recordError(port, SioErrorKind::BadParameter, text);
    return SIO_BAD_PARAM;
}

void registerCleanup()
{
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        qAddPostRoutine(closeAllPorts);
        cleanupRegistered = true;
    }
}

std::int32_t openNetworkPort(std::int32_t port, const QString &path)
{
    QString problem;
    const std::optional<TcpAddress> address = parseTcpAddress(path, &problem);
    if (!address) {
        recordError(port, SioErrorKind::BadParameter, QStringLiteral("%1: %2").arg(path, problem));
        return SIO_OPEN_FAILED;
    }
    auto entry = std::make_unique<Port>();
    entry->tcp = std::make_unique<TcpLine>(PortMap::instance().hostLookup());
    // Another open of the same number while this one connects finds it taken.
    Port *p = entry.get();
    openPorts()[port] = std::move(entry);
    const bool connected = p->tcp->open(*address);
    if (findPort(port) != p)
        return SIO_OPEN_FAILED; // closed from a timer while it connected
    if (!connected) {
        recordError(port, SioErrorKind::Network, p->tcp->failureText());
        openPorts().erase(port);
        return SIO_OPEN_FAILED;
    }
    p->tcp->setActivityHandler([p, port] {
        if (p->tcp->lost() && !p->lost) {
            p->lost = true;
            recordError(port, SioErrorKind::Lost, p->tcp->reason());
        }
        if (p->activity)
            p->activity();
    });
    registerCleanup();
    lastErrors().erase(port);
    return SIO_OK;
}

} // namespace

std::int32_t sio_open(std::int32_t port)
{
    if (findPort(port)) {
        recordError(port, SioErrorKind::AlreadyOpen,
                    QStringLiteral("COM%1 is already open").arg(port));
        return SIO_ALREADY_OPEN;
    }
    const QString path = PortMap::instance().openPath(port);
    if (path.isEmpty()) {
        recordError(port, SioErrorKind::NotMapped, QStringLiteral("No device for COM%1").arg(port));
        return SIO_OPEN_FAILED;
    }

    if (isTcpEntry(path))
        return openNetworkPort(port, path);

#ifdef Q_OS_UNIX
    // Qt takes the device's lock before it opens the device: a name that leads nowhere would
    // be reported as busy while another program tries the same name.
    if (!QFileInfo::exists(path)) {
        recordError(port, SioErrorKind::NotFound, qt_error_string(ENOENT));
        return SIO_OPEN_FAILED;
    }
#endif
    auto entry = std::make_unique<Port>();
    entry->serial = std::make_unique<QSerialPort>();
    QSerialPort &serial = *entry->serial;
    serial.setPortName(path);
    serial.setBaudRate(9600);
    serial.setDataBits(QSerialPort::Data8);
    serial.setParity(QSerialPort::NoParity);
    serial.setStopBits(QSerialPort::OneStop);
    serial.setFlowControl(QSerialPort::NoFlowControl);
    if (!serial.open(QIODevice::ReadWrite)) {
        const QString reason = serial.errorString();
        recordError(port, classifyOpenFailure(reason), reason);
        return SIO_OPEN_FAILED;
    }
    entry->pty = isPseudoTerminal(path);
    entry->path = path;

    // After a hangup the device stays readable and every read fails: without closing it the
    // error repeats as fast as the event loop turns. The close itself is queued so that it does
    // not pull the port from under the read that is reporting the error.
    Port *p = entry.get();
    QObject::connect(
        &serial, &QSerialPort::errorOccurred, &serial,
        [p, port](QSerialPort::SerialPortError error) {
            if (p->lost || (error != QSerialPort::ReadError && error != QSerialPort::ResourceError))
                return;
            const QString reason = p->serial->errorString();
            const SioErrorKind fault = judgeReadFault(*p, reason);
            if (fault == SioErrorKind::None) {
                QMetaObject::invokeMethod(
                    p->serial.get(), [p] { resumeReading(*p); }, Qt::QueuedConnection);
                return;
            }
            p->lost = true;
            // A hang-up or a vanished device is the whole story; the system's last word is not.
            recordError(port, fault, fault == SioErrorKind::Lost ? reason : QString());
            QMetaObject::invokeMethod(
                p->serial.get(),
                [p] {
                    finishLoss(*p);
                    if (p->activity)
                        p->activity();
                },
                Qt::QueuedConnection);
        });
    QObject::connect(&serial, &QSerialPort::readyRead, &serial, [p] {
        if (p->activity)
            p->activity();
    });

    registerCleanup();
    openPorts()[port] = std::move(entry);
    lastErrors().erase(port);
    openNotices().erase(port);

    // The driver switches the RS-485 transmitter itself where it can; elsewhere the port works
    // as it always did, and the user hears of it.
    const Rs485Settings rs485 = readPortOptions(*openAppSettings(), port).rs485;
    QString reason;
    if (rs485.enabled &&
        !applyRs485(static_cast<int>(serial.handle()), rs485Request(rs485), &reason))
        openNotices()[port] = rs485RefusedText(port, path, reason);
    return SIO_OK;
}

void sio_setActivityHandler(std::int32_t port, std::function<void()> handler)
{
    if (Port *p = findPort(port))
        p->activity = std::move(handler);
}

std::int32_t sio_close(std::int32_t port)
{
    auto &ports = openPorts();
    const auto it = ports.find(port);
    if (it == ports.end())
        return SIO_NOT_OPEN;
    if (it->second->serial && it->second->serial->isOpen())
        it->second->serial->close();
    ports.erase(it);
    return SIO_OK;
}

std::int32_t sio_ioctl(std::int32_t port, std::int32_t baud, std::int32_t mode)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;

    const std::int32_t rate = Global::BaudRateOfCode(baud);
    if (rate <= 0)
        return badParameter(port, QStringLiteral("Unknown baud code %1").arg(baud));
    if (mode & ~0x3F)
        return badParameter(port, QStringLiteral("Unknown line mode %1").arg(mode));

    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (mode & 0x38) {
    case kSioParityNone:
        parity = QSerialPort::NoParity;
        break;
    case kSioParityOdd:
        parity = QSerialPort::OddParity;
        break;
    case kSioParityEven:
        parity = QSerialPort::EvenParity;
        break;
    case kSioParityMark:
        parity = QSerialPort::MarkParity;
        break;
    case kSioParitySpace:
        parity = QSerialPort::SpaceParity;
        break;
    default:
        return badParameter(port, QStringLiteral("Unknown parity in line mode %1").arg(mode));
    }
    const auto dataBits = static_cast<QSerialPort::DataBits>(5 + (mode & 0x03));
    const auto stopBits = (mode & kSioStop2) ? QSerialPort::TwoStop : QSerialPort::OneStop;
    if (p->tcp) {
        // The server's own settings decide the line; the rate is kept for the timings.
        p->tcpRate = rate;
        return SIO_OK;
    }

    QSerialPort &serial = *p->serial;
    return settingApplied(port, *p, serial.setBaudRate(rate), "line speed", 0) &&
                   settingApplied(port, *p, serial.setDataBits(dataBits), "data bits", EINVAL) &&
                   settingApplied(port, *p, serial.setParity(parity), "parity", EINVAL) &&
                   settingApplied(port, *p, serial.setStopBits(stopBits), "stop bits", 0)
               ? SIO_OK
               : SIO_SETTING_FAILED;
}

std::int32_t sio_flowctrl(std::int32_t port, std::int32_t mode)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;

    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mode == 0)
        flow = QSerialPort::NoFlowControl;
    else if (mode == kSioFlowHardware)
        flow = QSerialPort::HardwareControl;
    else if (mode == kSioFlowSoftware)
        flow = QSerialPort::SoftwareControl;
    else
        return badParameter(port, QStringLiteral("Unsupported flow control %1").arg(mode));
    if (p->tcp)
        return SIO_OK;
    return settingApplied(port, *p, p->serial->setFlowControl(flow), "flow control", 0)
               ? SIO_OK
               : SIO_SETTING_FAILED;
}

std::int32_t sio_DTR(std::int32_t port, std::int32_t state)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    if (p->tcp)
        return SIO_OK;
    return settingApplied(port, *p, p->serial->setDataTerminalReady(state != 0), "DTR", ENOTTY)
               ? SIO_OK
               : SIO_SETTING_FAILED;
}

std::int32_t sio_RTS(std::int32_t port, std::int32_t state)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    if (p->tcp)
        return SIO_OK;
    return settingApplied(port, *p, p->serial->setRequestToSend(state != 0), "RTS", ENOTTY)
               ? SIO_OK
               : SIO_SETTING_FAILED;
}

std::int32_t sio_getbaud(std::int32_t port)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    return p->tcp ? p->tcpRate : p->serial->baudRate();
}

std::int32_t sio_GetWriteTimeouts(std::int32_t port, std::int32_t *timeoutMs)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    if (!timeoutMs)
        return badParameter(port, QStringLiteral("No place for the write timeout"));
    *timeoutMs = p->writeTimeoutMs;
    return SIO_OK;
}

std::int32_t sio_SetWriteTimeouts(std::int32_t port, std::int32_t timeoutMs)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    if (timeoutMs < 0)
        return badParameter(port, QStringLiteral("Negative write timeout %1").arg(timeoutMs));
    p->writeTimeoutMs = timeoutMs;
    return SIO_OK;
}

std::int32_t sio_write(std::int32_t port, const char *buf, std::int32_t len)
{
    std::int32_t failure = SIO_OK;
    Port *p = usablePort(port, failure);
    if (!p)
        return failure;
    if (len < 0 || (len > 0 && !buf))
        return badParameter(port, QStringLiteral("Bad write buffer"));
    p->lastWriteTimeoutMs = p->writeTimeoutMs;
    if (len == 0)
        return 0;
    if (p->tcp) {
        const qint64 sent = p->tcp->write(buf, len, std::chrono::milliseconds(p->writeTimeoutMs));
        if (sent < 0) {
            p->lost = p->tcp->lost();
            recordError(port, p->lost ? SioErrorKind::Lost : SioErrorKind::Other, p->tcp->reason());
            return p->lost ? SIO_PORT_LOST : SIO_WRITE_FAILED;
        }
        return static_cast<std::int32_t>(sent);
    }

    QSerialPort &serial = *p->serial;
    if (serial.write(buf, len) != len) {
        const QString reason = serial.errorString();
        serial.clearError();
        serial.clear(QSerialPort::Output);
        recordError(port, SioErrorKind::Other, reason);
        return SIO_WRITE_FAILED;
    }
    // Qt hands bytes to the system only from its event loop or a wait.
    const QDeadlineTimer deadline(p->writeTimeoutMs);
    while (serial.bytesToWrite() > 0 && !p->lost) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !serial.waitForBytesWritten(static_cast<int>(left)))
            break;
    }
    if (p->lost) {
        finishLoss(*p);
        return SIO_PORT_LOST;
    }
    const qint64 unsent = serial.bytesToWrite();
    if (unsent > 0) {
        serial.clearError();
        serial.clear(QSerialPort::Output);
        recordError(port, SioErrorKind::WriteTimeout,
                    QStringLiteral("%1 of %2 bytes not sent within %3 ms")
                        .arg(unsent)
                        .arg(len)
                        .arg(p->writeTimeoutMs));
    }
    return static_cast<std::int32_t>(len - unsent);
}

std::int32_t sio_read(std::int32_t port, char *buf, std::int32_t len)
{
    Port *p = findPort(port);
    if (!p)
        return SIO_NOT_OPEN;
    if (len < 0 || (len > 0 && !buf))
        return badParameter(port, QStringLiteral("Bad read buffer"));
    if (p->tcp) {
        const qint64 n = p->tcp->read(buf, len);
        if (n >= 0)
            return static_cast<std::int32_t>(n);
        p->lost = true;
        return SIO_PORT_LOST;
    }
    if (p->lost) {
        finishLoss(*p);
        if (p->pending.isEmpty())
            return SIO_PORT_LOST;
        const qsizetype n = std::min<qsizetype>(len, p->pending.size());
        std::memcpy(buf, p->pending.constData(), static_cast<size_t>(n));
        p->pending.remove(0, n);
        return static_cast<std::int32_t>(n);
    }
    const qint64 n = p->serial->read(buf, len);
    return n < 0 ? SIO_NOT_OPEN : static_cast<std::int32_t>(n);
}

SioError sio_lastError(std::int32_t port)
{
    const auto &errors = lastErrors();
    const auto it = errors.find(port);
    return it == errors.end() ? SioError{} : it->second;
}

std::int32_t sio_lastWriteTimeout(std::int32_t port)
{
    const Port *p = findPort(port);
    return p ? p->lastWriteTimeoutMs : -1;
}

bool sio_isOpen(std::int32_t port)
{
    return findPort(port) != nullptr;
}

QString sio_openNotice(std::int32_t port)
{
    const auto it = openNotices().find(port);
    return it == openNotices().end() ? QString() : it->second;
}
