#include "serial/serialbackend.h"

#include "serial/lockfile.h"
#include "serial/rs485.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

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

#ifdef Q_OS_LINUX
// Device majors of the Unix98 pseudo-terminal slaves.
constexpr unsigned int kPtySlaveMajorFirst = 136;
constexpr unsigned int kPtySlaveMajorLast = 143;
#endif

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
    const unsigned int majorNumber = major(st.st_rdev);
    return majorNumber >= kPtySlaveMajorFirst && majorNumber <= kPtySlaveMajorLast;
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

QSerialPort::Parity qtParity(LineParity parity)
{
    switch (parity) {
    case LineParity::Odd:
        return QSerialPort::OddParity;
    case LineParity::Even:
        return QSerialPort::EvenParity;
    case LineParity::Mark:
        return QSerialPort::MarkParity;
    case LineParity::Space:
        return QSerialPort::SpaceParity;
    case LineParity::None:
        break;
    }
    return QSerialPort::NoParity;
}

class DeviceBackend final : public SerialBackend
{
public:
    ~DeviceBackend() override { close(); }

    bool open(const QString &path) override
    {
        close();
#ifdef Q_OS_UNIX
        // Qt takes the device's lock before it opens the device: a name that leads nowhere
        // would be reported as busy while another program tries the same name.
        if (!QFileInfo::exists(path)) {
            m_error = {SioErrorKind::NotFound, qt_error_string(ENOENT)};
            return false;
        }
#endif
        m_serial = std::make_unique<QSerialPort>();
        QSerialPort &serial = *m_serial;
        serial.setPortName(path);
        serial.setBaudRate(9600);
        serial.setDataBits(QSerialPort::Data8);
        serial.setParity(QSerialPort::NoParity);
        serial.setStopBits(QSerialPort::OneStop);
        serial.setFlowControl(QSerialPort::NoFlowControl);
        if (!serial.open(QIODevice::ReadWrite)) {
            const QString reason = serial.errorString();
            m_error = {classifyOpenFailure(reason), reason};
            // A held lock's owner and process say more than the system's words for it.
            if (m_error.kind == SioErrorKind::Busy)
                if (const QString lock = describeDeviceLock(path); !lock.isEmpty())
                    m_error.text = lock;
            m_serial.reset();
            return false;
        }
        serial.setReadBufferSize(kLineReadBuffer);
        // What waits in the device was sent to whoever had it before (a reply to a program that
        // has gone) or is still to leave from them: it belongs to nobody here.
        serial.clear(QSerialPort::AllDirections);
        m_pty = isPseudoTerminal(path);
        m_path = path;
        m_lost = false;
        m_pending.clear();
        m_error = {};

        // After a hangup the device stays readable and every read fails: without closing it the
        // error repeats as fast as the event loop turns. The close itself is queued so that it
        // does not pull the port from under the read that is reporting the error.
        QObject::connect(
            &serial, &QSerialPort::errorOccurred, &serial,
            [this](QSerialPort::SerialPortError error) {
                if (m_lost ||
                    (error != QSerialPort::ReadError && error != QSerialPort::ResourceError))
                    return;
                const QString reason = m_serial->errorString();
                const SioErrorKind fault = judgeReadFault(reason);
                if (fault == SioErrorKind::None) {
                    QMetaObject::invokeMethod(
                        m_serial.get(), [this] { resumeReading(); }, Qt::QueuedConnection);
                    return;
                }
                m_lost = true;
                // A hang-up or a vanished device is the whole story; the system's
                // last word is not.
                m_error = {fault, fault == SioErrorKind::Lost ? reason : QString()};
                if (m_handlers.lost)
                    m_handlers.lost(m_error);
                QMetaObject::invokeMethod(
                    m_serial.get(),
                    [this] {
                        finishLoss();
                        if (m_handlers.readable)
                            m_handlers.readable();
                    },
                    Qt::QueuedConnection);
            });
        QObject::connect(&serial, &QSerialPort::readyRead, &serial, [this] {
            if (m_handlers.readable)
                m_handlers.readable();
        });
        return true;
    }

    void close() override
    {
        if (m_serial && m_serial->isOpen())
            m_serial->close();
        m_serial.reset();
    }

    bool configure(const LineSettings &s) override
    {
        if (!usable())
            return false;
        QSerialPort &serial = *m_serial;
        return applied(serial.setBaudRate(s.rate), "line speed", 0) &&
               applied(serial.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)),
                       "data bits", EINVAL) &&
               applied(serial.setParity(qtParity(s.parity)), "parity", EINVAL) &&
               applied(serial.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop
                                                          : QSerialPort::OneStop),
                       "stop bits", 0);
    }

    bool setFlowControl(LineFlow flow) override
    {
        if (!usable())
            return false;
        const QSerialPort::FlowControl qtFlow =
            flow == LineFlow::Hardware   ? QSerialPort::HardwareControl
            : flow == LineFlow::Software ? QSerialPort::SoftwareControl
                                         : QSerialPort::NoFlowControl;
        return applied(m_serial->setFlowControl(qtFlow), "flow control", 0);
    }

    bool setModemLine(ModemLine line, bool raised) override
    {
        if (!usable())
            return false;
        if (line == ModemLine::Dtr)
            return applied(m_serial->setDataTerminalReady(raised), "DTR", ENOTTY);
        return applied(m_serial->setRequestToSend(raised), "RTS", ENOTTY);
    }

    std::int32_t rate() const override
    {
        return m_serial ? m_serial->baudRate() : -1;
    }

    bool write(const QByteArray &bytes) override
    {
        if (!usable())
            return false;
        QSerialPort &serial = *m_serial;
        if (serial.write(bytes) != bytes.size()) {
            const QString reason = serial.errorString();
            serial.clearError();
            serial.clear(QSerialPort::Output);
            m_error = {SioErrorKind::Other, reason};
            return false;
        }
        // The system takes what its buffer holds at once; only a line that does not drain
        // leaves bytes behind, and those go when the event loop runs or are dropped in time.
        serial.flush();
        const quint64 write = ++m_writes;
        if (serial.bytesToWrite() > 0) {
            const qint64 total = bytes.size();
            QTimer::singleShot(m_writeTimeout, &serial,
                               [this, write, total, ms = m_writeTimeout.count()] {
                                   // A later write has its own time.
                                   const qint64 unsent = m_serial->bytesToWrite();
                                   if (write != m_writes || unsent <= 0)
                                       return;
                                   m_serial->clearError();
                                   m_serial->clear(QSerialPort::Output);
                                   m_error = {SioErrorKind::WriteTimeout,
                                              QStringLiteral("%1 of %2 bytes not sent within %3 ms")
                                                  .arg(unsent)
                                                  .arg(total)
                                                  .arg(ms)};
                               });
        }
        return true;
    }

    std::int64_t read(char *buf, std::int64_t len) override
    {
        if (!m_serial)
            return -1;
        if (m_lost) {
            finishLoss();
            if (m_pending.isEmpty())
                return -1;
            const qsizetype n = std::min<qsizetype>(len, m_pending.size());
            std::memcpy(buf, m_pending.constData(), static_cast<size_t>(n));
            m_pending.remove(0, n);
            return n;
        }
        return m_serial->read(buf, len);
    }

    SioError error() const override
    {
        return m_error;
    }

    bool setRs485(const Rs485Request &request) override
    {
        if (!usable())
            return false;
        QString reason;
        if (applyRs485(static_cast<int>(m_serial->handle()), request, &reason))
            return true;
        m_error = {SioErrorKind::SettingRefused, reason};
        return false;
    }

private:
    // What a read or resource error of an open port means. Qt reports a read that found
    // nothing (another program on the device took the bytes first) like a failure, and after a
    // hang-up it quotes whatever the system said last: only the device itself tells a loss
    // apart.
    SioErrorKind judgeReadFault(const QString &reason) const
    {
#ifdef Q_OS_UNIX
        if (!QFileInfo::exists(m_path))
            return SioErrorKind::Vanished;
        pollfd fd{static_cast<int>(m_serial->handle()), POLLIN, 0};
        if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return SioErrorKind::HungUp;
        if (isSystemReason(reason, EAGAIN) || isSystemReason(reason, EINTR))
            return SioErrorKind::None;
#else
        Q_UNUSED(reason);
#endif
        return SioErrorKind::Lost;
    }

    // Qt stops watching the device after such an error and has no call to resume: its read
    // notifier is a child of the port.
    void resumeReading()
    {
        m_serial->clearError();
        if (!m_serial->isOpen())
            return;
        for (QSocketNotifier *notifier : m_serial->findChildren<QSocketNotifier *>()) {
            if (notifier->type() == QSocketNotifier::Read)
                notifier->setEnabled(true);
        }
    }

    bool usable()
    {
        if (!m_serial)
            return false;
        if (m_lost) {
            finishLoss();
            return false;
        }
        return true;
    }

    void finishLoss()
    {
        if (m_serial && m_serial->isOpen()) {
            // Qt's buffer is bounded, so is what is kept of it.
            m_pending += m_serial->read(kLineReadBuffer - m_pending.size());
            m_serial->close();
        }
    }

    // A pseudo-terminal has no modem lines and carries only 8 data bits without parity: the
    // system refuses those settings there, which is no reason to fail an open.
    bool applied(bool ok, const char *what, int ptyRefusal)
    {
        if (ok)
            return true;
        const QString reason = m_serial->errorString();
        m_serial->clearError();
        if (m_pty && ptyRefusal != 0 && isSystemReason(reason, ptyRefusal))
            return true;
        m_error = {SioErrorKind::SettingRefused,
                   QStringLiteral("%1 (%2)").arg(reason, QLatin1String(what))};
        return false;
    }

    std::unique_ptr<QSerialPort> m_serial;
    QString m_path;
    bool m_pty = false;
    // Set on the first read or resource error; the QSerialPort is closed right after, keeping
    // what it had received in m_pending.
    bool m_lost = false;
    QByteArray m_pending;
    SioError m_error;
    quint64 m_writes = 0;
};

} // namespace

bool SerialBackend::setRs485(const Rs485Request &)
{
    return false;
}

std::unique_ptr<SerialBackend> makeDeviceBackend()
{
    return std::make_unique<DeviceBackend>();
}
