// What a user who is kept out of a port by a lock file is told: the lock file, its owner,
// whether its process runs, and what to do. The reading runs as nobody (this program started
// again through setpriv), against a lock file in a folder of the test's own: root would see
// every process and could remove the lock itself.

#include "serial/lockfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int kWaitMs = 30000;
const char *const kDescribe = "--describe-lock";

} // namespace

class TestLockFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nameAsQtMakesIt_data();
    void nameAsQtMakesIt();
    void toldAsAnotherUser_data();
    void toldAsAnotherUser();

private:
    // What nobody is told about the device's lock in the test's folder.
    QString describedByNobody();

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_master = -1;
    QString m_device; // the pseudo-terminal's name in the test's folder
};

void TestLockFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // nobody reads the folder and the lock file.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(m_master >= 0);
    QVERIFY(grantpt(m_master) == 0 && unlockpt(m_master) == 0);
    m_device = m_dir->filePath(QStringLiteral("COM1"));
    QVERIFY(QFile::link(QString::fromLocal8Bit(ptsname(m_master)), m_device));
}

void TestLockFile::cleanup()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    m_dir.reset();
}

void TestLockFile::nameAsQtMakesIt_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::newRow("/dev/ttyUSB0") << "/dev/ttyUSB0"
                                  << "LCK..ttyUSB0";
    QTest::newRow("/dev/pts/3") << "/dev/pts/3"
                                << "LCK..pts_3";
    QTest::newRow("/srv/line/COM1") << "/srv/line/COM1"
                                    << "LCK.._srv_line_COM1";
}

void TestLockFile::nameAsQtMakesIt()
{
    QFETCH(QString, device);
    QFETCH(QString, name);
    QCOMPARE(deviceLockFileName(device), name);
    // A link is locked as the device it leads to.
    QCOMPARE(deviceLockFileName(m_device),
             QStringLiteral("LCK..") +
                 QString::fromLocal8Bit(ptsname(m_master)).mid(5).replace(u'/', u'_'));
}

QString TestLockFile::describedByNobody()
{
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                   QStringLiteral("--clear-groups"), QStringLiteral("--"),
                   QCoreApplication::applicationFilePath(), QString::fromLatin1(kDescribe),
                   m_device, m_dir->path()});
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("(failed: %1)")
            .arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void TestLockFile::toldAsAnotherUser_data()
{
    QTest::addColumn<QString>("holder"); // "alive", "gone", "garbage" or "none"
    QTest::addColumn<QString>("told");   // with %1 the lock file, %2 the process number
    QTest::newRow("held by a running program of root")
        << "alive"
        << "锁文件 %1 (属于 root) 的进程 %2 仍在运行: 请先关闭该程序, 或请 root 或管理员处理。";
    QTest::newRow("left by a program of root that was killed")
        << "gone"
        << "锁文件 %1 (属于 root) 的进程 %2 已不在运行, 这是过时的锁文件: 请删除它 (需要 root "
           "或管理员的权限)。";
    QTest::newRow("no process number in it")
        << "garbage"
        << "锁文件 %1 (属于 root) 读不出进程号: 请 root 或管理员检查后删除它。";
    QTest::newRow("no lock file") << "none"
                                  << "";
}

void TestLockFile::toldAsAnotherUser()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to read the lock as another user");
    QFETCH(QString, holder);
    QFETCH(QString, told);
    qint64 pid = 0;
    if (holder == QLatin1String("alive")) {
        pid = QCoreApplication::applicationPid();
    } else if (holder == QLatin1String("gone")) {
        // A child of ours that has ended and been reaped: its number names no process.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        pid = child;
    }
    const QString lock = m_dir->filePath(deviceLockFileName(m_device));
    if (holder != QLatin1String("none")) {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // As Qt writes it: the process number, the program, the host.
        file.write(holder == QLatin1String("garbage")
                       ? QByteArray("not a number\n")
                       : QByteArray::number(pid) + "\ntqm5516-cli\nhost\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }
    QString expected = told;
    if (!expected.isEmpty())
        expected = holder == QLatin1String("garbage") ? told.arg(lock) : told.arg(lock).arg(pid);
    QCOMPARE(describedByNobody(), expected);
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], kDescribe) == 0) {
        QCoreApplication app(argc, argv);
        std::printf("%s\n", qUtf8Printable(describeDeviceLock(QString::fromLocal8Bit(argv[2]),
                                                              {QString::fromLocal8Bit(argv[3])})));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLockFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lockfile.moc"
