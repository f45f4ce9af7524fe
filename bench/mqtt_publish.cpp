// Publishing to an MQTT broker: what it adds to a poll of 12 stations at a 1 s period (CPU of the
// publishing thread per station-cycle, and its fixed cost per second), how long a cycle takes to
// reach a subscriber on the same machine (median and 95th percentile), and what a queued
// station-cycle takes on disk, so what a week's outage takes. A real broker of the bench's own
// (Debian's mosquitto on a free port of 127.0.0.1); the subscriber is a libmosquitto client on a
// thread of its own, so that its work is not counted as the publisher's.
#include "bench/benchsupport.h"
#include "publish/publisher.h"
#include "tests/publish/brokerfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <ctime>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <sys/stat.h>

namespace
{

// Stations are numbered 1 to 12. The count also divides the timed CPU down to one station-cycle
// and multiplies it back up to one second of polling.
constexpr int kStations = 12;
const QString kPrefix = QStringLiteral("bench/line");

// The clock covers only the calling thread, so both readings of a difference must be taken on the
// same thread. 2 s and 500000000 ns give 2500 ms.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Send and arrival are stamped on different threads but by this one steady clock, so they can be
// subtracted, and a change of the wall clock cannot bend a latency.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Arrival time of each station's sequence number, taken on the subscriber's own thread.
struct Arrivals {
    std::mutex lock;
    // The key is station and sequence number, the value nowNs() at arrival. The subscriber's
    // thread writes while main reads, so both take the lock first.
    std::map<std::pair<int, qint64>, qint64> at;
};

void onMessage(mosquitto *, void *obj, const mosquitto_message *m)
{
    // Stamped before the JSON is parsed and the lock is waited for, so neither counts as latency.
    const qint64 t = nowNs();
    auto *arrivals = static_cast<Arrivals *>(obj);
    // The payload carries no terminating zero, hence the explicit length. Text that does not parse
    // gives an empty object, which the check for seq then drops.
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray(static_cast<const char *>(m->payload), m->payloadlen))
            .object();
    if (!o.contains(u"seq"))
        return;
    std::lock_guard<std::mutex> guard(arrivals->lock);
    // emplace leaves an existing entry alone: at QoS 1 a message may be delivered twice, and the
    // first arrival is the one that counts.
    arrivals->at.emplace(std::pair{o.value(u"station").toInt(), o.value(u"seq").toInteger()}, t);
}

live::Cycle cycleNow(int n)
{
    live::Cycle c;
    c.when = QDateTime::currentDateTime();
    for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
        c.channels[ch].state = live::ChannelState::Ok;
        // Values run from 200 to 349 and move with the round, so successive cycles differ in each
        // channel: round 1 gives channel 0 the value 201, round 150 gives it 200.
        c.channels[ch].temperature = static_cast<std::int16_t>(200 + (n + int(ch)) % 150);
    }
    return c;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        bench::serveFor(10);
    // Asked once more after the time is up, so a condition met during the last 10 ms wait still
    // counts as met.
    return done();
}

qint64 folderBytes(const QString &dir, qint64 *allocated)
{
    qint64 bytes = 0;
    *allocated = 0;
    QDirIterator it(dir, {QStringLiteral("*.seg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {
        };
        // A segment that vanished between the listing and this call is left out of both sums.
        if (stat(QFile::encodeName(path).constData(), &st) == 0) {
            // st_size is the length written, while st_blocks counts units of 512 bytes on Linux,
            // whatever the file system's own block size.
            bytes += st.st_size;
            *allocated += qint64(st.st_blocks) * 512;
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rounds(
        QStringLiteral("rounds"), QStringLiteral("Cycles of the 12 stations timed (default 200)."),
        QStringLiteral("N"), QStringLiteral("200"));
    parser.addOption(rounds);
    parser.addHelpOption();
    parser.process(app);
    // Text that is not a number converts to 0 and so becomes 20 rounds, as does any smaller count.
    const int n = std::max(20, parser.value(rounds).toInt());

    // Declared before the broker and the publisher, so the folder is removed only after both are
    // destroyed.
    QTemporaryDir dir;
    testbroker::Broker broker(dir.path());
    QString error;
    if (!broker.start(&error)) {
        qCritical("broker: %s", qPrintable(error));
        return 1;
    }

    Arrivals arrivals;
    // The library must be initialised before any other mosquitto call.
    mosquitto_lib_init();
    mosquitto *sub = mosquitto_new("bench-subscriber", true, &arrivals);
    mosquitto_message_callback_set(sub, onMessage);
    // Success means only that the requests were issued; the broker's grant of the subscription
    // comes later, on the loop's thread. That is why main waits again before the first cycle.
    if (mosquitto_connect(sub, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(sub, nullptr,
                            (kPrefix + QStringLiteral("/+/state")).toUtf8().constData(),
                            1) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(sub) != MOSQ_ERR_SUCCESS) {
        qCritical("subscriber did not start");
        return 1;
    }

    publish::PublishOptions o;
    o.broker = *publish::parseBrokerUrl(
                    QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix))
                    .settings;
    for (int s = 1; s <= kStations; ++s)
        o.stations.push_back(static_cast<std::uint8_t>(s));
    o.queueRoot = dir.filePath(QStringLiteral("queue"));
    publish::Publisher publisher(o, [] { return QDateTime::currentDateTime(); });
    if (!publisher.open(&error)) {
        qCritical("queue: %s", qPrintable(error));
        return 1;
    }
    publisher.start();
    // Without this wait the first latencies would include the time taken to connect.
    if (!waitFor([&] { return publisher.allConnected(); }, 20000)) {
        qCritical("the publisher did not connect");
        return 1;
    }
    bench::serveFor(500); // the subscription is in place

    // Latency and CPU per station-cycle: a round of the 12 stations every 50 ms.
    std::map<std::pair<int, qint64>, qint64> sent;
    const double cpuBefore = threadCpuMs();
    for (int round = 1; round <= n; ++round) {
        for (int s = 1; s <= kStations; ++s) {
            // The key expects the publisher to number each station's cycles from 1, one per call.
            // An extra publish before this loop would shift the numbers, and the lookup below
            // would miss. The stamp precedes cycleNow(), so building the cycle is part of the
            // latency.
            sent[{s, round}] = nowNs();
            publisher.publish(static_cast<std::uint8_t>(s), cycleNow(round));
        }
        bench::serveFor(50);
    }
    // The second CPU reading waits for the queue to empty, so the work for the last rounds is
    // included.
    waitFor([&] { return publisher.queued() == 0; }, 20000);
    // With 200 rounds this divides by 2400 station-cycles: 240 ms of CPU would give 0.1 ms each.
    const double cpuPerCycle = (threadCpuMs() - cpuBefore) / (double(n) * kStations);
    waitFor(
        [&] {
            std::lock_guard<std::mutex> guard(arrivals.lock);
            return arrivals.at.size() >= sent.size();
        },
        20000);
    std::vector<double> latencies;
    {
        std::lock_guard<std::mutex> guard(arrivals.lock);
        for (const auto &[key, t] : sent)
            if (const auto it = arrivals.at.find(key); it != arrivals.at.end())
                latencies.push_back(double(it->second - t) / 1e6);
    }
    // Percentiles over only the messages that arrived would hide the lost ones, so a single
    // missing message fails the run.
    if (latencies.size() < sent.size()) {
        qCritical("%zu of %zu messages arrived", latencies.size(), sent.size());
        return 1;
    }

    // The fixed cost: keep-alives and the queue's state, with no cycle, for 3 s.
    const double idleBefore = threadCpuMs();
    QElapsedTimer idle;
    idle.start();
    bench::serveFor(3000);
    const double idlePerSecond = (threadCpuMs() - idleBefore) / (double(idle.elapsed()) / 1000.0);
    // Both terms are ms of CPU per second. For example, 0.1 ms per station-cycle and 2 ms/s idle
    // make 3.2 ms per second, or 0.32 %.
    const double percent = (cpuPerCycle * kStations + idlePerSecond) / 1000.0 * 100.0;

    bench::printRow(QStringLiteral("MQTT: CPU of publishing, 12 stations at 1 s"),
                    QStringLiteral("%1 % of a core (%2 ms per station-cycle, %3 ms/s idle)")
                        .arg(percent, 0, 'f', 3)
                        .arg(cpuPerCycle, 0, 'f', 3)
                        .arg(idlePerSecond, 0, 'f', 3),
                    QStringLiteral("<= 1 %"), bench::ratioText(percent / 1.0));
    const double median = bench::percentile(latencies, 50);
    bench::printRow(
        QStringLiteral("MQTT: cycle to a subscriber on this machine, median (p95)"),
        QStringLiteral("%1 (%2), %3 messages")
            .arg(bench::msText(median, 2), bench::msText(bench::percentile(latencies, 95), 2))
            .arg(latencies.size()),
        QStringLiteral("<= 20 ms"), bench::ratioText(median / 20.0));

    // What the queue takes: the broker away, 500 cycles of each station queued.
    broker.stop();
    // The publisher has to notice the loss first, so that the cycles below meet a broker it knows
    // is gone.
    waitFor([&] { return !publisher.allConnected(); }, 20000);
    qint64 allocated = 0;
    // Segments left from the timed rounds are subtracted, so only the growth counts as queued
    // bytes.
    const qint64 before = folderBytes(o.queueRoot, &allocated);
    const int queuedRounds = 500;
    for (int round = 1; round <= queuedRounds; ++round)
        for (int s = 1; s <= kStations; ++s)
            publisher.publish(static_cast<std::uint8_t>(s), cycleNow(round));
    // Read without running the event loop in between, so it covers what publish() had written by
    // the time it returned.
    const qint64 bytes = folderBytes(o.queueRoot, &allocated) - before;
    const double perCycle = double(bytes) / (queuedRounds * kStations);
    // A week is 604800 s, or 7257600 station-cycles; at 60 bytes each that would be about 435 MB.
    const double week = perCycle * kStations * 7 * 24 * 3600;
    bench::printRow(
        QStringLiteral("MQTT: disk per queued station-cycle"),
        QStringLiteral("%1 bytes (%2 allocated for all)").arg(perCycle, 0, 'f', 0).arg(allocated));
    bench::printRow(QStringLiteral("MQTT: a week's outage, 12 stations at 1 s"),
                    QStringLiteral("%1 MB queued").arg(week / 1e6, 0, 'f', 0),
                    QStringLiteral("<= 500 MB bound"), bench::ratioText(week / 500e6));

    bool stopped = false;
    // The end is reported through the callback, so the event loop must keep running until then.
    // The flag is captured by reference and has to outlive the wait.
    publisher.stop([&] { stopped = true; });
    waitFor([&] { return stopped; }, 20000);
    // true ends the network thread without a prior disconnect. It must be gone before the client
    // is destroyed, as it uses both the client and arrivals.
    mosquitto_loop_stop(sub, true);
    mosquitto_destroy(sub);
    return 0;
}
