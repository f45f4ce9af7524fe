/*
 * Runs a child process under a local event loop and collects its exit state and output, and builds
 * an environment that keeps such a child off the user's own settings. The loop ends at the child's
 * finish, a process error or the time limit, whichever comes first. The output is read only after
 * the child has stopped, so a killed program still hands over what it had written.
 */
#include "tests/support/programrun.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace testsupport
{

ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment, int limitMs,
                      const std::function<void()> &inChild)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // The modifier runs in the child between fork and exec, so it should keep to async-signal-safe
    // calls.
    if (inChild)
        process.setChildProcessModifier(inChild);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    loop.exec();
    ProgramRun run;
    // A crash also leaves the process NotRunning, so the exit status is checked as well.
    run.finished =
        process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// LC_ALL outranks LANG and the other LC_ variables, so inherited ones need no removal. A home of
// /tmp/t puts the settings under /tmp/t/config, which is not created here.
QProcessEnvironment ownHomeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

} // namespace testsupport
