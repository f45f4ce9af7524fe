// CPU time of the tool polling at a 1 s period: the real main window and live view on the
// tqm5516-sim program (its own process, so only the tool is measured), 60 s with the plot
// shown and 60 s with the window minimised.
#include "app/liveview.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"
#include "ui_liveview.h"

#include <QAction>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>

using namespace testsupport;

namespace
{

struct Share {
    double cpuMs;
    double wallMs;
    qint64 cycles;
    double percent() const { return cpuMs / wallMs * 100.0; }
};

// The log's rows count the cycles.
qint64 rowsOf(const QString &path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return log.readAll().count('\n') - 1;
}

Share measure(int seconds, const QString &log)
{
    const qint64 before = rowsOf(log);
    const double cpu = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    bench::serveFor(seconds * 1000);
    const double cpuMs = processCpuMs() - cpu;
    return {cpuMs, double(wall.nsecsElapsed()) / 1e6, rowsOf(log) - before};
}

QString shareText(const Share &s)
{
    return QStringLiteral("%1 ms CPU in %2 s = %3 % of one core (%4 cycles)")
        .arg(s.cpuMs, 0, 'f', 0)
        .arg(s.wallMs / 1000.0, 0, 'f', 1)
        .arg(s.percent(), 0, 'f', 2)
        .arg(s.cycles);
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Length of each measurement."),
                                           QStringLiteral("s"), QStringLiteral("60"));
    program.parse(QStringLiteral("CPU time of the live view at 1 s."), {secondsOption});
    const int seconds = program.positive(secondsOption);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tqm5516-sim"),
              {QStringLiteral("--link"), link, QStringLiteral("--seed"), QStringLiteral("1"),
               QStringLiteral("--open-channel"), QStringLiteral("3")});
    if (!sim.waitForReadyRead(10000))
        qFatal("tqm5516-sim did not start");

    MessageRecorder messages;
    mapPorts({{1, link}});
    frmMain window;
    window.show();
    auto *ui = window.ui();
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    if (!window.oComm()->PortOpen())
        qFatal("the port did not open");
    for (QAction *a : window.toolsMenu()->actions())
        if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+L")))
            a->trigger();
    auto *view = window.findChild<LiveView *>();
    view->resize(1000, 780);
    view->ui()->stationBox->setValue(1);
    view->ui()->periodList->setCurrentIndex(1); // 1 s
    const QString log = dir.filePath(QStringLiteral("live.csv"));
    if (!view->startLog(log))
        qFatal("no log");
    view->start();
    bench::serveFor(3000);
    const Share shown = measure(seconds, log);
    view->showMinimized();
    bench::serveFor(1000);
    const Share minimised = measure(seconds, log);
    view->stop();
    if (!messages.messages().isEmpty())
        qFatal("a message: %s", qPrintable(messages.texts().join(QLatin1Char(' '))));

    const QString platform = QGuiApplication::platformName();
    bench::printRow(QStringLiteral("Live view CPU at 1 s, plot shown (%1)").arg(platform),
                    shareText(shown), QStringLiteral("<= 2 % of one core"),
                    bench::ratioText(shown.percent() / 2.0));
    bench::printRow(QStringLiteral("Live view CPU at 1 s, window minimised (%1)").arg(platform),
                    shareText(minimised), QStringLiteral("<= 0.5 % of one core"),
                    bench::ratioText(minimised.percent() / 0.5));
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
