/*
 * Plays a Modbus module on the master end of a pseudo-terminal and paces its replies like a serial
 * line. Starting it opens the pair, links the client's path to the slave end and launches one
 * thread. That thread collects bytes, cuts whole requests out of them, gets each answer from the
 * simulator's register map and writes it byte by byte at computed times. The stamps of finished
 * exchanges pass to the caller through a vector guarded by a mutex. Stopping wakes the thread
 * through a pipe and joins it before any descriptor is closed.
 */
#include "bench/wirepeer.h"

#include "modbus/codec.h"
#include "sim/modbus_slave.h"
#include "sim/register_map.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace bench
{

std::int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Defined here so that the header needs no simulator includes. Once the thread runs, only that
// thread touches the map, so it has no lock.
struct WirePeer::Module {
    sim::RegisterMap map;
};

namespace
{

// The length of the request that starts `bytes`, 0 while it cannot be told yet, -1 for a
// function this peer does not know (its first byte is dropped).
int requestLength(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return 0;
    switch (std::uint8_t(bytes[1])) {
    case 0x03:
    case 0x04:
    case 0x06:
        // Station, function, two 16-bit fields and the CRC: 1 + 1 + 2 + 2 + 2 bytes.
        return 8;
    case 0x10:
        // Byte 6 holds the number of data bytes, so seven bytes must be in before the length is
        // known. Two registers give 9 + 4 = 13.
        return bytes.size() < 7 ? 0 : 9 + std::uint8_t(bytes[6]);
    default:
        return -1;
    }
}

} // namespace

WirePeer::WirePeer(int rate)
    : m_module(std::make_unique<Module>()), m_byteNs(10 * std::int64_t(1000000000) / rate)
{
}

WirePeer::~WirePeer()
{
    stop();
}

bool WirePeer::start(const QString &link, QString *why)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        *why =
            QStringLiteral("no pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const QString slavePath = QString::fromLocal8Bit(ptsname(m_master));
    m_slave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        *why = QStringLiteral("%1: %2").arg(slavePath, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Raw mode keeps the terminal layer from echoing or changing binary bytes; otherwise 0x03, a
    // function code here, would count as Ctrl-C.
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    // QFile::link does not replace an existing file, so a link left by an earlier run has to go
    // first.
    QFile::remove(link);
    if (!QFile::link(slavePath, link)) {
        *why = QStringLiteral("cannot link %1 to %2").arg(link, slavePath);
        return false;
    }
    if (pipe2(m_wake, O_CLOEXEC) != 0) {
        *why = QStringLiteral("no pipe");
        return false;
    }
    // The thread starts last, when the descriptors it polls are all in place.
    m_thread = std::thread([this] { serve(); });
    return true;
}

void WirePeer::stop()
{
    // A second call, or one after a failed start, finds no thread to join and closes only what is
    // still open.
    if (m_thread.joinable()) {
        const char stopByte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &stopByte, 1);
        m_thread.join();
    }
    for (int *fd : {&m_master, &m_slave, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::vector<WirePeer::Exchange> WirePeer::takeExchanges()
{
    std::lock_guard lock(m_mutex);
    std::vector<Exchange> out;
    out.swap(m_exchanges);
    return out;
}

void WirePeer::serve()
{
    QByteArray pending;
    std::int64_t firstByteNs = 0;
    char buf[512];
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // Stamped before the read, so that the read's own time does not delay the pace.
        const std::int64_t now = monotonicNs();
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            continue;
        if (pending.isEmpty())
            firstByteNs = now;
        pending.append(buf, n);
        answer(pending, firstByteNs);
    }
}

void WirePeer::answer(QByteArray &pending, std::int64_t firstByteNs)
{
    for (;;) {
        const int length = requestLength(pending);
        if (length < 0 || (length > 0 && pending.size() >= length &&
                           !codec::CheckCRC(pending.left(length), length))) {
            pending.remove(0, 1); // no request starts here
            continue;
        }
        if (length == 0 || pending.size() < length)
            return;
        const QByteArray request = pending.left(length);
        pending.remove(0, length);
        // The station byte and the CRC are cut off for the simulator: of 8 request bytes, 5 go in.
        QByteArray reply =
            request.left(1) + sim::serve(m_module->map, request.mid(1, length - 3)).reply;
        const std::uint16_t crc = codec::crc16(reply.constData(), reply.size());
        reply.append(char(crc & 0xFF));
        reply.append(char(crc >> 8));
        // The reply's first byte ends one byte time after the request's last has crossed.
        std::int64_t due = firstByteNs + length * m_byteNs;
        // At 9600 bit/s a byte takes 1.04 ms. After an 8-byte request the first reply byte is due
        // 9.4 ms after the request began, and the last of 7 at 15.6 ms. Due times are absolute, so
        // one late wake-up does not push back the following bytes.
        for (const char byte : std::as_const(reply)) {
            due += m_byteNs;
            const timespec at{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            while (::write(m_master, &byte, 1) < 0 && errno == EINTR) {
            }
        }
        const std::int64_t written = monotonicNs();
        std::lock_guard lock(m_mutex);
        m_exchanges.push_back({firstByteNs, written});
        if (!pending.isEmpty())
            firstByteNs = written; // already there: it began no later than this
    }
}

} // namespace bench
