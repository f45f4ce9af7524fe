#include "base/readfile.h"

#include "base/savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace base
{

namespace
{

QString tooLarge(qint64 size, qint64 limit)
{
    return QCoreApplication::translate("base", "文件太大（%1 字节，最多 %2 字节）")
        .arg(size)
        .arg(limit);
}

} // namespace

ReadResult readSmallFile(const QString &path, qint64 limit)
{
    // A device is never opened: opening a serial port alone can switch its modem lines.
    const TargetKind kind = targetKind(path);
    if (kind != TargetKind::Regular && kind != TargetKind::Missing)
        return {std::nullopt, refusalReason(kind)};

    QFile file;
#ifdef Q_OS_UNIX
    // Checked again on what was opened: the path may have been replaced in between.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, qt_error_string(errno)};
    struct stat st {
    };
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return {std::nullopt, qt_error_string(error)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, refusalReason(TargetKind::Other)};
    }
    if (st.st_size > limit) {
        ::close(fd);
        return {std::nullopt, tooLarge(st.st_size, limit)};
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {std::nullopt, file.errorString()};
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    if (file.size() > limit)
        return {std::nullopt, tooLarge(file.size(), limit)};
#endif
    // A file that grows while it is read stops at the limit all the same.
    const QByteArray contents = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    if (contents.size() > limit)
        return {std::nullopt, tooLarge(contents.size(), limit)};
    return {contents, {}};
}

} // namespace base
