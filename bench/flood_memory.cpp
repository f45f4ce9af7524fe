// Memory under a flood of random bytes (tests/fault/hostile_peer.py), over a network port or on
// a pseudo-terminal, the peer paced or not: the window polling in its live view (in this
// process, with its event-loop stalls), the command-line program's poll, or the simulator with
// the flood as its client. Resident memory is sampled every 10 s; the figure is the largest
// sample minus the one at 60 s, when every buffer has had time to fill.
#include "app/liveview.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"
#include "ui_liveview.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

using namespace testsupport;

namespace
{

// The baseline is looked up by index, so it has to be a whole multiple of the sampling step: 60000
// / 10000 makes it the sixth sample.
constexpr int kSampleMs = 10000;
constexpr int kBaselineMs = 60000;
constexpr int kStallTickMs = 10;

double megabytes(long kib)
{
    return double(kib) * 1024.0 / 1e6;
}

// The first line of a program's output that matches, within 20 s.
QString waitForLine(QProcess &process, const QRegularExpression &pattern)
{
    // The pattern needs a capture group, since its first group is what comes back. Lines that
    // don't match are consumed and lost to later calls. An empty result means that the time ran
    // out or the program ended first, and callers treat it as a failed start.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            const QRegularExpressionMatch m = pattern.match(line);
            if (m.hasMatch())
                return m.captured(1);
        }
        // Checked only after the buffered lines are read, so a match printed just before the
        // program ended is still found.
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(200);
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption programOption(QStringLiteral("program"),
                                           QStringLiteral("window, cli or sim."),
                                           QStringLiteral("name"), QStringLiteral("window"));
    const QCommandLineOption lineOption(QStringLiteral("line"), QStringLiteral("tcp or pty."),
                                        QStringLiteral("kind"), QStringLiteral("tcp"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
                                        QStringLiteral("Bytes per second of the flood, 0 unpaced."),
                                        QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Length of the flood (at least 70)."),
                                           QStringLiteral("s"), QStringLiteral("600"));
    // Unlike the other options this one has no default: the script's name here is only the help
    // text, and the path has to be given on the command line.
    const QCommandLineOption peerOption(QStringLiteral("peer"),
                                        QStringLiteral("tests/fault/hostile_peer.py"),
                                        QStringLiteral("path"));
    program.parse(QStringLiteral("Memory under a flood."),
                  {programOption, lineOption, paceOption, secondsOption, peerOption});
    const QString which = program.value(programOption);
    const QString line = program.value(lineOption);
    // Text that is no number also gives 0, which means unpaced.
    const qint64 pace = program.value(paceOption).toLongLong();
    const int seconds = program.positive(secondsOption);
    // At least one sample must follow the baseline: 70 s gives seven samples, the sixth being the
    // baseline, while 69 s would end with it.
    if (seconds * 1000 < kBaselineMs + kSampleMs)
        qFatal("--seconds must be at least 70");
    // Later branches test for two of the names and take the third as the rest, so other values
    // must stop here.
    if ((which != QLatin1String("window") && which != QLatin1String("cli") &&
         which != QLatin1String("sim")) ||
        (line != QLatin1String("tcp") && line != QLatin1String("pty")))
        qFatal("--program window|cli|sim, --line tcp|pty");
    // The simulator and the command-line program are expected beside this executable.
    const QString bin = QCoreApplication::applicationDirPath();

    // The flood, from the peer: a server (or pseudo-terminal) for the tool, a client of the
    // simulator.
    QStringList peerArgs{program.value(peerOption),    line,
                         QStringLiteral("flood"),      QString::number(Q_INT64_C(1) << 50),
                         QStringLiteral("--at-once"),  QStringLiteral("--pace"),
                         QString::number(pace),        QStringLiteral("--limit"),
                         QString::number(seconds + 30)};
    // Start order depends on who listens. The simulator has to run before the peer, whose
    // arguments need its endpoint; the window and the command-line program come after the peer,
    // because they need the port it prints.
    QProcess sim;
    if (which == QLatin1String("sim")) {
        QStringList simArgs;
        if (line == QLatin1String("tcp"))
            simArgs << QStringLiteral("--tcp") << QStringLiteral("0");
        sim.start(bin + QStringLiteral("/tqm5516-sim"), simArgs);
        const QString endpoint =
            waitForLine(sim, QRegularExpression(QStringLiteral("^serving on (\\S+)")));
        if (endpoint.isEmpty())
            qFatal("tqm5516-sim did not start");
        peerArgs << QStringLiteral("--connect") << endpoint;
    }
    QProcess peer;
    // Only stderr is passed through; stdout stays readable here for the line that names the port.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/usr/bin/python3"), peerArgs);
    QString port;
    if (which != QLatin1String("sim")) {
        port = waitForLine(peer, QRegularExpression(QStringLiteral("^(?:port|pty) (\\S+)")));
        if (port.isEmpty())
            qFatal("the peer did not start");
        // For TCP the peer prints a bare port number, which becomes a URL here; a
        // pseudo-terminal's path is used as it is.
        if (line == QLatin1String("tcp"))
            port = QStringLiteral("tcp://127.0.0.1:") + port;
    }

    // The program measured.
    MessageRecorder messages;
    // Held by pointer so that it exists only when it is the program measured, and can be destroyed
    // before the peer is stopped.
    std::unique_ptr<frmMain> window;
    QProcess cli;
    // 0 stands for this process, where the window lives; resident() and the check in the sampling
    // loop both rely on it.
    qint64 measuredPid = 0;
    if (which == QLatin1String("window")) {
        mapPorts({{1, port}});
        window = std::make_unique<frmMain>();
        window->show();
        window->ui()->cmdOpenPort->click();
        if (!window->oComm()->PortOpen())
            qFatal("the port did not open");
        // The live view is opened through its menu action, found by shortcut, before it is looked
        // up among the window's children.
        for (QAction *a : window->toolsMenu()->actions())
            if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+L")))
                a->trigger();
        auto *view = window->findChild<LiveView *>();
        view->ui()->stationBox->setValue(1);
        view->ui()->periodList->setCurrentIndex(1); // 1 s
        view->start();
    } else if (which == QLatin1String("cli")) {
        cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cli.setStandardOutputFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        cli.setProcessEnvironment(env);
        cli.start(bin + QStringLiteral("/tqm5516-cli"),
                  {QStringLiteral("--port"), port, QStringLiteral("poll"),
                   QStringLiteral("--period"), QStringLiteral("1")});
        // The process id is valid only once the program has started; a 0 here would make the
        // samples measure this process instead.
        if (!cli.waitForStarted(10000))
            qFatal("tqm5516-cli did not start");
        measuredPid = cli.processId();
    } else {
        measuredPid = sim.processId();
    }
    const auto resident = [&] {
        return measuredPid
                   ? bench::statusKib(QStringLiteral("/proc/%1/status").arg(measuredPid), "VmRSS")
                   : bench::residentKib();
    };

    // Stalls: how late a 10 ms timer fires.
    std::vector<double> stalls;
    QElapsedTimer stallClock;
    qint64 lastTickNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kStallTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = stallClock.nsecsElapsed();
        // The first tick has no predecessor and only sets the reference. After that, a tick 35 ms
        // after the last one counts as a 25 ms stall, and one that comes early counts as 0.
        if (lastTickNs != 0)
            stalls.push_back(std::max(0.0, double(now - lastTickNs) / 1e6 - kStallTickMs));
        lastTickNs = now;
    });
    stallClock.start();
    if (window)
        tick.start();

    std::vector<long> samples;
    QElapsedTimer wall;
    wall.start();
    for (int at = kSampleMs; at <= seconds * 1000; at += kSampleMs) {
        // Waits until a time counted from the start, so the cost of sampling doesn't add up: if
        // the first sample is done at 10015 ms, the next wait is 9985 ms. When already late, it is
        // 0.
        bench::serveFor(int(std::max<qint64>(0, at - wall.elapsed())));
        if ((measuredPid &&
             (which == QLatin1String("cli") ? cli : sim).state() != QProcess::Running))
            qFatal("the measured program ended early");
        samples.push_back(resident());
    }
    // Stopped before the teardown, so that closing the window and ending the programs don't count
    // as stalls.
    tick.stop();
    // Read while the window still exists, as the scheduler is reached through it; -1 marks a run
    // without a window.
    const qint64 cycles = window ? window->scheduler()->stats().requests : -1;
    const std::int64_t dropped = window ? window->scheduler()->stats().droppedBytes : -1;
    window.reset();
    bench::stopProcess(cli);
    bench::stopProcess(sim);
    bench::stopProcess(peer);

    const long atBaseline = samples[kBaselineMs / kSampleMs - 1];
    // The maximum covers the samples before 60 s too, so the difference can't be negative, and an
    // early peak counts as growth.
    const long most = *std::max_element(samples.begin(), samples.end());
    const QString flood =
        QStringLiteral("%1 flood, %2, %3 s")
            .arg(line == QLatin1String("tcp") ? QStringLiteral("TCP") : QStringLiteral("pty"))
            .arg(pace > 0 ? QStringLiteral("%1 bytes/s").arg(pace) : QStringLiteral("unpaced"))
            .arg(seconds);
    const QString name = which == QLatin1String("window") ? QStringLiteral("window (live view)")
                         : which == QLatin1String("cli")  ? QStringLiteral("tqm5516-cli poll")
                                                          : QStringLiteral("tqm5516-sim");
    QString extra;
    if (window || cycles >= 0)
        extra = QStringLiteral("; %1 requests, %2 bytes dropped").arg(cycles).arg(dropped);
    // The last column is growth over the 5 MB target: 80 MB at 60 s and a maximum of 83 MB give 3
    // / 5 = 0.6, and above 1 the target is missed.
    bench::printRow(QStringLiteral("RSS of %1 under a %2: max - value at 60 s").arg(name, flood),
                    QStringLiteral("%1 MB (%2 MB at 60 s, max %3 MB%4)")
                        .arg(megabytes(most - atBaseline), 0, 'f', 2)
                        .arg(megabytes(atBaseline), 0, 'f', 1)
                        .arg(megabytes(most), 0, 'f', 1)
                        .arg(extra),
                    QStringLiteral("<= 5 MB"),
                    bench::ratioText(megabytes(most - atBaseline) / 5.0));
    if (which == QLatin1String("window") && !stalls.empty()) {
        bench::printRow(
            QStringLiteral("Longest event-loop stall of the window under a %1").arg(flood),
            bench::msText(*std::max_element(stalls.begin(), stalls.end())));
        bench::printRow(
            QStringLiteral("99th-percentile event-loop stall of the window under a %1").arg(flood),
            bench::msText(bench::percentile(stalls, 99)));
    }
    // A missed target shows only in the printed rows; the exit code stays 0.
    return 0;
}
