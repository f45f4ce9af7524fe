// The station scan of 工具 → 查找模块… through the real window, its line scheduler and port
// object, against one simulator serving several stations on a pseudo-terminal:
// - a full scan 1..247 with two modules on the line at 9600 and at 115200 bit/s, with the
//   time per absent station; beside it a scanner with a fixed 1 s timeout, mbpoll -o 1, run
//   on a few absent stations and on the found ones of the same line, and extrapolated to the
//   same 247 stations;
// - stations 1, 100 and 247 found at every rate of the module's baud list that the port opens.
#include "app/findmodules.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "device/moduleparams.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_findmodules.h"
#include "ui_frmmain.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <algorithm>

using namespace testsupport;

namespace
{

struct Run {
    bool opened = false;
    bool ended = false;
    double totalMs = 0;
    QList<int> found;
    std::vector<double> absentMs; // from one probe's outcome to the next, absent stations only
    std::vector<double> foundMs;  // probe and block read of a found station
    int waitMs = 0;
    std::vector<double> mbpollAbsentMs; // mbpoll -o 1, whole process, per absent station tried
    std::vector<double> mbpollFoundMs;
};

// mbpoll -o 1 reading the eight temperatures of one station once; the whole process's time.
double mbpollMs(const QString &mbpoll, const QString &path, int baud, int station)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(mbpoll,
                  {"-m", "rtu", "-b", QString::number(baud), "-P", "none", "-a",
                   QString::number(station), "-0", "-r", "40", "-c", "8", "-o", "1", "-1", path});
    process.waitForFinished(20000);
    return double(clock.nsecsElapsed()) / 1e6;
}

// Absent stations mbpoll tries: a few, spread over the range.
const QList<int> kAbsentTried{2, 100, 246};

FindModules *dialogOf(frmMain &window)
{
    for (QAction *action : window.toolsMenu()->actions())
        if (action->text().remove(u'&').startsWith(QStringLiteral("查找模块")))
            action->trigger();
    return window.findChild<FindModules *>();
}

Run fullScan(const QTemporaryDir &dir, const QList<int> &stations, int baud, bool withMbpoll)
{
    Run run;
    sim::ModuleSimulator::Options options;
    options.addresses = stations;
    options.address = stations.first();
    options.baud = baud;
    auto module = startModule(dir, QStringLiteral("line%1").arg(baud), options);
    auto window = openWindowOn(*module, options);
    run.opened = window->oComm()->PortOpen();
    if (!run.opened)
        return run;
    FindModules *dialog = dialogOf(*window);
    detect::StationScan &scan = *dialog->findChild<detect::StationScan *>();

    QElapsedTimer clock;
    double last = 0;
    int lastFound = 0;
    QEventLoop loop;
    const auto step = [&](bool closesAFound) {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        (closesAFound ? run.foundMs : run.absentMs).push_back(now - last);
        last = now;
    };
    QObject::connect(&scan, &detect::StationScan::probed, &loop, [&](int) {
        if (scan.found().size() == lastFound) // else its block read follows
            step(false);
    });
    QObject::connect(&scan, &detect::StationScan::stationUpdated, &loop, [&](int) {
        lastFound = static_cast<int>(scan.found().size());
        step(true);
    });
    QObject::connect(&scan, &detect::StationScan::finished, &loop, [&] {
        run.totalMs = double(clock.nsecsElapsed()) / 1e6;
        run.ended = true;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    clock.start();
    dialog->ui()->btnScan->click();
    run.waitMs = int(scan.waitPerStation().count());
    loop.exec();
    for (const detect::FoundStation &f : scan.found())
        run.found << f.station;
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (!mbpoll.isEmpty() && withMbpoll) {
        window->ui()->cmdClosePort->click(); // the line is mbpoll's now
        for (int station : kAbsentTried)
            if (!stations.contains(station))
                run.mbpollAbsentMs.push_back(mbpollMs(mbpoll, module->linkPath(), baud, station));
        for (int station : stations)
            run.mbpollFoundMs.push_back(mbpollMs(mbpoll, module->linkPath(), baud, station));
    }
    return run;
}

QString listText(const QList<int> &values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(QStringLiteral(", "));
}

double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

void fullScanFigures(const QTemporaryDir &dir, int baud, double targetSeconds)
{
    const QList<int> modules{1, 247};
    const Run run = fullScan(dir, modules, baud, true);
    const QString figure = QStringLiteral("Station scan 1..247, two modules, %1 bit/s").arg(baud);
    if (!run.ended || run.found != modules) {
        bench::printRow(figure, QStringLiteral("FAILED (ended %1, found %2)")
                                    .arg(run.ended ? "yes" : "no", listText(run.found)));
        return;
    }
    const double seconds = run.totalMs / 1000.0;
    bench::printRow(figure, QStringLiteral("%1 s").arg(seconds, 0, 'f', 2),
                    QStringLiteral("<= %1 s").arg(targetSeconds),
                    bench::ratioText(seconds / targetSeconds));
    bench::printRow(QStringLiteral("  time per absent station, %1 bit/s (mean / p99 / max of %2)")
                        .arg(baud)
                        .arg(run.absentMs.size()),
                    QStringLiteral("%1 / %2 / %3 ms (wait %4 ms)")
                        .arg(mean(run.absentMs), 0, 'f', 1)
                        .arg(bench::percentile(run.absentMs, 99), 0, 'f', 1)
                        .arg(*std::max_element(run.absentMs.begin(), run.absentMs.end()), 0, 'f', 1)
                        .arg(run.waitMs),
                    QStringLiteral("line time + 50 ms margin"),
                    bench::ratioText(mean(run.absentMs) / run.waitMs));
    // A fixed 1 s timeout waits that long at every absent station: mbpoll -o 1 run on a few of
    // them and on the found ones, extrapolated to the whole range.
    const QString mbFigure =
        QStringLiteral("  a scanner with a fixed 1 s timeout, mbpoll -o 1, %1 bit/s").arg(baud);
    if (run.mbpollAbsentMs.empty()) {
        bench::printRow(mbFigure, QStringLiteral("not measured: mbpoll is not installed"));
        return;
    }
    double mbpollTotalMs = mean(run.mbpollAbsentMs) * double(run.absentMs.size());
    for (double ms : run.mbpollFoundMs)
        mbpollTotalMs += ms;
    bench::printRow(
        mbFigure,
        QStringLiteral("%1 s (mean %2 ms at %3 absent stations tried x %4 absent, "
                       "+ %5 found as run); ours %6 s")
            .arg(mbpollTotalMs / 1000.0, 0, 'f', 1)
            .arg(mean(run.mbpollAbsentMs), 0, 'f', 0)
            .arg(run.mbpollAbsentMs.size())
            .arg(run.absentMs.size())
            .arg(run.mbpollFoundMs.size())
            .arg(seconds, 0, 'f', 2),
        QStringLiteral("reference"),
        QStringLiteral("ours / mbpoll's %1").arg(bench::ratioText(run.totalMs / mbpollTotalMs)));
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    MessageRecorder messages;
    QTemporaryDir dir;

    fullScanFigures(dir, 9600, 25);
    fullScanFigures(dir, 115200, 15);

    // Every rate of the module's list, where the port object opens it.
    const QList<int> stations{1, 100, 247};
    for (const QString &entry : device::moduleBaudEntries()) {
        bool ok = false;
        const int baud = entry.toInt(&ok);
        if (!ok)
            continue; // a code that names no rate
        const QString figure = QStringLiteral("Stations 1, 100, 247 found at %1 bit/s").arg(baud);
        const Run run = fullScan(dir, stations, baud, false);
        if (!run.opened) {
            bench::printRow(figure,
                            QStringLiteral("not tried: the port does not open at this rate"));
            continue;
        }
        const bool all = run.ended && run.found == stations;
        bench::printRow(
            figure,
            QStringLiteral("%1 (found %2; scan %3 s, wait %4 ms per station)")
                .arg(all ? QStringLiteral("all") : QStringLiteral("MISSED"), listText(run.found))
                .arg(run.totalMs / 1000.0, 0, 'f', 1)
                .arg(run.waitMs),
            QStringLiteral("all three"), all ? QStringLiteral("ok") : QStringLiteral("FAIL"));
    }
    return 0;
}
