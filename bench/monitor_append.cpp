// The traffic monitor of the real window in a long run: the cost of one AddMonitorText after
// 1,000, 100,000 and 1,000,000 lines have been logged, and the memory held. The monitor keeps at
// most TrafficMonitor::kDefaultMaxLines lines, so neither may grow with what was logged before.
//
// Each number of lines has a window of its own, filled once. The samples then go round the three
// windows in turn, so that other work on the machine weighs on all three alike, and the median
// of a window's samples is its figure. The samples add 2,400 lines in all to each window, so the
// 1,000 and 2,500 cases stay below the bound while they are measured.
#include "app/frmmain.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "tests/support/windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>
#include <memory>

using namespace testsupport;

namespace
{

// A request as the pipeline logs it: two lines.
const QString kRecord = QStringLiteral("发送: \r\n01 03 00 1E 00 01 E4 0C");
constexpr qint64 kLinesPerRecord = 2;
constexpr qint64 kPaintEvery = 100; // while filling, the window gets to paint now and then
// 2,500 is a reference: a fuller window that has not reached the bound, so nothing is dropped.
constexpr qint64 kSizes[] = {1000, 2500, 100000, 1000000};
constexpr qint64 kReported[] = {1000, 100000, 1000000};
constexpr qint64 kBelowBound = 2500;
constexpr int kRounds = 20;
constexpr int kSample = 30; // appends per sample

enum Kind { Append = 0, AppendAndPaint = 1 };

struct Monitor {
    std::unique_ptr<frmMain> window;
    qint64 logged = 0;
};
std::map<qint64, Monitor> g_monitors;

// Resident memory while the largest window fills, at its checkpoints.
std::map<qint64, long> g_fillKib;

Monitor &monitorAt(qint64 lines)
{
    Monitor &m = g_monitors[lines];
    if (!m.window) {
        m.window = std::make_unique<frmMain>();
        m.window->show();
        QApplication::processEvents();
        const bool largest = lines == kSizes[std::size(kSizes) - 1];
        if (largest)
            g_fillKib[0] = bench::residentKib();
        while (m.logged < lines) {
            m.window->AddMonitorText(kRecord);
            m.logged += kLinesPerRecord;
            if ((m.logged / kLinesPerRecord) % kPaintEvery == 0)
                QApplication::processEvents();
            if (largest && (m.logged == 100000 || m.logged == lines))
                g_fillKib[m.logged] = bench::residentKib();
        }
        QApplication::processEvents();
    }
    return m;
}

void measure(benchmark::State &state, qint64 lines, Kind kind)
{
    Monitor &m = monitorAt(lines);
    frmMain &window = *m.window;
    for (auto _ : state) {
        window.AddMonitorText(kRecord);
        // The repaint that the append asks for, as the event loop then does it.
        if (kind == AppendAndPaint)
            QApplication::processEvents();
    }
    m.logged += kLinesPerRecord * qint64(state.iterations());
    QApplication::processEvents();
    state.counters["logged"] = double(lines);
    state.counters["kind"] = double(kind);
    state.counters["held_lines"] = window.monitor().lineCount();
}

struct Sample {
    double us;
    double heldLines;
};

// Keeps the samples for the table; the usual console report goes to standard error.
class Collector : public benchmark::ConsoleReporter
{
public:
    Collector() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto counter = [&](const char *name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : double(it->second);
            };
            // CPU time of the thread, in the unit set below: microseconds.
            samples[int(counter("kind"))][qint64(counter("logged"))].push_back(
                {run.GetAdjustedCPUTime(), counter("held_lines")});
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<int, std::map<qint64, std::vector<Sample>>> samples;
};

double medianUs(const std::vector<Sample> &samples)
{
    std::vector<double> us;
    for (const Sample &s : samples)
        us.push_back(s.us);
    return bench::percentile(us, 50);
}

void printKind(const std::map<qint64, std::vector<Sample>> &bySize, const QString &what)
{
    if (bySize.size() != std::size(kSizes))
        return;
    QStringList costs;
    for (qint64 lines : kReported)
        costs << QStringLiteral("%1 us").arg(medianUs(bySize.at(lines)), 0, 'f', 1);
    const double first = medianUs(bySize.at(kReported[0]));
    const double last = medianUs(bySize.at(kReported[std::size(kReported) - 1]));
    bench::printRow(what + QStringLiteral(", median of %1 x %2, at 1,000 / 100,000 / 1,000,000 "
                                          "lines logged")
                               .arg(kRounds)
                               .arg(kSample),
                    costs.join(QStringLiteral(" / ")), QStringLiteral("1M within 1.5x of 1k"),
                    QStringLiteral("1M/1k %1").arg(bench::ratioText(last / first)));
    const double below = medianUs(bySize.at(kBelowBound));
    bench::printRow(QStringLiteral("  reference: the same at 2,500 lines logged (below the bound, "
                                   "nothing dropped yet)"),
                    QStringLiteral("%1 us").arg(below, 0, 'f', 1), {},
                    QStringLiteral("2.5k/1k %1").arg(bench::ratioText(below / first)));
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    MessageRecorder messages; // the start-up warning of a window without ports
    mapPorts({});

    benchmark::Initialize(&argc, argv);
    for (int round = 0; round < kRounds; ++round) {
        for (qint64 lines : kSizes) {
            for (Kind kind : {Append, AppendAndPaint}) {
                const std::string name =
                    std::string(kind == Append ? "AddMonitorText" : "AddMonitorTextAndPaint") +
                    "/" + std::to_string(lines) + "/round:" + std::to_string(round);
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [lines, kind](benchmark::State &state) { measure(state, lines, kind); })
                    ->Iterations(kSample)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    Collector collector;
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);

    printKind(collector.samples[Append], QStringLiteral("Monitor: one AddMonitorText (2 lines)"));
    printKind(collector.samples[AppendAndPaint],
              QStringLiteral("Monitor: AddMonitorText and the repaint it causes"));

    const qint64 largest = kSizes[std::size(kSizes) - 1];
    if (g_fillKib.size() == 3 && g_monitors.count(largest)) {
        frmMain &window = *g_monitors.at(largest).window;
        const double before = double(g_fillKib.at(0)) / 1024.0;
        const double mid = double(g_fillKib.at(100000)) / 1024.0;
        const double end = double(g_fillKib.at(largest)) / 1024.0;
        bench::printRow(
            QStringLiteral("Monitor memory: process VmRSS before / at 100,000 / at 1,000,000 "
                           "lines logged into one window"),
            QStringLiteral("%1 / %2 / %3 MiB; %4 lines, %5 chars held at the end")
                .arg(before, 0, 'f', 1)
                .arg(mid, 0, 'f', 1)
                .arg(end, 0, 'f', 1)
                .arg(window.monitor().lineCount())
                .arg(window.monitor().box()->document()->characterCount()),
            QStringLiteral("bounded: <= %1 lines, no growth").arg(TrafficMonitor::kDefaultMaxLines),
            QStringLiteral("1M/100k %1").arg(bench::ratioText(end / mid)));
    }
    // A read's two texts at the bound, the event loop turning between reads as it does when
    // replies come one by one: the worst of them is what a reply can pay for the trim.
    {
        frmMain &window = *monitorAt(largest).window;
        std::vector<double> us;
        QElapsedTimer clock;
        for (int i = 0; i < 20 * TrafficMonitor::kDefaultMaxLines / 4; ++i) {
            clock.start();
            window.AddMonitorText(kRecord);
            window.AddMonitorText(kRecord);
            us.push_back(double(clock.nsecsElapsed()) / 1000.0);
            QApplication::processEvents();
        }
        bench::printRow(QStringLiteral("Monitor: a read's log (2 texts) at the bound with the "
                                       "event loop between reads, p50 / p99 / max, %1 reads")
                            .arg(us.size()),
                        QStringLiteral("%1 / %2 / %3 us")
                            .arg(bench::percentile(us, 50), 0, 'f', 1)
                            .arg(bench::percentile(us, 99), 0, 'f', 1)
                            .arg(bench::percentile(us, 100), 0, 'f', 1),
                        QStringLiteral("max <= 2 ms (a whole tenth at once: 7 to 14 ms)"),
                        bench::ratioText(bench::percentile(us, 100) / 2000.0));
    }
    g_monitors.clear(); // the windows go before the application
    benchmark::Shutdown();
    return 0;
}
