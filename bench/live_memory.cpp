// Resident memory of the live view over seven days at a 1 s period: the real main window and
// live view, shown, with the CSV log open, fed 604,800 cycles of values directly with the
// injected clock (through a line it would take a week). The plot redraws once per hour fed.
#include "app/liveview.h"
#include "app/trendplot.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "tests/support/windowfixture.h"

#include <QAction>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMenu>
#include <cmath>

using namespace testsupport;

namespace
{

live::Cycle cycleAt(const QDateTime &when, int i)
{
    live::Cycle c;
    c.when = when;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        live::ChannelReading &r = c.channels[static_cast<std::size_t>(ch)];
        if (ch == 2) {
            r.state = live::ChannelState::Open;
            continue;
        }
        // Now and then no reply, and on day 3 an hour without any.
        if (i % 1000 == 999 || (i >= 3 * 86400 && i < 3 * 86400 + 3600)) {
            r.state = live::ChannelState::NoReply;
            continue;
        }
        r.state = live::ChannelState::Ok;
        r.temperature =
            static_cast<std::int16_t>(230 + 10 * ch + std::lround(20 * std::sin(i / (600.0 + ch))));
        r.resistance = static_cast<std::uint16_t>(1090 + ch);
    }
    return c;
}

double megabytes(long kib)
{
    return double(kib) * 1024.0 / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"), QStringLiteral("Cycles fed."),
                                          QStringLiteral("n"), QStringLiteral("604800"));
    program.parse(QStringLiteral("Resident memory of the live view."), {cyclesOption});
    const int cycles = program.positive(cyclesOption);

    MessageRecorder messages; // a box would wait for a click
    mapPorts({});
    frmMain window;
    window.show();
    QDateTime now = QDateTime::currentDateTime();
    // The window of the menu entry, but with the injected clock.
    LiveView view(
        window.scheduler(), [] { return true; }, [&now] { return now; }, &window);
    view.resize(1000, 780);
    view.show();
    view.findChild<live::TrendPlot *>()->setRange(live::TrendPlot::Range::All);
    QTemporaryDir dir;
    if (!view.startLog(dir.filePath(QStringLiteral("week.csv"))))
        qFatal("cannot log");
    QCoreApplication::processEvents();

    const long start = bench::residentKib();
    long firstHour = 0, most = 0;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < cycles; ++i) {
        view.showCycle(cycleAt(now, i));
        now = now.addMSecs(1000);
        if (i % 3600 == 3599) {
            QCoreApplication::processEvents(); // the plot draws what came
            const long rss = bench::residentKib();
            if (i == 3599)
                firstHour = rss;
            most = std::max(most, rss);
        }
    }
    QCoreApplication::processEvents();
    const long end = bench::residentKib();
    most = std::max(most, end);
    const double growthMb = megabytes(most - firstHour);
    const QFileInfo log(dir.filePath(QStringLiteral("week.csv")));

    bench::printRow(
        QStringLiteral("Live view memory, %1 cycles at 1 s fed with the injected clock")
            .arg(cycles),
        QStringLiteral("RSS %1 MB at the start, %2 MB after the first hour, at most %3 MB later "
                       "(%4 MB at the end): growth %5 MB; %6 s to feed, log %7 MB")
            .arg(megabytes(start), 0, 'f', 1)
            .arg(megabytes(firstHour), 0, 'f', 1)
            .arg(megabytes(most), 0, 'f', 1)
            .arg(megabytes(end), 0, 'f', 1)
            .arg(growthMb, 0, 'f', 2)
            .arg(double(wall.elapsed()) / 1000.0, 0, 'f', 0)
            .arg(double(log.size()) / 1e6, 0, 'f', 0),
        QStringLiteral("growth <= 10 MB over the first hour's"), bench::ratioText(growthMb / 10.0));
    view.stopLog();
    return 0;
}
