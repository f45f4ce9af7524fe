// What the traffic window (工具 → 通信记录) adds to an hour of full polling: the live view at
// 500 ms with resistances at 9600 bit/s is three block reads a cycle (temperatures,
// resistances, the module's registers), 43,200 frames an hour. The hour is fed through the
// scheduler's own trafficRecorded signal with the frames' times advancing, faster than the
// line would carry them. On the line the window takes new lines in at most 500 ms after the
// first of them came, about once a cycle; here it takes them in at the end of every cycle and
// draws each time. The same
// feed runs with the window closed, and the figures are the differences: resident memory and CPU
// time, the CPU time as a share of the hour's.
#include "app/trafficwindow.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "session/blockread.h"
#include "device/registers.h"
#include "modbus/codec.h"
#include "tests/support/windowfixture.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTest>

using namespace testsupport;

namespace
{

QByteArray withCrc(QByteArray frame)
{
    std::uint8_t low = 0, high = 0;
    codec::GetCRC(frame, static_cast<int>(frame.size()), low, high);
    frame.append(static_cast<char>(low));
    frame.append(static_cast<char>(high));
    return frame;
}

QByteArray blockReply(int registers, int cycle)
{
    QByteArray frame;
    frame.append(char(1)).append(char(3)).append(static_cast<char>(2 * registers));
    for (int i = 0; i < registers; ++i) {
        const int value = 230 + 10 * i + cycle % 7;
        frame.append(static_cast<char>(value >> 8)).append(static_cast<char>(value & 0xFF));
    }
    return withCrc(frame);
}

struct Feed {
    modbus::LineScheduler *line;
    TrafficModel *model;
    std::int64_t startMs;
    // One cycle's frames, 500 ms apart a cycle, the reply 30 ms after its request.
    void cycle(int i)
    {
        static const std::pair<std::uint16_t, int> blocks[] = {
            {reg::kTemperatureBase, 8}, {reg::kResistanceBase, 8}, {0x001E, 6}};
        std::int64_t when = startMs + std::int64_t(i) * 500;
        for (const auto &[address, count] : blocks) {
            modbus::TrafficEntry tx;
            tx.when = QDateTime::fromMSecsSinceEpoch(when);
            tx.sent = true;
            tx.bytes = device::readRequest(1, address, static_cast<std::uint16_t>(count));
            tx.sender = modbus::Sender::Live;
            emit line->trafficRecorded(tx);
            QCoreApplication::processEvents();
            modbus::TrafficEntry rx;
            rx.when = QDateTime::fromMSecsSinceEpoch(when + 30);
            rx.bytes = blockReply(count, i);
            rx.sender = tx.sender;
            rx.sinceRequestMs = 30;
            emit line->trafficRecorded(rx);
            QCoreApplication::processEvents();
            when += 60;
        }
        model->flush();
        QCoreApplication::processEvents();
    }
};

struct Run {
    long rssGrowthKib = 0;
    double cpuMs = 0;
    double wallMs = 0;
    int rows = 0;
};

Run feedHour(frmMain &window, bool open, int cycles)
{
    TrafficWindow traffic(window.scheduler(), {}, &window);
    if (open) {
        traffic.resize(1240, 600);
        traffic.show();
        if (!QTest::qWaitForWindowExposed(&traffic))
            qFatal("the traffic window was not shown");
    }
    QCoreApplication::processEvents();
    Feed feed{window.scheduler(), traffic.model(), QDateTime::currentMSecsSinceEpoch()};
    const long rssBefore = bench::residentKib();
    const double cpuBefore = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < cycles; ++i)
        feed.cycle(i);
    Run run;
    run.cpuMs = processCpuMs() - cpuBefore;
    run.wallMs = double(wall.elapsed());
    run.rssGrowthKib = bench::residentKib() - rssBefore;
    run.rows = traffic.model()->rowCount();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                          QStringLiteral("Cycles of 500 ms fed (7200: an hour)."),
                                          QStringLiteral("n"), QStringLiteral("7200"));
    program.parse(QStringLiteral("What the traffic window adds to an hour of full polling."),
                  {cyclesOption});
    const int cycles = program.positive(cyclesOption);

    MessageRecorder messages;
    mapPorts({});
    frmMain window;
    window.show();
    QCoreApplication::processEvents();

    // Closed first, so that what the feed itself costs is paid and counted in both runs.
    const Run closed = feedHour(window, false, cycles);
    const Run open = feedHour(window, true, cycles);
    if (open.rows != 6 * cycles)
        qFatal("the window shows %d lines of %d", open.rows, 6 * cycles);

    const double hourMs = double(cycles) * 500.0;
    const double addedMb = double(open.rssGrowthKib - closed.rssGrowthKib) * 1024.0 / 1e6;
    const double addedCpu = 100.0 * (open.cpuMs - closed.cpuMs) / hourMs;
    bench::printRow(
        QStringLiteral("Traffic window memory, %1 frames (%2 s of polling at 500 ms) fed at once")
            .arg(6 * cycles)
            .arg(cycles / 2),
        QStringLiteral("adds %1 MB resident (growth %2 MB open, %3 MB closed)")
            .arg(addedMb, 0, 'f', 2)
            .arg(double(open.rssGrowthKib) * 1024.0 / 1e6, 0, 'f', 2)
            .arg(double(closed.rssGrowthKib) * 1024.0 / 1e6, 0, 'f', 2),
        QStringLiteral("<= 5 MB"), bench::ratioText(addedMb / 5.0));
    bench::printRow(
        QStringLiteral("Traffic window CPU over the same feed"),
        QStringLiteral("adds %1 % of a core (%2 s CPU open, %3 s closed, of %4 s polled; fed in "
                       "%5 s)")
            .arg(addedCpu, 0, 'f', 3)
            .arg(open.cpuMs / 1000.0, 0, 'f', 2)
            .arg(closed.cpuMs / 1000.0, 0, 'f', 2)
            .arg(hourMs / 1000.0, 0, 'f', 0)
            .arg(open.wallMs / 1000.0, 0, 'f', 1),
        QStringLiteral("<= 2 %"), bench::ratioText(addedCpu / 2.0));
    return 0;
}
