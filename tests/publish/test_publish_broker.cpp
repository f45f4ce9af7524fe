// Publishing against a real broker of the test's own: every cycle arrives, in order and without
// a gap, across the broker's absence and across a restart of the publisher with cycles queued;
// the online flag; credentials; TLS with a certificate made here.

#include "publish/publisher.h"
#include "tests/publish/brokerfixture.h"
#include "tests/support/filefixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using publish::PublishEvent;

namespace
{
// Far above what a loaded machine needs; the waits end as soon as the condition holds.
constexpr int kArriveMs = 60000;
const QString kPrefix = QStringLiteral("plant/line1");

live::Cycle cycleAt(int n)
{
    live::Cycle c;
    c.when = QDateTime::currentDateTime();
    for (auto &r : c.channels) {
        r.state = live::ChannelState::Ok;
        r.temperature = static_cast<std::int16_t>(200 + n % 100);
    }
    return c;
}

QList<qint64> upTo(qint64 n)
{
    QList<qint64> all;
    for (qint64 i = 1; i <= n; ++i)
        all << i;
    return all;
}

bool run(const QString &program, const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok =
        p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}
} // namespace

class TestPublishBroker : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<publish::Publisher>
    publisher(const QString &url, std::vector<std::uint8_t> stations, const QString &user = {},
              const QString &password = {}, const QString &ca = {});
    QList<PublishEvent::Kind> kinds() const;
    bool hasEvent(PublishEvent::Kind kind) const;
    void publishCycles(publish::Publisher &p, const std::vector<std::uint8_t> &stations, int n);

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<PublishEvent> m_events;
    int m_cycle = 0;

private slots:
    void initTestCase();
    void init();

    void everyCycleArrivesAcrossAnOutage();
    void restartWithCyclesQueued();
    void onlineFlagIsRetained();
    void boundsAndWriteErrorsAreToldNotPerCycle();
    void credentials_data();
    void credentials();
    void tls();
};

void TestPublishBroker::initTestCase()
{
    if (!testbroker::available())
        QSKIP("mosquitto and mosquitto-clients are not installed (scripts/setup installs them)");
}

void TestPublishBroker::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_events.clear();
    m_cycle = 0;
}

std::unique_ptr<publish::Publisher>
TestPublishBroker::publisher(const QString &url, std::vector<std::uint8_t> stations,
                             const QString &user, const QString &password, const QString &ca)
{
    const publish::ParsedUrl parsed = publish::parseBrokerUrl(url);
    if (!parsed.settings)
        return nullptr;
    publish::PublishOptions o;
    o.broker = *parsed.settings;
    o.broker.user = user;
    o.broker.password = password;
    o.broker.caFile = ca;
    o.stations = std::move(stations);
    o.queueRoot = m_dir->filePath(QStringLiteral("queue"));
    auto p = std::make_unique<publish::Publisher>(o, [] { return QDateTime::currentDateTime(); });
    connect(p.get(), &publish::Publisher::event, this,
            [this](const PublishEvent &e) { m_events << e; });
    QString error;
    if (!p->open(&error)) {
        qWarning() << error;
        return nullptr;
    }
    return p;
}

QList<PublishEvent::Kind> TestPublishBroker::kinds() const
{
    QList<PublishEvent::Kind> k;
    for (const PublishEvent &e : m_events)
        k << e.kind;
    return k;
}

bool TestPublishBroker::hasEvent(PublishEvent::Kind kind) const
{
    return kinds().contains(kind);
}

void TestPublishBroker::publishCycles(publish::Publisher &p,
                                      const std::vector<std::uint8_t> &stations, int n)
{
    for (int i = 0; i < n; ++i) {
        ++m_cycle;
        for (const std::uint8_t s : stations)
            p.publish(s, cycleAt(m_cycle));
    }
}

void TestPublishBroker::everyCycleArrivesAcrossAnOutage()
{
    testbroker::Broker broker(m_dir->path());
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    testbroker::Subscriber sub(broker, QStringLiteral("historian"), kPrefix + QStringLiteral("/#"));
    QVERIFY2(sub.start(&error), qPrintable(error));
    const std::vector<std::uint8_t> stations{1, 2};
    auto p = publisher(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix),
                       stations);
    QVERIFY(p);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::Connected), kArriveMs);

    // A cycle every 100 ms, as a poll would, all through the outage.
    QTimer cycles;
    cycles.setInterval(100);
    connect(&cycles, &QTimer::timeout, this, [&] { publishCycles(*p, stations, 1); });
    cycles.start();
    QTRY_VERIFY_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 2).size() >= 5,
                             kArriveMs);

    QVERIFY(broker.stop());
    QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::Lost), kArriveMs);
    const int atLoss = m_cycle;
    // Several cycles queued on disk while the broker is away.
    QTRY_VERIFY_WITH_TIMEOUT(m_cycle >= atLoss + 20, kArriveMs);
    QVERIFY(p->queued() >= 2 * 15);
    QVERIFY2(broker.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(kinds().count(PublishEvent::Kind::Connected) == 2, kArriveMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::Sent), kArriveMs);
    cycles.stop();
    const int last = m_cycle;
    for (const int s : {1, 2}) {
        QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, s), upTo(last),
                                  kArriveMs);
    }
    QCOMPARE(p->dropped(), 0);
    bool stopped = false;
    p->stop([&] { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kArriveMs);
}

void TestPublishBroker::restartWithCyclesQueued()
{
    testbroker::Broker broker(m_dir->path());
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    {
        // The historian's session exists before the broker goes away.
        testbroker::Subscriber first(broker, QStringLiteral("historian"),
                                     kPrefix + QStringLiteral("/#"));
        QVERIFY2(first.start(&error), qPrintable(error));
    }
    QVERIFY(broker.stop());
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix);
    const std::vector<std::uint8_t> stations{3, 4};
    {
        auto p = publisher(url, stations);
        QVERIFY(p);
        p->start();
        QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::NotConnected), kArriveMs);
        publishCycles(*p, stations, 5);
        QCOMPARE(p->queued(), 10);
        bool stopped = false;
        p->stop([&] { stopped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, kArriveMs);
    }
    m_events.clear();
    auto p = publisher(url, stations);
    QVERIFY(p);
    QCOMPARE(p->queued(), 10);
    QVERIFY2(broker.start(&error), qPrintable(error));
    testbroker::Subscriber sub(broker, QStringLiteral("historian"), kPrefix + QStringLiteral("/#"));
    QVERIFY2(sub.start(&error), qPrintable(error));
    p->start();
    QCOMPARE(kinds().first(), PublishEvent::Kind::Resumed);
    QCOMPARE(m_events.first().count, 10);
    publishCycles(*p, stations, 3);
    for (const int s : {3, 4})
        QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, s), upTo(8),
                                  kArriveMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::Sent), kArriveMs);
}

void TestPublishBroker::onlineFlagIsRetained()
{
    testbroker::Broker broker(m_dir->path());
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    auto p =
        publisher(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix), {5});
    QVERIFY(p);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::Connected), kArriveMs);
    const QString online = kPrefix + QStringLiteral("/5/online");
    {
        // A subscriber that comes later still reads the flag: it is retained.
        testbroker::Subscriber late(broker, QStringLiteral("dashboard"), online);
        QVERIFY2(late.start(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(testbroker::lastOn(late.messages(), online),
                                  std::optional<QByteArray>("true"), kArriveMs);
    }
    bool stopped = false;
    p->stop([&] { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kArriveMs);
    testbroker::Subscriber after(broker, QStringLiteral("dashboard2"), online);
    QVERIFY2(after.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(testbroker::lastOn(after.messages(), online),
                              std::optional<QByteArray>("false"), kArriveMs);
}

void TestPublishBroker::boundsAndWriteErrorsAreToldNotPerCycle()
{
    // No broker at all: everything queues, against a small bound.
    const publish::ParsedUrl parsed =
        publish::parseBrokerUrl(QStringLiteral("mqtt://127.0.0.1:1/p"));
    QVERIFY(parsed.settings);
    publish::PublishOptions o;
    o.broker = *parsed.settings;
    o.stations = {1};
    o.queueRoot = m_dir->filePath(QStringLiteral("queue"));
    o.queueBytes = 64 * 1024;
    publish::Publisher p(o, [] { return QDateTime::currentDateTime(); });
    connect(&p, &publish::Publisher::event, this, [this](const PublishEvent &e) { m_events << e; });
    QString error;
    QVERIFY2(p.open(&error), qPrintable(error));
    p.start();
    publishCycles(p, {1}, 2000);
    QVERIFY(p.dropped() > 0);
    QCOMPARE(kinds().count(PublishEvent::Kind::Dropped), 1);
    {
        // A full disk: every cycle fails, one line tells it.
        testfiles::FileSizeLimit full(1);
        QVERIFY(full.active());
        publishCycles(p, {1}, 50);
    }
    QCOMPARE(kinds().count(PublishEvent::Kind::NotQueued), 1);
    bool stopped = false;
    p.stop([&] { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kArriveMs);
    // At the end, the rest: every cycle lost is counted in the last word of each kind.
    qint64 dropped = 0;
    qint64 notQueued = 0;
    for (const PublishEvent &e : m_events) {
        if (e.kind == PublishEvent::Kind::Dropped)
            dropped = e.total;
        if (e.kind == PublishEvent::Kind::NotQueued)
            notQueued = e.total;
    }
    QCOMPARE(dropped, p.dropped());
    QCOMPARE(notQueued, 50);
    QCOMPARE(p.queued() + p.dropped(), 2000);
}

void TestPublishBroker::credentials_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << "s3cret" << true;
    QTest::newRow("wrong") << "guess" << false;
}

void TestPublishBroker::credentials()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    const QString passwords = m_dir->filePath(QStringLiteral("passwords"));
    QString output;
    QVERIFY2(run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-c"), QStringLiteral("-b"), passwords, QStringLiteral("plant"),
                  QStringLiteral("s3cret")},
                 &output),
             qPrintable(output));
    testbroker::Broker broker(m_dir->path(), {QStringLiteral("allow_anonymous false"),
                                              QStringLiteral("password_file ") + passwords});
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    testbroker::Subscriber sub(broker, QStringLiteral("historian"), kPrefix + QStringLiteral("/#"),
                               {QStringLiteral("-u"), QStringLiteral("plant"), QStringLiteral("-P"),
                                QStringLiteral("s3cret")});
    QVERIFY2(sub.start(&error), qPrintable(error));
    auto p = publisher(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix),
                       {1}, QStringLiteral("plant"), password);
    QVERIFY(p);
    p->start();
    publishCycles(*p, {1}, 2);
    if (accepted) {
        QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 1), upTo(2),
                                  kArriveMs);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::NotConnected), kArriveMs);
    QCOMPARE(m_events.last().problem, publish::LinkProblem::Refused);
    QVERIFY(publish::eventWords(m_events.last()).contains(QString::number(broker.port())));
    QCOMPARE(p->queued(), 2);
    QVERIFY(testbroker::sequenceOf(sub.messages(), kPrefix, 1).isEmpty());
}

void TestPublishBroker::tls()
{
    const QString key = m_dir->filePath(QStringLiteral("key.pem"));
    const QString cert = m_dir->filePath(QStringLiteral("cert.pem"));
    QString output;
    QVERIFY2(
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
             QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")},
            &output),
        qPrintable(output));
    testbroker::Broker broker(m_dir->path(),
                              {QStringLiteral("cafile ") + cert, QStringLiteral("certfile ") + cert,
                               QStringLiteral("keyfile ") + key});
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    testbroker::Subscriber sub(broker, QStringLiteral("historian"), kPrefix + QStringLiteral("/#"),
                               {QStringLiteral("--cafile"), cert});
    QVERIFY2(sub.start(&error), qPrintable(error));
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix);
    {
        // Not signed by an authority the system trusts: no connection, the cycles wait.
        auto untrusted = publisher(url, {2});
        QVERIFY(untrusted);
        untrusted->start();
        publishCycles(*untrusted, {2}, 1);
        QTRY_VERIFY_WITH_TIMEOUT(hasEvent(PublishEvent::Kind::NotConnected), kArriveMs);
        QCOMPARE(untrusted->queued(), 1);
        bool stopped = false;
        untrusted->stop([&] { stopped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, kArriveMs);
    }
    auto p = publisher(url, {2}, {}, {}, cert);
    QVERIFY(p);
    p->start();
    publishCycles(*p, {2}, 2);
    QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 2), upTo(3),
                              kArriveMs);
}

QTEST_GUILESS_MAIN(TestPublishBroker)
#include "test_publish_broker.moc"
