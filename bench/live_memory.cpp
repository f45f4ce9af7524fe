// Resident memory of a week of live polling at a 1 s period on the real path: the live poller,
// its block reads, the line scheduler with its traffic history, the port object and its sio_*
// layer, down to a line in this process that answers as soon as the line's time allows (a
// module at 921600 bit/s, drifting readings); the live view's table, trend plot and CSV log
// take every cycle. The bench drives the clock: each cycle is stamped one second after the one
// before, and the next starts as soon as its reads are done, so a week runs in minutes. The
// view is minimised between hours and drawn once per hour of the clock (the plot draws only
// what can be seen).
#include "app/liveview.h"
#include "app/trendplot.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "line/linescheduler.h"
#include "live/livepoller.h"
#include "modbus/codec.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "sim/modbus_slave.h"
#include "sim/register_map.h"
#include "tests/support/windowfixture.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <thread>

using namespace testsupport;

namespace
{

constexpr int kRate = 921600;
// A request now and then goes unanswered: the no-reply path costs its real timeout.
constexpr int kSilentEvery = 100000;

// A module in this process below the sio_* layer: every request is served by the simulator's
// register map and its reply handed over once the line could have carried both frames.
class AnsweringLine final : public SerialBackend
{
public:
    explicit AnsweringLine(sim::RegisterMap &map) : m_map(map) {}
    ~AnsweringLine() override { *m_alive = false; }

    bool open(const QString &) override
    {
        m_open = true;
        return true;
    }
    void close() override
    {
        m_open = false;
        m_in.clear();
    }
    bool configure(const LineSettings &settings) override
    {
        m_rate = settings.rate;
        return true;
    }
    bool setFlowControl(LineFlow) override { return true; }
    bool setModemLine(ModemLine, bool) override { return true; }
    std::int32_t rate() const override { return m_rate; }
    SioError error() const override { return {}; }

    bool write(const QByteArray &bytes) override
    {
        if (!m_open)
            return false;
        ++m_requests;
        if (bytes.size() < 4 || !codec::CheckCRC(bytes, int(bytes.size())) ||
            m_requests % kSilentEvery == 0)
            return true;
        if (bytes.mid(1, 3) == QByteArray::fromHex("030028")) // the temperatures: a new reading
            m_map.advanceMeasurements();
        QByteArray reply = bytes.left(1) + sim::serve(m_map, bytes.mid(1, bytes.size() - 3)).reply;
        const std::uint16_t crc = codec::crc16(reply.constData(), reply.size());
        reply.append(char(crc & 0xFF)).append(char(crc >> 8));
        // Start, eight data and a stop bit per byte: the least the line takes.
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::nanoseconds((bytes.size() + reply.size()) * 10 *
                                                  std::int64_t(1000000000) / m_rate);
        QTimer::singleShot(0, [this, alive = m_alive, due, reply] {
            if (!*alive || !m_open)
                return;
            std::this_thread::sleep_until(due);
            m_in.append(reply);
            if (m_handlers.readable)
                m_handlers.readable();
        });
        return true;
    }

    std::int64_t read(char *buf, std::int64_t len) override
    {
        const auto n = std::min<std::int64_t>(len, m_in.size());
        std::memcpy(buf, m_in.constData(), std::size_t(n));
        m_in.remove(0, qsizetype(n));
        return n;
    }

private:
    sim::RegisterMap &m_map;
    bool m_open = false;
    std::int32_t m_rate = 9600;
    QByteArray m_in;
    std::int64_t m_requests = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

double megabytes(long kib)
{
    return double(kib) * 1024.0 / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                          QStringLiteral("Cycles polled (a week at 1 s)."),
                                          QStringLiteral("n"), QStringLiteral("604800"));
    program.parse(QStringLiteral("Resident memory of a week of live polling."), {cyclesOption});
    const int cycles = program.positive(cyclesOption);
    constexpr int kHour = 3600;
    if (cycles < 2 * kHour)
        qFatal("--cycles needs at least two hours (%d)", 2 * kHour);

    MessageRecorder messages; // a box would wait for a click
    sim::RegisterMap module;
    module.setDrift(5516);
    PortMap ports;
    ports.setExplicit({{1, QStringLiteral("in-process")}});
    ports.setSystemPortsEnabled(false);
    QTimer pollTimer;
    cComm comm(ports, [&module] { return std::make_unique<AnsweringLine>(module); });
    comm.InitObject(&pollTimer);
    if (comm.OpenComm(1, kRate, 0, 0) != cComm::Opened)
        qFatal("the in-process line did not open: %s", qPrintable(comm.lastOpenError()));
    modbus::LineScheduler line(&comm);

    QDateTime now = QDateTime::currentDateTime();
    const auto clock = [&now] { return now; };
    LiveView view(
        &line, [&comm] { return comm.PortOpen(); }, clock);
    view.resize(1000, 780);
    view.show();
    view.findChild<live::TrendPlot *>()->setRange(live::TrendPlot::Range::All);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("week.csv"));
    if (!view.startLog(logPath))
        qFatal("cannot log");
    QCoreApplication::processEvents();
    view.showMinimized();
    QCoreApplication::processEvents();

    // The view's own poller waits a real period; this one starts the next cycle at once.
    live::LivePoller poller(&line, clock);
    poller.setPeriod(std::chrono::milliseconds(0));
    poller.setResistances(true);

    const long start = bench::residentKib();
    long firstHour = 0, most = 0;
    int done = 0, failed = 0;
    QElapsedTimer wall;
    QEventLoop loop;
    QObject::connect(&poller, &live::LivePoller::cycleDone, &view, &LiveView::showCycle);
    QObject::connect(&poller, &live::LivePoller::cycleDone, &loop,
                     [&](const live::Cycle &, const modbus::Result &read) {
                         if (!read.ok())
                             ++failed;
                         now = now.addMSecs(1000);
                         if (++done % kHour == 0) {
                             // The hour drawn, as a window in view would have it.
                             view.showNormal();
                             QCoreApplication::processEvents();
                             const long rss = bench::residentKib();
                             if (done == kHour)
                                 firstHour = rss;
                             most = std::max(most, rss);
                             view.showMinimized();
                         }
                         if (done >= cycles) {
                             poller.stop();
                             loop.quit();
                         }
                     });
    QObject::connect(&poller, &live::LivePoller::lineLost, &loop, [] { qFatal("line lost"); });
    wall.start();
    poller.start(1);
    loop.exec();
    const double seconds = double(wall.elapsed()) / 1000.0;
    view.showNormal();
    QCoreApplication::processEvents();
    const long end = bench::residentKib();
    most = std::max(most, end);
    const double growthMb = megabytes(most - firstHour);
    const modbus::LineStats stats = line.stats();
    view.stopLog();

    bench::printRow(
        QStringLiteral("Live polling memory, %1 cycles of 2 block reads at 1 s of the bench's "
                       "clock, real path to the sio_* layer, line in process at %2 bit/s")
            .arg(cycles)
            .arg(kRate),
        QStringLiteral("RSS %1 MB at the start, %2 MB after the first hour, at most %3 MB later "
                       "(%4 MB at the end): growth %5 MB; %6 s to run (%7 ms a cycle); %8 "
                       "requests, %9 cycles not whole; log %10 MB")
            .arg(megabytes(start), 0, 'f', 1)
            .arg(megabytes(firstHour), 0, 'f', 1)
            .arg(megabytes(most), 0, 'f', 1)
            .arg(megabytes(end), 0, 'f', 1)
            .arg(growthMb, 0, 'f', 2)
            .arg(seconds, 0, 'f', 0)
            .arg(seconds * 1000.0 / cycles, 0, 'f', 2)
            .arg(stats.requests)
            .arg(failed)
            .arg(double(QFileInfo(logPath).size()) / 1e6, 0, 'f', 0),
        QStringLiteral("growth <= 10 MB over the first hour's"), bench::ratioText(growthMb / 10.0));
    if (!messages.messages().isEmpty())
        qWarning("messages: %s", qPrintable(messages.texts().join(u'|')));
    return 0;
}
