// What the tool costs while it waits: process CPU time over a stretch with the main window
// shown and a port open on a simulated module, and nothing on the line.
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>

using namespace testsupport;

namespace
{

struct Idle {
    double cpuMs;
    double wallMs;
    int polls;
    double percentOfCore() const { return cpuMs / wallMs * 100.0; }
};

Idle measure(QTimer *ticking, int seconds)
{
    int polls = 0;
    const auto counter = QObject::connect(ticking, &QTimer::timeout, [&polls] { ++polls; });
    QEventLoop loop;
    QElapsedTimer wall;
    const double cpuBefore = processCpuMs();
    wall.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const Idle idle{processCpuMs() - cpuBefore, double(wall.nsecsElapsed()) / 1e6, polls};
    QObject::disconnect(counter);
    return idle;
}

QString idleText(const Idle &idle, const char *ticks = "polls")
{
    return QStringLiteral("%1 ms CPU in %2 s = %3 % of one core (%4 %5)")
        .arg(idle.cpuMs, 0, 'f', 1)
        .arg(idle.wallMs / 1000.0, 0, 'f', 1)
        .arg(idle.percentOfCore(), 0, 'f', 3)
        .arg(idle.polls)
        .arg(QString::fromLatin1(ticks));
}

double perTickUs(const Idle &idle, const Idle &reference)
{
    return idle.polls > 0 ? (idle.cpuMs - reference.cpuMs) * 1000.0 / idle.polls : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Length of each measurement."),
                                           QStringLiteral("s"), QStringLiteral("10"));
    program.parse(QStringLiteral("Measures the CPU time of an idle window."), {secondsOption});
    const int seconds = program.positive(secondsOption);

    QTemporaryDir dir;
    MessageRecorder messages;
    sim::ModuleSimulator::Options options;
    auto module = startModule(dir, QStringLiteral("com1"), options);
    mapPorts({{1, module->linkPath()}});

    frmMain window;
    window.show();
    bench::serveFor(1000); // start-up work, first paint

    // The same window with no port open: what the polling adds is the difference. And the
    // same again with a timer at the poll's interval that does nothing: what a wake-up of the
    // event loop costs on this machine.
    const Idle closed = measure(window.timerPCComm(), seconds);
    QTimer empty;
    empty.setInterval(cComm::kPollIntervalMs);
    empty.start();
    const Idle wakeups = measure(&empty, seconds);
    empty.stop();

    auto *ui = window.ui();
    ui->Combt->setCurrentIndex(ui->Combt->findText(QString::number(options.baud)));
    ui->cmdOpenPort->click();
    if (!window.oComm()->PortOpen())
        qFatal("the port to the simulator did not open");
    bench::serveFor(1000);
    const Idle open = measure(window.timerPCComm(), seconds);
    if (!module->rawFrames().isEmpty() || !module->sentFrames().isEmpty())
        qFatal("something went on the line");

    bench::printRow(QStringLiteral("Idle CPU, port open on the simulator, no traffic"),
                    idleText(open), QStringLiteral("<= 0.1 % of one core"),
                    bench::ratioText(open.percentOfCore() / 0.1));
    bench::printRow(
        QStringLiteral("  reference: the same window, no port open"), idleText(closed), {},
        closed.cpuMs > 0
            ? QStringLiteral("open/closed %1").arg(bench::ratioText(open.cpuMs / closed.cpuMs))
            : QString());
    bench::printRow(QStringLiteral("  reference: no port open, an empty 50 ms timer instead"),
                    idleText(wakeups, "ticks"));
    const double pollUs = perTickUs(open, closed);
    const double wakeUs = perTickUs(wakeups, closed);
    bench::printRow(QStringLiteral("  CPU per poll / per tick of the empty timer"),
                    QStringLiteral("%1 us / %2 us").arg(pollUs, 0, 'f', 1).arg(wakeUs, 0, 'f', 1),
                    {}, wakeUs > 0 ? bench::ratioText(pollUs / wakeUs) : QString());
    return 0;
}
