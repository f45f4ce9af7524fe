// Block reads of the eight temperatures through the window's line scheduler at 115200 bit/s,
// against a peer that answers at the wire's pace with no gap of its own (bench/wirepeer.h), so
// that what is left of a transaction besides the line's time is the client's own:
//   1. from the peer writing the reply's last byte to the reply decoded (p99 over --reads);
//   2. whole transactions beside mbpoll's for the same read (`mbpoll -c 8` in its polling
//      mode), interleaved in blocks. Both are timed the same way from the peer's side: the
//      time from one request to the next, less the pause each client makes between polls
//      (mbpoll's poll rate; ours the same pause on a timer), so mbpoll's start is not counted;
//      less the line's time of request and reply, it is the client's own part.
//      Ours is also timed inside, from the request written to the values decoded.
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "bench/wirepeer.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "session/blockread.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <optional>
#include <random>

using namespace testsupport;

namespace
{

constexpr int kBaud = 115200;
constexpr int kPauseMs = 20; // between two polls of either client

double nowMs()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) /
           1e6;
}

// Times the peer stamped, in ms of the same clock as nowMs().
class ModuleClock
{
public:
    explicit ModuleClock(bench::WirePeer &peer) : m_peer(peer) {}
    std::vector<double> takeRequests()
    {
        gather();
        std::vector<double> out;
        out.swap(m_requests);
        return out;
    }
    int requestCount()
    {
        gather();
        return int(m_requests.size());
    }
    double lastReply()
    {
        gather();
        return m_lastReply;
    }
    void clearReply()
    {
        gather();
        m_lastReply = -1;
    }

private:
    void gather()
    {
        for (const bench::WirePeer::Exchange &e : m_peer.takeExchanges()) {
            m_requests.push_back(double(e.requestFirstByteNs) / 1e6);
            m_lastReply = double(e.replyLastByteNs) / 1e6;
        }
    }

    bench::WirePeer &m_peer;
    std::vector<double> m_requests;
    double m_lastReply = -1;
};

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// One block read; returns the decode time and the request-written time, or nothing.
struct Timed {
    double written = -1; // request on the line
    double decoded = -1;
};

std::optional<Timed> readOnce(device::BlockReader &reader, modbus::LineScheduler &line)
{
    Timed t;
    QEventLoop loop;
    bool ok = false;
    const auto sent = QObject::connect(&line, &modbus::LineScheduler::frameSent,
                                       [&](const QByteArray &, modbus::Sender) {
                                           if (t.written < 0)
                                               t.written = nowMs();
                                       });
    reader.readChannels(1, device::ChannelRegister::Temperature,
                        [&](const device::ChannelValues &v, const device::BlockOutcome &o) {
                            t.decoded = nowMs();
                            ok = o.ok && v[0].raw.has_value();
                            loop.quit();
                        });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (t.decoded < 0)
        loop.exec();
    QObject::disconnect(sent);
    if (!ok)
        return std::nullopt;
    return t;
}

std::vector<double> cycles(const std::vector<double> &requests)
{
    std::vector<double> out;
    for (std::size_t i = 1; i < requests.size(); ++i)
        out.push_back(requests[i] - requests[i - 1] - kPauseMs);
    return out;
}

QString statsText(std::vector<double> v)
{
    return QStringLiteral("%1 / %2 / %3 ms")
        .arg(bench::percentile(v, 50), 0, 'f', 2)
        .arg(bench::percentile(v, 99), 0, 'f', 2)
        .arg(bench::percentile(v, 100), 0, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption readsOption(QStringLiteral("reads"),
                                         QStringLiteral("Number of timed block reads."),
                                         QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption transactionsOption(
        QStringLiteral("transactions"),
        QStringLiteral("Transactions of each client in the comparison with mbpoll."),
        QStringLiteral("n"), QStringLiteral("200"));
    program.parse(QStringLiteral("Times block reads through the line scheduler, beside mbpoll."),
                  {readsOption, transactionsOption});
    const int reads = program.positive(readsOption);
    const int transactions = program.positive(transactionsOption);
    if (transactions < 20)
        qFatal("--transactions needs at least 20");
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty())
        qFatal("mbpoll is not installed");

    QTemporaryDir dir;
    MessageRecorder messages;
    bench::WirePeer peer(kBaud);
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QString why;
    if (!peer.start(link, &why))
        qFatal("%s", qPrintable(why));
    ModuleClock clock(peer);
    mapPorts({{1, link}});

    auto window = std::make_unique<frmMain>();
    window->show();
    auto *ui = window->ui();
    ui->Combt->setCurrentIndex(ui->Combt->findText(QString::number(kBaud)));
    ui->cmdOpenPort->click();
    if (!window->oComm()->PortOpen())
        qFatal("the port to the peer did not open");
    modbus::LineScheduler &line = *window->scheduler();
    device::BlockReader reader(&line, modbus::Sender::Live);

    // 1. From the reply's last byte to the values decoded.
    std::mt19937 random(5516);
    std::uniform_int_distribution<int> pause(0, cComm::kPollIntervalMs - 1);
    for (int i = 0; i < 5; ++i)
        readOnce(reader, line);
    std::vector<double> afterReply;
    int lost = 0;
    while (int(afterReply.size()) < reads && lost < 10) {
        idle(pause(random));
        clock.clearReply();
        const std::optional<Timed> t = readOnce(reader, line);
        const double reply = clock.lastReply();
        if (!t || reply < 0) {
            ++lost;
            continue;
        }
        afterReply.push_back(t->decoded - reply);
    }
    if (afterReply.empty())
        qFatal("block reads went unanswered");

    // 2. Interleaved with mbpoll, in blocks of 20 transactions.
    std::vector<double> oursInside;
    std::vector<double> oursOutside;
    std::vector<double> theirs;
    const QStringList mbpollArgs{QStringLiteral("-m"),
                                 QStringLiteral("rtu"),
                                 QStringLiteral("-a"),
                                 QStringLiteral("1"),
                                 QStringLiteral("-b"),
                                 QString::number(kBaud),
                                 QStringLiteral("-P"),
                                 QStringLiteral("none"),
                                 QStringLiteral("-t"),
                                 QStringLiteral("4"),
                                 QStringLiteral("-r"),
                                 QString::number(reg::kTemperatureBase + 1),
                                 QStringLiteral("-c"),
                                 QStringLiteral("8"),
                                 QStringLiteral("-l"),
                                 QString::number(kPauseMs),
                                 QStringLiteral("-o"),
                                 QStringLiteral("1"),
                                 link};
    constexpr int kBlock = 20;
    while (int(theirs.size()) < transactions || int(oursOutside.size()) < transactions) {
        // Ours: a poll, the same pause, the next.
        clock.takeRequests();
        for (int i = 0; i <= kBlock; ++i) {
            const std::optional<Timed> t = readOnce(reader, line);
            if (t && i > 0)
                oursInside.push_back(t->decoded - t->written);
            if (i < kBlock)
                idle(kPauseMs);
        }
        for (double c : cycles(clock.takeRequests()))
            oursOutside.push_back(c);

        // mbpoll: its own process holds the port meanwhile.
        ui->cmdClosePort->click();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        clock.takeRequests();
        process.start(mbpoll, mbpollArgs);
        QElapsedTimer waited;
        waited.start();
        while (clock.requestCount() < kBlock + 1 && waited.elapsed() < 20000)
            idle(5);
        process.kill();
        process.waitForFinished(5000);
        const std::vector<double> requests = clock.takeRequests();
        if (requests.size() < std::size_t(kBlock + 1))
            qFatal("mbpoll made %d requests", int(requests.size()));
        for (double c : cycles(requests))
            theirs.push_back(c);
        ui->cmdOpenPort->click();
        if (!window->oComm()->PortOpen())
            qFatal("the port did not open again");
        idle(50);
    }

    window->close();
    window.reset();
    peer.stop();

    const double p99 = bench::percentile(afterReply, 99);
    bench::printRow(
        QStringLiteral("Block read of 8 temperatures at 115200 bit/s, reply's last byte "
                       "to values decoded, p50 / p99 / max, %1 reads")
            .arg(afterReply.size()),
        statsText(afterReply), QStringLiteral("p99 <= 20 ms"), bench::ratioText(p99 / 20.0));
    const double ours = bench::percentile(oursOutside, 50);
    const double theirsMedian = bench::percentile(theirs, 50);
    bench::printRow(QStringLiteral("  its transaction, request to next request less the %1 ms "
                                   "pause, p50 / p99 / max, %2 transactions")
                        .arg(kPauseMs)
                        .arg(oursOutside.size()),
                    statsText(oursOutside), QStringLiteral("p50 <= 1.2 x mbpoll's"),
                    bench::ratioText(ours / theirsMedian / 1.2));
    bench::printRow(QStringLiteral("  mbpoll -c 8 -l %1, timed the same way, interleaved, %2 "
                                   "transactions")
                        .arg(kPauseMs)
                        .arg(theirs.size()),
                    statsText(theirs), QStringLiteral("reference"),
                    QStringLiteral("ours / mbpoll %1").arg(bench::ratioText(ours / theirsMedian)));
    // The request's and the reply's bytes at 10 bits each: the line's part of a transaction.
    constexpr double kWireMs = (8 + 21) * 10 * 1000.0 / kBaud;
    const auto own = [](std::vector<double> v) {
        for (double &x : v)
            x -= kWireMs;
        return v;
    };
    const double ourOwn = bench::percentile(own(oursOutside), 50);
    const double theirOwn = bench::percentile(own(theirs), 50);
    bench::printRow(QStringLiteral("  the client's own part (its pause's overshoot included): "
                                   "transaction less the %1 ms of the "
                                   "line, ours p50 / p99 / max")
                        .arg(kWireMs, 0, 'f', 2),
                    QStringLiteral("%1; mbpoll p50 %2")
                        .arg(statsText(own(oursOutside)), bench::msText(theirOwn, 2)),
                    {},
                    QStringLiteral("ours / mbpoll %1").arg(bench::ratioText(ourOwn / theirOwn)));
    bench::printRow(QStringLiteral("  its transaction timed inside, request written to values "
                                   "decoded, p50 / p99 / max"),
                    statsText(oursInside));
    if (lost > 0 || !messages.messages().isEmpty())
        qWarning("%d reads lost; messages: %s", lost, qPrintable(messages.texts().join(u'|')));
    return 0;
}
