/*
 * Saves a file through a caller's function and reports the first failure with its reason. saveFile
 * sorts the target by kind: a regular or missing path goes through QSaveFile, which replaces the
 * old file only at commit; on Unix a character device or FIFO can be written in place by
 * writeDirectly; other kinds are refused. Both ways put a WholeWrites between the caller's
 * function and the real file, and written() then turns what happened into the result.
 */
#include "base/savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

// The reason of last resort, for when a write stopped but the file names no error.
QString incomplete()
{
    return QCoreApplication::translate("base", "写入未完成");
}

// Everything it is given reaches the file, or the write fails with the system's reason.
class WholeWrites : public QIODevice
{
public:
    // Only a reference is kept: the target must already be open for writing and must outlive this
    // object.
    explicit WholeWrites(QFileDevice &target) : m_target(target)
    {
        // Unbuffered, so that a write reaches writeData at once and its failure is recorded before
        // written() looks for it.
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    const QString &failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // After one failed write nothing more is let through: a later piece that succeeded would
        // leave a gap in the contents, and a later failure would replace the first reason.
        if (!m_failure.isEmpty())
            return -1;
        if (writeAll(m_target, data, size))
            return size;
        // writeAll also gives up on a write of 0 bytes, which may set no error. The fallback keeps
        // m_failure from staying empty, since an empty one means success here and in written().
        m_failure =
            m_target.error() != QFileDevice::NoError ? m_target.errorString() : incomplete();
        setErrorString(m_failure);
        return -1;
    }

private:
    QFileDevice &m_target;
    QString m_failure;
};

// The writer's own verdict and every write it made: the first failure is the reason.
SaveResult written(bool wrote, const WholeWrites &out, const QFileDevice &file)
{
    // Asked first because it holds the earliest failure. It also catches a writer that ignored a
    // failed write and returned true.
    if (!out.failure().isEmpty())
        return {false, out.failure()};
    if (file.error() != QFileDevice::NoError)
        return {false, file.errorString()};
    // The writer can refuse on its own account, with no write having failed.
    if (!wrote)
        return {false, incomplete()};
    return {true, {}};
}

#ifdef Q_OS_UNIX
TargetKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return TargetKind::Regular;
    if (S_ISDIR(mode))
        return TargetKind::Directory;
    if (S_ISCHR(mode))
        return TargetKind::CharDevice;
    if (S_ISFIFO(mode))
        return TargetKind::Fifo;
    if (S_ISBLK(mode))
        return TargetKind::BlockDevice;
    if (S_ISSOCK(mode))
        return TargetKind::Socket;
    return TargetKind::Other;
}

// A character device or a FIFO as it is: renaming over it would replace the node.
SaveResult writeDirectly(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    // Without O_NONBLOCK a FIFO nobody reads would hold the program here for good.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Opened with O_NONBLOCK, a FIFO without a reader fails at once with ENXIO.
        if (errno == ENXIO)
            return {false, QCoreApplication::translate("base", "没有程序在读取这个管道")};
        return {false, qt_error_string(errno)};
    }
    struct stat st {
    };
    // Checked again on the open descriptor, as the path may name something else by now; a regular
    // file found here must not be overwritten in place.
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        return {false, refusalReason(TargetKind::Other)};
    }
    // O_NONBLOCK was needed for the open only. Left on, a full pipe would fail the write instead
    // of waiting for the reader.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    QFile out;
    // Once open, `out` owns the descriptor and closes it; if this fails, it is still ours to
    // close.
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {false, out.errorString()};
    }
    WholeWrites whole(out);
    const bool wrote = write(whole);
    return written(wrote, whole, out);
}
#endif

} // namespace

bool writeAll(QFileDevice &file, const char *data, qint64 size)
{
    // If the first write takes 60 of 100 bytes, the next one offers the 40 from data + 60. A size
    // of 0 succeeds without a write.
    for (qint64 done = 0; done < size;) {
        const qint64 written = file.write(data + done, size - done);
        // 0 counts as failure too, or the loop might never end.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

TargetKind targetKind(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {
    };
    // Any failure of stat() counts as Missing, not just an absent file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return TargetKind::Missing; // the write that follows tells why, when it matters
    return kindOf(st.st_mode);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return TargetKind::Missing;
    if (info.isDir())
        return TargetKind::Directory;
    return info.isFile() ? TargetKind::Regular : TargetKind::Other;
#endif
}

QString refusalReason(TargetKind kind)
{
    switch (kind) {
    case TargetKind::Directory:
        return QCoreApplication::translate("base", "这是一个文件夹，不是文件");
    case TargetKind::CharDevice:
        return QCoreApplication::translate("base", "这是一个字符设备，不是普通文件");
    case TargetKind::Fifo:
        return QCoreApplication::translate("base", "这是一个管道(FIFO)，不是普通文件");
    case TargetKind::BlockDevice:
        return QCoreApplication::translate("base", "这是一个块设备，不是普通文件");
    case TargetKind::Socket:
        return QCoreApplication::translate("base", "这是一个套接字，不是普通文件");
    // saveFile does not refuse these first two; they are listed to keep the switch complete and
    // share the general sentence.
    case TargetKind::Missing:
    case TargetKind::Regular:
    case TargetKind::Other:
        break;
    }
    return QCoreApplication::translate("base", "这不是普通文件");
}

SaveResult saveFile(const QString &path, const std::function<bool(QIODevice &)> &write,
                    SpecialTargets special, QIODevice::OpenMode extraMode)
{
    const TargetKind kind = targetKind(path);
    if (kind != TargetKind::Missing && kind != TargetKind::Regular) {
#ifdef Q_OS_UNIX
        if (special == SpecialTargets::WriteDirectly &&
            (kind == TargetKind::CharDevice || kind == TargetKind::Fifo))
            return writeDirectly(path, write);
#endif
        return {false, refusalReason(kind)};
    }

    QSaveFile file(path);
    // Unbuffered, so that each write meets the disk while its reason can still be told.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | extraMode))
        return {false, file.errorString()};
    WholeWrites whole(file);
    const bool wrote = write(whole);
    SaveResult result = written(wrote, whole, file);
    // The flush is checked as well: commit() after a failed flush still renames the short file
    // over the old one.
    if (result.ok && !file.flush())
        result = {false, file.errorString()};
    // Without commit() the old file stays as it was, and cancelWriting() makes sure that a commit
    // could no longer replace it.
    if (!result.ok) {
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {true, {}};
}

SaveResult saveFile(const QString &path, const QByteArray &contents, SpecialTargets special,
                    QIODevice::OpenMode extraMode)
{
    // Comparing the count makes both -1 and a short write a failure. Capturing by reference is
    // enough, as the function is called before saveFile returns.
    return saveFile(
        path, [&contents](QIODevice &out) { return out.write(contents) == contents.size(); },
        special, extraMode);
}

} // namespace base
