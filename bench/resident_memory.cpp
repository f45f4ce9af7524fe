// Resident memory of the real tool: tqm5516 started as a user starts it, its main window shown
// after the splash, with one port (a simulated module, served from here) and nothing else. The
// tool gets a settings store of its own that names only that port, so no device of the machine
// is touched.
#include "bench/benchsupport.h"
#include "sim/module_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace
{

double megabytes(long kib)
{
    return double(kib) * 1024.0 / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reads the resident memory of the tool."));
    parser.addHelpOption();
    const QCommandLineOption toolOption(
        QStringLiteral("tool"), QStringLiteral("The tool's executable."), QStringLiteral("path"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/tqm5516"));
    const QCommandLineOption waitOption(QStringLiteral("wait"),
                                        QStringLiteral("Milliseconds from start to the reading."),
                                        QStringLiteral("ms"), QStringLiteral("3000"));
    parser.addOption(toolOption);
    parser.addOption(waitOption);
    parser.process(app);

    QTemporaryDir work;
    sim::ModuleSimulator module;
    if (!module.start(work.filePath(QStringLiteral("COM1"))))
        qFatal("simulator did not start: %s", qPrintable(module.errorString()));

    const QString config = work.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/tqm5516"));
    QFile settings(config + QStringLiteral("/tqm5516/tqm5516.conf"));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Text))
        qFatal("cannot write the settings store");
    settings.write(QStringLiteral("[Config]\nComPort=0\nBaudrate=5\n\n[Ports]\nCOM1=%1\n"
                                  "SystemPorts=false\n")
                       .arg(module.linkPath())
                       .toUtf8());
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) &&
        !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString platform = env.contains(QStringLiteral("QT_QPA_PLATFORM"))
                                 ? env.value(QStringLiteral("QT_QPA_PLATFORM"))
                                 : QStringLiteral("xcb");

    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(parser.value(toolOption), {});
    if (!tool.waitForStarted(5000))
        qFatal("the tool did not start: %s", qPrintable(tool.errorString()));
    const int waitMs = parser.value(waitOption).toInt();
    bench::serveFor(waitMs);
    if (tool.state() != QProcess::Running)
        qFatal("the tool ended early");

    const QString status = QStringLiteral("/proc/%1/status").arg(tool.processId());
    const long rss = bench::statusKib(status, "VmRSS");
    const long peak = bench::statusKib(status, "VmHWM");
    const long anon = bench::statusKib(status, "RssAnon");
    const long file = bench::statusKib(status, "RssFile");
    const long shmem = bench::statusKib(status, "RssShmem");

    tool.terminate();
    if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished(5000);
    }
    if (rss <= 0)
        qFatal("no VmRSS in %s", qPrintable(status));

    bench::printRow(
        QStringLiteral("Resident memory of tqm5516, main window shown, %1 s after start (%2)")
            .arg(waitMs / 1000.0, 0, 'f', 1)
            .arg(platform),
        QStringLiteral("%1 MB (peak %2; anon %3, file %4, shmem %5)")
            .arg(megabytes(rss), 0, 'f', 1)
            .arg(megabytes(peak), 0, 'f', 1)
            .arg(megabytes(anon), 0, 'f', 1)
            .arg(megabytes(file), 0, 'f', 1)
            .arg(megabytes(shmem), 0, 'f', 1),
        QStringLiteral("<= 60 MB"), bench::ratioText(megabytes(rss) / 60.0));
    return 0;
}
