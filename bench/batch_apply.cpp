// One profile to 12 stations at 9600 bit/s through the real window's line scheduler: each
// station's channel settings written, read back and loop-checked (模块配置's 写入多个站 and
// `apply --stations`). The target is 25 s. The floor is the line time of every request and
// reply at 9600 bit/s, 11 bits a byte (start, 8 data, parity or a second stop bit, stop), and
// a 3.5-character gap after each frame, as Modbus RTU asks. A pseudo-terminal carries 8N1
// only, so the simulator paces 10 bits a byte: that floor is given too.
#include "app/messagebox.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "device/applyplan.h"
#include "session/batch.h"
#include "session/blockread.h"
#include "sim/module_simulator.h"
#include "tests/support/windowfixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

using namespace testsupport;

namespace
{

constexpr int kStations = 12;
constexpr int kRuns = 3;
constexpr double kTargetMs = 25000;
constexpr int kBaud = 9600;
constexpr double kGapCharacters = 3.5;

device::Profile sampleProfile()
{
    device::Profile p;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        device::ChannelSettings &c = p.channels[ch];
        c.typeCode = reg::kSensorTypes[(ch + 3) % reg::kSensorTypes.size()].code;
        c.enable = true;
        c.k = static_cast<std::uint16_t>(40000 + 7 * ch);
        c.b = static_cast<std::uint16_t>(65000 - 11 * ch);
        c.offset = static_cast<std::int16_t>(-320 + 91 * ch);
    }
    return p;
}

double frameMs(int bytes, double bitsPerByte)
{
    return (bytes + kGapCharacters) * bitsPerByte * 1000.0 / kBaud;
}

// Requests and replies of one station: the plan's writes (function 16: 9 + 2 n bytes, reply 8;
// function 06: 8 and its echo of 8), the read-back (five blocks of 8 registers, one of 6) and
// the loop check (enable, temperatures, resistances: 8 registers each; the inputs: 1).
double stationFloorMs(const device::Profile &profile, double bitsPerByte, int *transactions)
{
    const auto frame = [bitsPerByte](int bytes) { return frameMs(bytes, bitsPerByte); };
    double ms = 0;
    int count = 0;
    for (const device::WriteStep &step : device::applyPlan(profile, {})) {
        const int request = step.block() ? 9 + 2 * int(step.values.size()) : 8;
        ms += frame(request) + frame(8);
        ++count;
    }
    for (int registers : {8, 8, 8, 8, 8, 6, 8, 8, 8, 1}) {
        ms += frame(8) + frame(device::readReplyLength(registers));
        ++count;
    }
    *transactions = count;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    MessageRecorder messages;
    QTemporaryDir dir;
    sim::ModuleSimulator::Options options;
    for (int s = 1; s <= kStations; ++s)
        options.addresses << s;
    auto module = startModule(dir, QStringLiteral("COM1"), options);
    auto window = openWindowOn(*module, options);
    std::vector<int> stations;
    for (int s = 1; s <= kStations; ++s)
        stations.push_back(s);
    const device::Profile profile = sampleProfile();

    std::vector<double> times;
    int requests = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (sim::ModuleSimulator *m : module->stations())
            m->clearFrames();
        device::BatchApply batch(window->scheduler());
        QEventLoop loop;
        QElapsedTimer clock;
        bool allVerified = false;
        QObject::connect(&batch, &device::BatchApply::finished, &loop,
                         [&](const device::BatchResult &result) {
                             times.push_back(double(clock.nsecsElapsed()) / 1e6);
                             allVerified = result.allVerified();
                             loop.quit();
                         });
        clock.start();
        batch.start(stations, profile);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!allVerified) {
            std::fprintf(stderr, "run %d: not every station verified\n", run + 1);
            return 1;
        }
        requests = 0;
        for (sim::ModuleSimulator *m : module->stations())
            requests += int(m->receivedFrames().size());
    }
    int transactions = 0;
    const double floorMs = kStations * stationFloorMs(profile, 11, &transactions);
    const double floor8N1Ms = kStations * stationFloorMs(profile, 10, &transactions);
    const double medianMs = bench::percentile(times, 50);
    bench::printRow(QStringLiteral("one profile to %1 stations at 9600 bit/s, read back and "
                                   "loop-checked (%2 requests)")
                        .arg(kStations)
                        .arg(requests),
                    bench::msText(medianMs, 0), bench::msText(kTargetMs, 0),
                    bench::ratioText(medianMs / kTargetMs));
    bench::printRow(QStringLiteral("  its line-time floor: %1 transactions, 11 bits a byte, "
                                   "3.5-character gaps (reference)")
                        .arg(kStations * transactions),
                    bench::msText(floorMs, 0), {}, bench::ratioText(medianMs / floorMs));
    bench::printRow(QStringLiteral("  the same at 10 bits a byte, 8N1 as this line carries it "
                                   "(reference)"),
                    bench::msText(floor8N1Ms, 0), {}, bench::ratioText(medianMs / floor8N1Ms));
    return 0;
}
