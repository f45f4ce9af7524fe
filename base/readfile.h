#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reading a file a user names: opened without blocking (a FIFO would stall the caller) and
// checked before a byte is read (a link to /dev/zero would fill the memory).
namespace base
{

struct ReadResult {
    std::optional<QByteArray> contents;
    QString reason; // the system's reason or why the file is refused; empty when read
};

// The whole file when it is a regular file of at most `limit` bytes.
ReadResult readSmallFile(const QString &path, qint64 limit);

} // namespace base
