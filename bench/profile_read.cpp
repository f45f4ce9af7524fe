// 读取全部 of the module configuration window at 9600 bit/s: five block reads of the channel
// registers and one of the module registers, and the same with a module that refuses block
// reads (46 single reads; the first run also has the refused block). Each time runs from the start
// of the read to its result, through the real window's line scheduler. The reference is the line
// time of every request and reply at 9600 bit/s with the simulator's turnaround.
#include "app/messagebox.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "session/profileio.h"
#include "sim/module_simulator.h"
#include "tests/support/windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

using namespace testsupport;

namespace
{

constexpr int kRuns = 5;
constexpr double kTargetMs = 3000;

struct Timing {
    double medianMs = -1;
    bool complete = false;
    int frames = 0;
};

Timing measure(bool singleReads)
{
    QTemporaryDir dir;
    sim::ModuleSimulator::Options options;
    options.singleReads = singleReads;
    auto module = startModule(dir, QStringLiteral("COM1"), options);
    auto window = openWindowOn(*module, options);
    Timing timing;
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        device::ProfileSession session(window->scheduler());
        QEventLoop loop;
        QElapsedTimer clock;
        bool complete = false;
        QObject::connect(&session, &device::ProfileSession::readFinished, &loop,
                         [&](const device::ReadResult &result) {
                             times.push_back(double(clock.nsecsElapsed()) / 1e6);
                             complete = result.complete;
                             loop.quit();
                         });
        module->clearFrames();
        clock.start();
        session.readAll(std::uint8_t(options.address));
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        timing.complete = complete;
        timing.frames = int(module->receivedFrames().size());
        if (!complete)
            return timing;
    }
    timing.medianMs = bench::percentile(times, 50);
    return timing;
}

// Line time of `bytes` at 9600 bit/s, 10 bits a byte, in ms.
double lineMs(int bytes)
{
    return bytes * 10 * 1000.0 / 9600;
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    MessageRecorder messages; // the one notice of the fallback to single reads

    const double turnaround = double(sim::ModuleSimulator::kTurnaround.count());
    // 5 reads of 8 registers (reply 21 bytes), 1 of 6 (reply 17 bytes); requests 8 bytes.
    const double blockReference = 5 * (lineMs(8 + 21) + turnaround) + lineMs(8 + 17) + turnaround;
    // 46 reads of one register (reply 7 bytes); the refused block of the first run only is
    // left out, as the median is of the later runs.
    const double singleReference = 46 * (lineMs(8 + 7) + turnaround);

    const Timing block = measure(false);
    if (!block.complete) {
        std::fprintf(stderr, "block read-all did not complete\n");
        return 1;
    }
    bench::printRow(
        QStringLiteral("读取全部 at 9600 bit/s, block reads (%1 requests)").arg(block.frames),
        bench::msText(block.medianMs, 0), bench::msText(kTargetMs, 0),
        bench::ratioText(block.medianMs / kTargetMs));
    bench::printRow(QStringLiteral("  its line time and turnaround (reference)"),
                    bench::msText(blockReference, 0), {},
                    bench::ratioText(block.medianMs / blockReference));

    const Timing single = measure(true);
    if (!single.complete) {
        std::fprintf(stderr, "single-read read-all did not complete\n");
        return 1;
    }
    bench::printRow(QStringLiteral("读取全部 at 9600 bit/s, single-read fallback (%1 requests)")
                        .arg(single.frames),
                    bench::msText(single.medianMs, 0), {},
                    bench::ratioText(single.medianMs / block.medianMs) +
                        QStringLiteral(" of block"));
    bench::printRow(QStringLiteral("  its line time and turnaround (reference)"),
                    bench::msText(singleReference, 0), {},
                    bench::ratioText(single.medianMs / singleReference));
    return 0;
}
