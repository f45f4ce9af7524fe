// What the tool costs while it waits: the CPU time of the main window, shown with its caret
// blinking, with a port open on the tqm5516-sim program (its own process) and nothing on the
// line, and with no port open; beside it a bare Qt window with the same face and a blinking
// caret (bench_bare_window, its own process). The three are measured in turn, round after round,
// each for --seconds; the figures are the medians of the rounds with their spread. Run it on the
// offscreen platform: there each process has a screen of its own and both windows are active,
// so both carets blink; on one X display only one window is active at a time.
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>

using namespace testsupport;

namespace
{

// Percent of one core that pid (0: this process) used over the next `seconds`.
double idlePercent(long pid, int seconds)
{
    const double before = bench::processCpuMs(pid);
    QElapsedTimer wall;
    wall.start();
    bench::serveFor(seconds * 1000);
    const double after = bench::processCpuMs(pid);
    if (before < 0 || after < 0)
        qFatal("no CPU time of process %ld", pid);
    return (after - before) / double(wall.nsecsElapsed()) * 1e6 * 100.0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Length of each measurement."),
                                           QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of the three measurements."),
                                          QStringLiteral("n"), QStringLiteral("5"));
    program.parse(QStringLiteral("Measures the CPU time of an idle window."),
                  {secondsOption, roundsOption});
    const int seconds = program.positive(secondsOption);
    const int rounds = program.positive(roundsOption);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    const QString here = QCoreApplication::applicationDirPath();
    QProcess sim;
    sim.start(here + QStringLiteral("/tqm5516-sim"), {QStringLiteral("--link"), link});
    if (!sim.waitForReadyRead(10000))
        qFatal("tqm5516-sim did not start");
    QProcess bare;
    bare.setProcessChannelMode(QProcess::ForwardedChannels);
    bare.start(here + QStringLiteral("/bench_bare_window"), {});
    if (!bare.waitForStarted(10000))
        qFatal("bench_bare_window did not start");

    MessageRecorder messages;
    mapPorts({{1, link}});
    frmMain window;
    window.show();
    window.activateWindow();
    auto *ui = window.ui();
    if (QLineEdit *edit = window.findChild<QLineEdit *>(); edit && !window.focusWidget())
        edit->setFocus(); // a caret, as the bare window has
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    bench::serveFor(2000); // start-up work, first paint, the bare window's too

    std::vector<double> open, closed, floor;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            switch ((k + round) % 3) {
            case 0:
                ui->cmdOpenPort->click();
                if (!window.oComm()->PortOpen())
                    qFatal("the port to the simulator did not open");
                bench::serveFor(1000);
                open.push_back(idlePercent(0, seconds));
                ui->cmdClosePort->click();
                break;
            case 1:
                bench::serveFor(1000);
                closed.push_back(idlePercent(0, seconds));
                break;
            default:
                floor.push_back(idlePercent(long(bare.processId()), seconds));
                break;
            }
        }
    }
    bare.terminate();
    bare.waitForFinished(5000);
    sim.terminate();
    sim.waitForFinished(5000);
    if (!messages.messages().isEmpty())
        qFatal("a message: %s", qPrintable(messages.texts().join(QLatin1Char(' '))));

    const QString platform = QGuiApplication::platformName();
    const QString method = QStringLiteral("median of %1 interleaved %2 s runs, %3")
                               .arg(rounds)
                               .arg(seconds)
                               .arg(platform);
    const double floorMedian = bench::percentile(floor, 50);
    const QString percent = QStringLiteral(" %");
    bench::printRow(
        QStringLiteral("Idle CPU, port open on the simulator, no traffic, caret "
                       "blinking (%1)")
            .arg(method),
        QStringLiteral("%1; bare window %2")
            .arg(bench::medianSpread(open, 3, percent), bench::medianSpread(floor, 3, percent)),
        QStringLiteral("<= 1.05x the bare window"),
        bench::ratioText(bench::percentile(open, 50) / floorMedian));
    bench::printRow(QStringLiteral("  the same window, no port open (%1)").arg(method),
                    bench::medianSpread(closed, 3, percent), {},
                    QStringLiteral("/ bare window %1")
                        .arg(bench::ratioText(bench::percentile(closed, 50) / floorMedian)));
    bench::printRow(QStringLiteral("  floor: a bare window with the same face and a blinking "
                                   "caret, its own process (%1)")
                        .arg(method),
                    bench::medianSpread(floor, 3, percent), QStringLiteral("reference"), {});
    return 0;
}
