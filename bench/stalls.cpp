// Where the event loop may wait on the line: the start-up probe over a port map of 16 numbers,
// half of them without a device; the longest stall of the loop while a frame goes out at
// 300 bit/s on a line that drains at its rate; and what a closed port costs while idle.
#include "bench/benchsupport.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "tests/serial/pty.h"
#include "tests/support/recordingbackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <memory>
#include <vector>

namespace
{

double cpuMs()
{
    // The clock counts the CPU time of every thread in the process, so a reading means something
    // only as the difference between two calls.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Turns a nested event loop for the given time, so timers and line events are served while the
// caller waits. The timer is precise because Qt's default coarse type may be off by 5 %, which is
// 250 ms in a run of 5000.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void startUpProbe()
{
    // Holds the Pty objects through all 20 rounds, since the map keeps only their paths.
    std::vector<std::unique_ptr<Pty>> ptys;
    PortMap ports;
    ports.setSystemPortsEnabled(false);
    QMap<int, QString> map;
    for (int n = 1; n <= 16; ++n) {
        // Odd numbers 1 to 15 get a pseudo-terminal and even ones a path with no device behind it,
        // which gives the 8 ports the check below expects.
        if (n % 2 == 1) {
            ptys.push_back(std::make_unique<Pty>());
            map.insert(n, ptys.back()->slavePath());
        } else {
            map.insert(n, QStringLiteral("/dev/ttyABSENT%1").arg(n));
        }
    }
    ports.setExplicit(map);
    std::vector<double> sample;
    for (int i = 0; i < 20; ++i) {
        // A fresh object each round, set up before the clock starts, so only the port listing is
        // timed. The timer is declared before comm and so is destroyed after it.
        QTimer timer;
        cComm comm(ports);
        comm.InitObject(&timer);
        QVector<std::int32_t> list;
        QElapsedTimer elapsed;
        elapsed.start();
        const int count = comm.GetComPortList(list);
        sample.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        if (count != 8)
            qFatal("the probe found %d ports, not 8", count);
    }
    bench::printRow(QStringLiteral("Start-up probe, 16 mapped ports of which 8 absent (median)"),
                    bench::msText(bench::percentile(sample, 50)), QStringLiteral("< 100 ms"),
                    bench::ratioText(bench::percentile(sample, 50) / 100.0));
    bench::printRow(QStringLiteral("  the same, slowest of 20"),
                    bench::msText(bench::percentile(sample, 100)), QStringLiteral("< 100 ms"),
                    bench::ratioText(bench::percentile(sample, 100) / 100.0));
}

void writeStall()
{
    PortMap ports;
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{1, QStringLiteral("/line/300")}});
    auto record = std::make_shared<LineRecord>();
    QTimer poll;
    cComm comm(ports, recordingLines(record, false));
    comm.InitObject(&poll);
    if (comm.OpenComm(1, 300, 0, 0) != cComm::Opened)
        qFatal("the recording line did not open");

    // A 1 ms ticker: the longest gap between its ticks is the longest stall of the loop.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    double longest = 0;
    // The gap includes the ticker's own interval, so an undisturbed loop shows about 1 ms, not 0.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    // The first 50 ms let the ticker settle; the longest gap seen in them is then thrown away.
    runFor(50);
    longest = 0;
    sinceTick.restart();

    // Eight bytes at 10 bits each take 80 / 300 s, about 267 ms, so a write that waited for the
    // line to drain would miss the 100 ms target by itself.
    const QByteArray frame = QByteArray::fromHex("01030023000175c0");
    QElapsedTimer call;
    call.start();
    comm.SendData(frame);
    const double callMs = double(call.nsecsElapsed()) / 1e6;
    // Handed over; now the line takes its time while the loop turns.
    QElapsedTimer drain;
    drain.start();
    // drainedAtMs is negative until the line has drained. Short turns of 10 ms keep the ticker
    // running and limit the precision of the drain time; the 5 s cap ends the wait if the drain is
    // never recorded.
    while (record->drainedAtMs < 0 && drain.elapsed() < 5000)
        runFor(10);
    // The drain clock started only after SendData returned, so the call's own time is added back.
    const double lineMs = double(drain.nsecsElapsed()) / 1e6 + callMs;
    // No tick can fire inside the call. If the line had already drained on return, the loop above
    // would not turn and no later tick would show the gap, so the call is counted here.
    longest = std::max(longest, callMs);
    bench::printRow(QStringLiteral("Longest event-loop stall, 8-byte write at 300 bit/s"),
                    bench::msText(longest), QStringLiteral("< 100 ms"),
                    bench::ratioText(longest / 100.0));
    bench::printRow(QStringLiteral("  the write call itself / the line's drain time"),
                    bench::msText(callMs, 2) + QStringLiteral(" / ") + bench::msText(lineMs));
}

void idleClosed()
{
    Pty pty;
    PortMap ports;
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{1, pty.slavePath()}});
    QTimer poll;
    cComm comm(ports);
    comm.InitObject(&poll);
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened)
        qFatal("the pseudo-terminal did not open");
    // The port is opened first so that the figure covers a port that was closed after use, not one
    // never opened.
    comm.CloseComm();
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&ticks] { ++ticks; });
    runFor(200);
    // Whatever closing left to do has had 200 ms to finish; the tick count and the CPU base start
    // after that.
    ticks = 0;
    const double before = cpuMs();
    QElapsedTimer wall;
    wall.start();
    runFor(5000);
    const double used = cpuMs() - before;
    bench::printRow(QStringLiteral("Idle CPU, port closed"),
                    QStringLiteral("%1 ms CPU in %2 s, %3 polls")
                        .arg(used, 0, 'f', 1)
                        .arg(double(wall.elapsed()) / 1000.0, 0, 'f', 1)
                        .arg(ticks));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    startUpProbe();
    writeStall();
    idleClosed();
    return 0;
}
