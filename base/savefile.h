#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <functional>

// Files the tool writes are written whole or not at all: the old file stays byte for byte
// when anything fails. QSaveFile alone is not enough: Qt 6.4's commit() reports success after
// a flush that failed (a full disk leaves an empty file), and it renames over a device node.
namespace base
{

// What a path names now, links followed.
enum class TargetKind { Missing, Regular, Directory, CharDevice, Fifo, BlockDevice, Socket, Other };
TargetKind targetKind(const QString &path);

// What a target that exists but is no regular file gets.
enum class SpecialTargets {
    Refuse,        // the window: only a regular file or a new one
    WriteDirectly, // the command line: a character device or a FIFO is written as it is
};

struct SaveResult {
    bool ok = false;
    QString reason; // the system's reason, or why the target is refused; empty when ok
    explicit operator bool() const { return ok; }
};

// `write` writes the contents into the device and says whether it could; every write, the
// flush and the commit are checked. Directories, sockets and block devices are always refused.
// `extraMode` adds to WriteOnly (QIODevice::Text for native line ends).
SaveResult saveFile(const QString &path, const std::function<bool(QIODevice &)> &write,
                    SpecialTargets special = SpecialTargets::Refuse,
                    QIODevice::OpenMode extraMode = {});
SaveResult saveFile(const QString &path, const QByteArray &contents,
                    SpecialTargets special = SpecialTargets::Refuse,
                    QIODevice::OpenMode extraMode = {});

// All of `data` into the file, or false with the file's error set. A file size limit or a
// filling disk first gives a short write, whose error is still "unknown"; the rest is written
// again, and that attempt names the cause.
bool writeAll(QFileDevice &file, const char *data, qint64 size);

// Why a target of this kind cannot be saved to, for people.
QString refusalReason(TargetKind kind);

} // namespace base
