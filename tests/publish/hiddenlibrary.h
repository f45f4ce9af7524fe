#pragma once

#include <QString>
#include <QStringList>

// Runs a program on a system where libmosquitto cannot be used, without touching the system: a
// private mount namespace (unshare -m, as root) in which the library's file is covered by a
// stand-in of the test's own (an empty file: not installed; another library: a function missing).
// Covering the file also shows that the program starts without it.
namespace hiddenlibrary
{

constexpr char kLibrary[] = "libmosquitto.so.1";

// Why the library cannot be hidden on this machine (no unshare, not permitted, the library not
// installed), or empty.
QString whyNot();

// The command (program first) that runs `program` with `arguments` where the library's file is
// `standIn`.
QStringList command(const QString &standIn, const QString &program, const QStringList &arguments);

// A library of this machine that has none of libmosquitto's functions.
QString otherLibrary();

} // namespace hiddenlibrary
