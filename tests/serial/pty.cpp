/*
 * Creates a pseudo-terminal and lets a test write, read and inspect the line from its master end.
 * The constructor sets m_master only after each step has worked, so a negative m_master marks both
 * a failed set-up and a closed master. The master is non-blocking, and both transfer loops keep
 * their own deadline.
 */
#include "pty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// The kernel's termios2 (with the speeds in bit/s) clashes with the C library's <termios.h>,
// so this file includes only the former.
#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

Pty::Pty()
{
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0)
        return;
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        ::close(fd);
        return;
    }
    const char *name = ::ptsname(fd);
    if (!name) {
        ::close(fd);
        return;
    }
    m_slave = QString::fromLocal8Bit(name);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_master = fd;
}

Pty::~Pty()
{
    closeMaster();
}

void Pty::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // The reset lets the destructor run after an explicit close without closing a descriptor
    // number that may have been reused.
    m_master = -1;
}

bool Pty::writeAll(const QByteArray &bytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // EAGAIN (terminal full) and EINTR (a signal) are tried again until the deadline; other
        // errors end the write.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        // Full: let the reader on the slave side take some.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

QByteArray Pty::read(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray got;
    while (got.size() < count && !deadline.hasExpired()) {
        // The wait is the time left, but at least 1 ms, so a nearly spent deadline does not make
        // the loop spin.
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        // One read takes whatever is there up to 4096 bytes, so the result can be longer than
        // count.
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return got;
}

Pty::Line Pty::line() const
{
    Line line;
    struct termios2 t {
    };
    // On the master these calls reach the slave's settings.
    if (m_master < 0 || ::ioctl(m_master, TCGETS2, &t) != 0)
        return line;
    line.valid = true;
    line.outputSpeed = t.c_ospeed;
    line.inputSpeed = t.c_ispeed;
    line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    line.parity = (t.c_cflag & PARENB) != 0;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    return line;
}
