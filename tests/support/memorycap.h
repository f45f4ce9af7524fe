#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport
{

// The command words that run a child with its memory capped, so that a regression ends the
// child instead of the machine: its address space where it runs plain; under AddressSanitizer,
// which reserves terabytes of address space for its shadow memory, the sanitizer's own limit
// on resident memory (and a small quarantine of freed memory, so that resident memory shows what
// the program holds, not what the sanitizer keeps back to catch a use after free).
inline QStringList memoryCapped(qint64 bytes)
{
#ifdef __SANITIZE_ADDRESS__
    QString options = qEnvironmentVariable("ASAN_OPTIONS");
    if (!options.isEmpty())
        options += u':';
    options += QStringLiteral("hard_rss_limit_mb=%1:quarantine_size_mb=4").arg(bytes >> 20);
    return {QStringLiteral("env"), QStringLiteral("ASAN_OPTIONS=") + options};
#else
    return {QStringLiteral("prlimit"), QStringLiteral("--as=%1").arg(bytes), QStringLiteral("--")};
#endif
}

} // namespace testsupport
