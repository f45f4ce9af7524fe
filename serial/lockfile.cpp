#include "serial/lockfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

#ifdef Q_OS_UNIX
QString userName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}
#endif

// A lock holds the process number as text ("1234\n", or padded to ten places); a file that
// cannot be read or holds no number gives 0.
qint64 lockOwnerPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // A lock file is a few lines; more is not a lock.
    constexpr qint64 kLockFileMax = 256;
    const QByteArray first = file.read(kLockFileMax).split('\n').value(0).trimmed();
    bool ok = false;
    const qint64 pid = first.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

QStringList deviceLockFolders()
{
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
            QDir::tempPath()};
}

QString deviceLockFileName(const QString &devicePath)
{
    // Qt locks the device a link leads to, not the link.
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    const QString path = device.isEmpty() ? devicePath : device;
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

QString describeDeviceLock(const QString &devicePath, const QStringList &folders)
{
#ifdef Q_OS_UNIX
    const QString name = deviceLockFileName(devicePath);
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(name);
        struct stat st {
        };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QString owner = userName(st.st_uid);
        const qint64 pid = lockOwnerPid(path);
        if (pid == 0)
            return QCoreApplication::translate(
                       "serial", "锁文件 %1 (属于 %2) 读不出进程号: 请 %2 或管理员检查后删除它。")
                .arg(QDir::toNativeSeparators(path), owner);
        // Another user's process answers EPERM: it runs, it is only not ours to signal.
        const bool runs = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
        if (runs)
            return QCoreApplication::translate("serial", "锁文件 %1 (属于 %2) 的进程 %3 仍在运行: "
                                                         "请先关闭该程序, 或请 %2 或管理员处理。")
                .arg(QDir::toNativeSeparators(path), owner)
                .arg(pid);
        return QCoreApplication::translate("serial",
                                           "锁文件 %1 (属于 %2) 的进程 %3 已不在运行, 这是过时的"
                                           "锁文件: 请删除它 (需要 %2 或管理员的权限)。")
            .arg(QDir::toNativeSeparators(path), owner)
            .arg(pid);
    }
#else
    Q_UNUSED(devicePath);
    Q_UNUSED(folders);
#endif
    return {};
}
