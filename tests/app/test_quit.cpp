// The program ended by a signal, as a session's end or `kill` ends it: it must close its port
// as its close box does. Exclusive use of the port shows whether it did: the kernel closes the
// descriptor of a killed program, but only the program's own close clears exclusive use while
// another holder keeps the terminal alive. Root ignores exclusive use, so nobody opens next.

#include "app/fonts.h"
#include "app/frmmain.h"
#include "app/module1.h"
#include "app/quitsignals.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kWaitMs = 20000;

// The tool's own start-up (as its main() does), with COM1 pinned to `device`; once the main
// window is up it presses 打开 and says "opened" on standard output.
int runTool(int argc, char **argv, const QString &device)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tqm5516"));
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tqm5516"),
                           QStringLiteral("tqm5516"));
        settings.setValue(QStringLiteral("Ports/SystemPorts"), false);
        settings.setValue(QStringLiteral("Ports/COM1"), device);
    }
    useSongFaceByDefault();
    if (!quitOnTerminationSignals())
        return 3;
    Module1::Main();
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&press] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *main = qobject_cast<frmMain *>(w);
            if (!main || !main->isVisible())
                continue;
            press.stop();
            QTest::mouseClick(main->ui()->cmdOpenPort, Qt::LeftButton);
            std::printf(main->ui()->cmdClosePort->isEnabled() ? "opened\n" : "not opened\n");
            std::fflush(stdout);
        }
    });
    press.start(50);
    return QApplication::exec();
}
} // namespace

class TestQuit : public QObject
{
    Q_OBJECT
private slots:
    void signalClosesThePort_data();
    void signalClosesThePort();
};

void TestQuit::signalClosesThePort_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestQuit::signalClosesThePort()
{
    QFETCH(int, signal);
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root to open the port as another user");
    // A pseudo-terminal whose both ends this test holds, as a simulator does.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString device = QString::fromLocal8Bit(::ptsname(master));
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(slave >= 0);
    QVERIFY(QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                              QFile::WriteOther));
    auto openAsNobody = [&] {
        QProcess open;
        open.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("sh"),
                    QStringLiteral("-c"), QStringLiteral("exec 3<>\"$0\""), device});
        return open.waitForFinished(kWaitMs) && open.exitStatus() == QProcess::NormalExit &&
               open.exitCode() == 0;
    };

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TQM_QUIT_CHILD_DEVICE"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(tool.waitForStarted(kWaitMs));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += tool.readAllStandardOutput(), out.contains('\n')) ||
                                 tool.state() == QProcess::NotRunning,
                             kWaitMs);
    QCOMPARE(out, QByteArray("opened\n"));
    QVERIFY(!openAsNobody()); // the tool holds it in exclusive use

    ::kill(static_cast<pid_t>(tool.processId()), signal);
    QVERIFY(tool.waitForFinished(kWaitMs));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(openAsNobody(), "the port was left in exclusive use");
    ::close(slave);
    ::close(master);
}

int main(int argc, char **argv)
{
    if (const QString device = qEnvironmentVariable("TQM_QUIT_CHILD_DEVICE"); !device.isEmpty())
        return runTool(argc, argv, device);
    QCoreApplication app(argc, argv);
    TestQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_quit.moc"
