/*
 * Puts awkward file system conditions in a test's way: a process-wide cap on file growth that
 * lasts as long as its object, and device, FIFO and socket nodes at a given path. The make
 * functions return false on failure, an existing path included. Their modes still pass through the
 * umask, so 0666 under 022 becomes 0644.
 */
#include "filefixtures.h"

#include <QFile>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace testfiles
{

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0)
        return;
    // Ignored before the limit drops, so that no write meets the new limit while the signal still
    // has its old action.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = m_old;
    // Only the soft limit moves, so putting it back needs no privilege; a value above the hard
    // limit makes setrlimit fail and active() false.
    limited.rlim_cur = bytes;
    m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_active)
        ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}

bool makeCharDevice(const QString &path, unsigned major, unsigned minor)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

bool makeBlockDevice(const QString &path, unsigned major, unsigned minor)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFBLK | 0600, makedev(major, minor)) == 0;
}

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
}

bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // One byte must remain for the terminating zero: with Linux's 108-byte sun_path, 107 bytes fit
    // and 108 are refused.
    if (name.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

bool isCharDevice(const QString &path)
{
    struct stat st {
    };
    // lstat does not follow links, so a symlink to a character device gives false.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace testfiles
