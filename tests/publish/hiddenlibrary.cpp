/*
 * Finds library files through the loader's cache and builds a command line that runs a program
 * with one of them covered by a bind mount. command() passes on whatever path the lookup gives,
 * even an empty one, so a test has to see an empty whyNot() first.
 */
#include "tests/publish/hiddenlibrary.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace hiddenlibrary
{

namespace
{
constexpr int kRunLimitMs = 30000;

// Where the dynamic loader finds a library by its name: its cache, as dlopen reads it.
QString pathOf(const QString &name)
{
    QProcess p;
    p.start(QStringLiteral("/sbin/ldconfig"), {QStringLiteral("-p")});
    if (!p.waitForFinished(kRunLimitMs))
        return {};
    // A line such as "libz.so.1 (libc6,x86-64) => /lib/libz.so.1" gives "libc6,x86-64" and the
    // path. The name is escaped so that its dots match only dots.
    const QRegularExpression line(
        QStringLiteral(R"(^\s*%1 \(([^)]*)\) => (/\S+)$)").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // This machine's kind of library, not a 32-bit one beside it.
        if (QT_POINTER_SIZE == 8 ? m.captured(1).contains(QLatin1String("64"))
                                 : !m.captured(1).contains(QLatin1String("64")))
            return m.captured(2);
    }
    return {};
}
} // namespace

QString whyNot()
{
    if (pathOf(QString::fromLatin1(kLibrary)).isEmpty())
        return QStringLiteral("%1 is not installed").arg(QLatin1String(kLibrary));
    QProcess p;
    // Runs `true` in a new mount namespace, which tries the permission itself without mounting
    // anything.
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    if (!p.waitForFinished(kRunLimitMs))
        return QStringLiteral("unshare did not run: ") + p.errorString();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("unshare -m is not permitted here: ") +
               QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return {};
}

QStringList command(const QString &standIn, const QString &program, const QStringList &arguments)
{
    // unshare makes the namespace's mounts private: the cover is never seen outside it.
    return QStringList{QStringLiteral("unshare"),
                       QStringLiteral("-m"),
                       QStringLiteral("--"),
                       QStringLiteral("/bin/sh"),
                       QStringLiteral("-c"),
                       QStringLiteral(R"(mount --bind "$1" "$2" && shift 2 && exec "$@")"),
                       QStringLiteral("sh"),
                       standIn,
                       pathOf(QString::fromLatin1(kLibrary)),
                       program} +
           arguments;
}

// Empty if the loader's cache does not list it.
QString otherLibrary()
{
    return pathOf(QStringLiteral("libz.so.1"));
}

} // namespace hiddenlibrary
