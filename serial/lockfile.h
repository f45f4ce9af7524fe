#pragma once

#include <QString>
#include <QStringList>

// The lock file that serial programs (Qt's serial port among them) leave for a device: LCK..NAME
// in a lock folder, holding the number of the process that owns the device. One left by a
// killed program of another user keeps everybody else out, and the system cannot tell why.

// The folders where such lock files are looked for, in Qt's order.
QStringList deviceLockFolders();
// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3 or a link to it, "LCK.._srv_COM1"
// for a device /srv/COM1.
QString deviceLockFileName(const QString &devicePath);
// The lock file of the device in the first of `folders` that holds one: its path, its owner,
// whether its process still runs, and what to do. Empty when there is none.
QString describeDeviceLock(const QString &devicePath,
                           const QStringList &folders = deviceLockFolders());
