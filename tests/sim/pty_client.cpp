/*
 * Holds one non-blocking descriptor on a pseudo-terminal and a buffer of received bytes: pull()
 * drains the descriptor into the buffer, take() also empties it, and close() drops both.
 */
#include "pty_client.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

bool PtyClient::open(const QString &path, const sim::LineSettings &line)
{
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    return configure(line);
}

bool PtyClient::configure(const sim::LineSettings &line)
{
    return m_fd >= 0 && sim::setRawLine(m_fd, line);
}

bool PtyClient::send(const QByteArray &bytes)
{
    // A non-blocking write may accept only part of the bytes; that returns false too, although the
    // part is already on its way.
    return m_fd >= 0 && ::write(m_fd, bytes.constData(), bytes.size()) == bytes.size();
}

const QByteArray &PtyClient::pull()
{
    char buffer[512];
    ssize_t n = 0;
    while (m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0)
        m_in.append(buffer, n);
    return m_in;
}

QByteArray PtyClient::take()
{
    pull();
    return std::exchange(m_in, {});
}

bool PtyClient::hungUp() const
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

void PtyClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_in.clear();
}
