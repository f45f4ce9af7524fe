// CPU time of the tool polling at a 1 s period: the real main window and live view on the
// tqm5516-sim program (its own process, so only the tool is measured), round after round of
// --seconds each with the plot shown, with its window unmapped behind the program's back
// (`xdotool windowunmap`: the program is not told, as with a window another program hides),
// and minimised under a window manager (--window-manager, e.g. openbox, started here; the
// window's WM_STATE must say Iconic). Off X only the shown state is measured. Each figure is
// the median of the rounds with its spread.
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
#include <functional>
#include <map>
#include <optional>

using namespace testsupport;

namespace
{

// One measured span: CPU time and wall time in milliseconds, and the log rows gained meanwhile.
// percent() divides by the wall time, which must not be zero: 600 ms of CPU in 60,000 ms is 1 %.
struct Share {
    double cpuMs;
    double wallMs;
    qint64 cycles;
    double percent() const { return cpuMs / wallMs * 100.0; }
};

// The log's rows count the cycles.
qint64 rowsOf(const QString &path)
{
    // Reads the whole file and takes one line off the count, so 61 newlines give 60. A file that
    // cannot be opened gives 0. measure() uses only the difference of two counts, in which the
    // line taken off cancels out.
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return log.readAll().count('\n') - 1;
}

Share measure(int seconds, const QString &log)
{
    // Counted before the CPU reading, so that reading the log, which grows with the run, stays out
    // of the figure.
    const qint64 before = rowsOf(log);
    const double cpu = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    bench::serveFor(seconds * 1000);
    // The CPU time is taken first. A braced list is evaluated from left to right, so the wall time
    // is read next and the log last: its cost falls outside both times.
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

// Runs a program to its end; its output, or nothing when it failed.
std::optional<QString> runTool(const QString &program, const QStringList &arguments)
{
    // waitForFinished() blocks without serving the window's events, so this is called only between
    // measurements. A program that cannot be started also ends here with nothing.
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

bool waitFor(const std::function<bool()> &condition)
{
    // The condition is tried before the clock is looked at, so one that already holds costs no
    // wait. Events are served between tries, so the program's own windows can go on changing state
    // while it waits. The time spent inside the condition counts towards the 10 s.
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 10000)
            return false;
        bench::serveFor(100);
    }
    return true;
}

QString windowId(const QWidget &w)
{
    // winId() creates the native window if there is none yet. The number is decimal, which the X
    // tools accept as a window id.
    return QString::number(quintptr(w.winId()));
}

bool iconic(const QWidget &w)
{
    // A failed xprop counts as not iconic, so waitFor() simply tries again until its time is up.
    const std::optional<QString> state =
        runTool(QStringLiteral("xprop"), {"-id", windowId(w), "WM_STATE"});
    return state && state->contains(QStringLiteral("Iconic"));
}

bool unmapped(const QWidget &w)
{
    const std::optional<QString> info = runTool(QStringLiteral("xwininfo"), {"-id", windowId(w)});
    return info && info->contains(QStringLiteral("IsUnMapped"));
}

enum class State { Shown, Unmapped, Minimised };

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Length of each measurement."),
                                           QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of the measurements."),
                                          QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption managerOption(
        QStringLiteral("window-manager"),
        QStringLiteral("A window manager to start on the display, for the minimised window."),
        QStringLiteral("program"));
    program.parse(QStringLiteral("CPU time of the live view at 1 s."),
                  {secondsOption, roundsOption, managerOption});
    const int seconds = program.positive(secondsOption);
    const int rounds = program.positive(roundsOption);
    // The window tools used below speak to an X server, so every state but the shown one depends
    // on this.
    const bool onX = QGuiApplication::platformName() == QStringLiteral("xcb");

    QProcess manager;
    QString managerName;
    if (onX && !program.value(managerOption).isEmpty()) {
        managerName = program.value(managerOption);
        manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager.start(managerName, {});
        // A window manager says so on the root window.
        if (!manager.waitForStarted(10000) || !waitFor([] {
                // A started process has not necessarily taken over the display. xprop prints
                // "window id" only when the property exists, so the bench waits for that before it
                // relies on minimising.
                const std::optional<QString> root =
                    runTool(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
                return root && root->contains(QStringLiteral("window id"));
            }))
            qFatal("the window manager %s did not start", qPrintable(managerName));
    }

    // Declared before the simulator and the window and so destroyed after them: the folder with
    // the link and the log outlives both users.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tqm5516-sim"),
              {QStringLiteral("--link"), link, QStringLiteral("--seed"), QStringLiteral("1"),
               QStringLiteral("--open-channel"), QStringLiteral("3")});
    // The first output of any kind is taken as the sign that the simulator is up. Silence for 10 s
    // ends the bench.
    if (!sim.waitForReadyRead(10000))
        qFatal("tqm5516-sim did not start");

    MessageRecorder messages;
    // Port 1 is tied to the simulator's link before the window exists and the click below opens
    // the port.
    mapPorts({{1, link}});
    frmMain window;
    window.show();
    auto *ui = window.ui();
    // The rate is picked by its text, so the order of the entries in the list does not matter.
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    if (!window.oComm()->PortOpen())
        qFatal("the port did not open");
    // The action is recognised by its shortcut, not its caption, so a reworded menu does not break
    // the bench.
    for (QAction *a : window.toolsMenu()->actions())
        if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+L")))
            a->trigger();
    auto *view = window.findChild<LiveView *>();
    view->resize(1000, 780);
    view->ui()->stationBox->setValue(1);
    view->ui()->periodList->setCurrentIndex(1); // 1 s
    // The log is needed for the figures themselves: measure() counts cycles from its rows. It is
    // opened before polling starts.
    const QString log = dir.filePath(QStringLiteral("live.csv"));
    if (!view->startLog(log))
        qFatal("no log");
    view->start();
    // Three seconds of polling go by unmeasured, so that opening the view and its first cycles do
    // not weigh on the first figure.
    bench::serveFor(3000);

    std::vector<State> states{State::Shown};
    if (onX)
        states.push_back(State::Unmapped);
    // Asked again here, since a manager that has ended in the meantime cannot minimise anything.
    if (manager.state() == QProcess::Running)
        states.push_back(State::Minimised);
    std::map<State, std::vector<Share>> shares;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < states.size(); ++k) {
            // Each round starts one state further on, so a slow drift of the machine does not
            // always fall on the same state. With three states, round 0 runs 0, 1, 2, round 1 runs
            // 1, 2, 0 and round 2 runs 2, 0, 1.
            const State state = states[(k + std::size_t(round)) % states.size()];
            if (state == State::Unmapped) {
                if (!runTool(QStringLiteral("xdotool"), {"windowunmap", windowId(*view)}) ||
                    !waitFor([view] { return unmapped(*view); }))
                    qFatal("the live view did not unmap");
            } else if (state == State::Minimised) {
                // Minimising is a request to the window manager, which answers in its own time,
                // hence the wait for WM_STATE.
                view->showMinimized();
                if (!waitFor([view] { return iconic(*view); }))
                    qFatal("the live view is not Iconic after showMinimized");
            }
            // One second to settle, so the change of state is not measured as part of the state.
            bench::serveFor(1000);
            shares[state].push_back(measure(seconds, log));
            // The unmapping is undone by the route it was done, before showNormal(), because the
            // program was never told of it.
            if (state == State::Unmapped) {
                if (!runTool(QStringLiteral("xdotool"), {"windowmap", windowId(*view)}) ||
                    !waitFor([view] { return !unmapped(*view); }))
                    qFatal("the live view did not map again");
            }
            // Done after every state, the shown one too, so that each measurement starts from the
            // same window: normal, raised and settled for a second.
            view->showNormal();
            view->raise();
            bench::serveFor(1000);
        }
    }
    view->stop();
    // Checked before any row is printed: a run that raised a message gives no figures.
    if (!messages.messages().isEmpty())
        qFatal("a message: %s", qPrintable(messages.texts().join(QLatin1Char(' '))));

    // The last two texts go in with one arg() call, which fills both places in a single pass, so a
    // percent sign in the manager's name is not taken for a place marker.
    const QString method =
        QStringLiteral("median of %1 interleaved %2 s runs, %3%4")
            .arg(rounds)
            .arg(seconds)
            .arg(QGuiApplication::platformName(), managerName.isEmpty()
                                                      ? QStringLiteral(", no window manager")
                                                      : QStringLiteral(" under ") + managerName);
    // One percentage per run, so the median and spread are over rounds. For a state that was not
    // measured, operator[] makes an empty list.
    const auto percentOf = [&](State state) {
        std::vector<double> v;
        for (const Share &s : shares[state])
            v.push_back(s.percent());
        return v;
    };
    // The sum over all rounds, about 300 for five rounds of 60 s at one cycle a second. It shows
    // whether polling kept its pace while the window was hidden.
    const auto cyclesOf = [&](State state) {
        qint64 n = 0;
        for (const Share &s : shares[state])
            n += s.cycles;
        return n;
    };
    const QString percent = QStringLiteral(" % of one core");
    // The shown state is measured in every round on every platform, so this median exists for the
    // hidden rows to be compared with.
    const double shown = bench::percentile(percentOf(State::Shown), 50);
    bench::printRow(QStringLiteral("Live view CPU at 1 s, plot shown (%1)").arg(method),
                    QStringLiteral("%1, %2 cycles")
                        .arg(bench::medianSpread(percentOf(State::Shown), 2, percent))
                        .arg(cyclesOf(State::Shown)),
                    QStringLiteral("<= 2 % of one core"), bench::ratioText(shown / 2.0));
    const auto hiddenRow = [&](State state, const QString &figure) {
        // On X the unmapped state is always measured, so an empty list there can only mean the
        // minimised one without a running manager. Off X both are empty.
        if (shares[state].empty()) {
            bench::printRow(figure + QStringLiteral(" (%1)").arg(method),
                            onX ? QStringLiteral("not measured: no window manager")
                                : QStringLiteral("not measured: no X display"));
            return;
        }
        // Compared twice: with the 0.5 % target and with the shown state. A median of 0.1 %
        // against 0.8 % shown gives 0.2 of the target and 0.125 of the shown figure.
        const double p = bench::percentile(percentOf(state), 50);
        bench::printRow(figure + QStringLiteral(" (%1)").arg(method),
                        QStringLiteral("%1, %2 cycles; shown %3 %")
                            .arg(bench::medianSpread(percentOf(state), 2, percent))
                            .arg(cyclesOf(state))
                            .arg(shown, 0, 'f', 2),
                        QStringLiteral("<= 0.5 % of one core"),
                        QStringLiteral("%1, / shown %2")
                            .arg(bench::ratioText(p / 0.5), bench::ratioText(p / shown)));
    };
    hiddenRow(State::Unmapped,
              QStringLiteral("  window unmapped by another program (xdotool windowunmap)"));
    hiddenRow(State::Minimised, QStringLiteral("  window minimised, WM_STATE Iconic"));
    // Asked to end and given 5 s each; a process still running when its QProcess is destroyed
    // would be killed.
    sim.terminate();
    sim.waitForFinished(5000);
    if (manager.state() == QProcess::Running) {
        manager.terminate();
        manager.waitForFinished(5000);
    }
    return 0;
}
