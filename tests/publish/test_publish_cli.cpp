// tqm5516-cli poll --mqtt as a plant runs it: the real program against the simulator (a process
// of its own on a pseudo-terminal) and a real broker of the test's own. Every cycle reaches a
// persistent subscriber across a broker outage and across a restart of the poll; the last will
// after kill -9; the usage errors; a system without libmosquitto; and the service unit:
// systemd-analyze verify, and its ExecStart command line run as the service runs it.

#include "tests/publish/brokerfixture.h"
#include "tests/publish/hiddenlibrary.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <map>

namespace
{
// Far above what a loaded machine needs; the waits end as soon as the condition holds.
constexpr int kWaitMs = 60000;
const QString kPrefix = QStringLiteral("plant/hall2");
} // namespace

class TestPublishCli : public QObject
{
    Q_OBJECT

private:
    bool startSimulator();
    QProcessEnvironment environment() const;
    std::unique_ptr<QProcess> startPoll(const QStringList &arguments);
    // The last cycle number of each station in the poll's JSON rows.
    static std::map<int, int> lastCycles(const QByteArray &rows);
    QString url() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_sim;
    std::unique_ptr<testbroker::Broker> m_broker;
    QString m_tty;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyCycleArrivesAcrossABrokerOutage();
    void lastWillAfterKill9();
    void restartWithCyclesQueued();
    void usageErrors_data();
    void usageErrors();
    void credentialsFileIsRead();
    void pollGoesOnWithoutTheLibrary_data();
    void pollGoesOnWithoutTheLibrary();
    void serviceUnitVerifies();
    void serviceCommandLineRunsAsTheServiceRunsIt();
};

void TestPublishCli::initTestCase()
{
    if (!testbroker::available())
        QSKIP("mosquitto and mosquitto-clients are not installed (scripts/setup installs them)");
}

void TestPublishCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(startSimulator());
    m_broker = std::make_unique<testbroker::Broker>(m_dir->filePath(QStringLiteral("broker")));
    QVERIFY(QDir().mkpath(m_broker->folder()));
    QString error;
    QVERIFY2(m_broker->start(&error), qPrintable(error));
}

void TestPublishCli::cleanup()
{
    m_broker.reset();
    if (m_sim) {
        m_sim->terminate();
        m_sim->waitForFinished(kWaitMs);
        m_sim.reset();
    }
}

bool TestPublishCli::startSimulator()
{
    m_tty = m_dir->filePath(QStringLiteral("COM1"));
    m_sim = std::make_unique<QProcess>();
    m_sim->start(QStringLiteral(TQM_SIM_EXECUTABLE),
                 {QStringLiteral("--link"), m_tty, QStringLiteral("--address"), QStringLiteral("1"),
                  QStringLiteral("--address"), QStringLiteral("2")});
    if (!m_sim->waitForStarted(kWaitMs))
        return false;
    QByteArray out;
    QDeadlineTimer deadline(kWaitMs);
    while (!out.contains('\n') && !deadline.hasExpired() && m_sim->state() == QProcess::Running) {
        m_sim->waitForReadyRead(100);
        out += m_sim->readAllStandardOutput();
    }
    return out.startsWith("serving on") && QFileInfo(m_tty).isSymLink();
}

QProcessEnvironment TestPublishCli::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("home/config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("home/data")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

QString TestPublishCli::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(m_broker->port()).arg(kPrefix);
}

std::unique_ptr<QProcess> TestPublishCli::startPoll(const QStringList &arguments)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    p->start(QStringLiteral(TQM_CLI_EXECUTABLE),
             QStringList{QStringLiteral("--port"), m_tty, QStringLiteral("--json"),
                         QStringLiteral("poll")} +
                 arguments);
    if (!p->waitForStarted(kWaitMs))
        return nullptr;
    return p;
}

std::map<int, int> TestPublishCli::lastCycles(const QByteArray &rows)
{
    std::map<int, int> last;
    for (const QByteArray &line : rows.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(u"station"))
            last[o.value(u"station").toInt()] = o.value(u"cycle").toInt();
    }
    return last;
}

void TestPublishCli::everyCycleArrivesAcrossABrokerOutage()
{
    testbroker::Subscriber sub(*m_broker, QStringLiteral("historian"),
                               kPrefix + QStringLiteral("/#"));
    QString error;
    QVERIFY2(sub.start(&error), qPrintable(error));
    auto poll =
        startPoll({QStringLiteral("--stations"), QStringLiteral("1-2"), QStringLiteral("--period"),
                   QStringLiteral("0.2"), QStringLiteral("--mqtt"), url(),
                   QStringLiteral("--mqtt-queue"), m_dir->filePath(QStringLiteral("q"))});
    QVERIFY(poll);
    QTRY_VERIFY_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 2).size() >= 5,
                             kWaitMs);
    QVERIFY(m_broker->stop());
    // The cycles of the outage go to the disk queue: several of them.
    QByteArray rows = poll->readAllStandardOutput();
    const int before = lastCycles(rows)[2];
    QTRY_VERIFY_WITH_TIMEOUT(
        (rows += poll->readAllStandardOutput(), lastCycles(rows)[2] >= before + 10), kWaitMs);
    const QDir queue(m_dir->filePath(QStringLiteral("q/2")));
    QVERIFY(!queue.entryList({QStringLiteral("*.seg")}, QDir::Files).isEmpty());
    QVERIFY2(m_broker->start(&error), qPrintable(error));
    const int atReturn = (rows += poll->readAllStandardOutput(), lastCycles(rows)[2]);
    // Cycles after the return arrive too, behind the queued ones.
    QTRY_VERIFY_WITH_TIMEOUT(
        testbroker::sequenceOf(sub.messages(), kPrefix, 2).size() > atReturn + 3, kWaitMs);
    ::kill(static_cast<pid_t>(poll->processId()), SIGTERM);
    QVERIFY(poll->waitForFinished(kWaitMs));
    // A poll that a signal ends has done what it was asked.
    QCOMPARE(poll->exitCode(), 0);
    rows += poll->readAllStandardOutput();
    const std::map<int, int> last = lastCycles(rows);
    for (const int station : {1, 2}) {
        QList<qint64> all;
        for (int i = 1; i <= last.at(station); ++i)
            all << i;
        QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, station), all,
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            testbroker::lastOn(sub.messages(), kPrefix + QStringLiteral("/%1/online").arg(station)),
            std::optional<QByteArray>("false"), kWaitMs);
    }
}

void TestPublishCli::lastWillAfterKill9()
{
    testbroker::Subscriber sub(*m_broker, QStringLiteral("dashboard"),
                               kPrefix + QStringLiteral("/+/online"));
    QString error;
    QVERIFY2(sub.start(&error), qPrintable(error));
    auto poll =
        startPoll({QStringLiteral("--stations"), QStringLiteral("1,2"), QStringLiteral("--mqtt"),
                   url(), QStringLiteral("--mqtt-queue"), m_dir->filePath(QStringLiteral("q"))});
    QVERIFY(poll);
    for (const int s : {1, 2})
        QTRY_COMPARE_WITH_TIMEOUT(
            testbroker::lastOn(sub.messages(), kPrefix + QStringLiteral("/%1/online").arg(s)),
            std::optional<QByteArray>("true"), kWaitMs);
    poll->kill();
    QVERIFY(poll->waitForFinished(kWaitMs));
    for (const int s : {1, 2})
        QTRY_COMPARE_WITH_TIMEOUT(
            testbroker::lastOn(sub.messages(), kPrefix + QStringLiteral("/%1/online").arg(s)),
            std::optional<QByteArray>("false"), kWaitMs);
}

void TestPublishCli::restartWithCyclesQueued()
{
    QString error;
    {
        testbroker::Subscriber first(*m_broker, QStringLiteral("historian"),
                                     kPrefix + QStringLiteral("/#"));
        QVERIFY2(first.start(&error), qPrintable(error));
    }
    QVERIFY(m_broker->stop());
    const QStringList common{QStringLiteral("--stations"),   QStringLiteral("1-2"),
                             QStringLiteral("--period"),     QStringLiteral("0.2"),
                             QStringLiteral("--mqtt"),       url(),
                             QStringLiteral("--mqtt-queue"), m_dir->filePath(QStringLiteral("q"))};
    auto away = startPoll(common + QStringList{QStringLiteral("--count"), QStringLiteral("5")});
    QVERIFY(away);
    QVERIFY(away->waitForFinished(kWaitMs));
    QCOMPARE(away->exitCode(), 0);
    // Told that they wait for the next run.
    QVERIFY2(away->readAllStandardError().contains("10"), "the queued cycles are not told");

    QVERIFY2(m_broker->start(&error), qPrintable(error));
    testbroker::Subscriber sub(*m_broker, QStringLiteral("historian"),
                               kPrefix + QStringLiteral("/#"));
    QVERIFY2(sub.start(&error), qPrintable(error));
    auto back = startPoll(common + QStringList{QStringLiteral("--count"), QStringLiteral("3")});
    QVERIFY(back);
    QVERIFY(back->waitForFinished(kWaitMs));
    QCOMPARE(back->exitCode(), 0);
    for (const int s : {1, 2})
        QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, s),
                                  (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8}), kWaitMs);
}

void TestPublishCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString good = QStringLiteral("mqtt://127.0.0.1:1/p");
    QTest::newRow("--station and --stations")
        << QStringList{"poll", "--station", "1", "--stations", "1-2"};
    QTest::newRow("station 0 in the list") << QStringList{"poll", "--stations", "0-2"};
    QTest::newRow("a station twice") << QStringList{"poll", "--stations", "1-3,2"};
    QTest::newRow("--csv with --stations")
        << QStringList{"poll", "--stations", "1-2", "--csv", "x.csv"};
    QTest::newRow("--stations for read") << QStringList{"read", "id", "--stations", "1-2"};
    QTest::newRow("--mqtt without prefix") << QStringList{"poll", "--mqtt", "mqtt://127.0.0.1"};
    QTest::newRow("--mqtt other scheme") << QStringList{"poll", "--mqtt", "http://127.0.0.1/p"};
    QTest::newRow("password in the address")
        << QStringList{"poll", "--mqtt", "mqtt://u:secret@127.0.0.1/p"};
    QTest::newRow("--mqtt-ca without mqtts")
        << QStringList{"poll", "--mqtt", good, "--mqtt-ca", "ca.pem"};
    QTest::newRow("--mqtt-credentials without --mqtt")
        << QStringList{"poll", "--mqtt-credentials", "c"};
    QTest::newRow("missing credentials file")
        << QStringList{"poll", "--mqtt", good, "--mqtt-credentials", "/nonexistent/c"};
    QTest::newRow("--mqtt for scan") << QStringList{"scan", "--mqtt", good};
    QTest::newRow("--mqtt-queue-mb 0")
        << QStringList{"poll", "--mqtt", good, "--mqtt-queue-mb", "0"};
}

void TestPublishCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_dir->path());
    p.start(QStringLiteral(TQM_CLI_EXECUTABLE),
            QStringList{QStringLiteral("--port"), m_tty} + arguments);
    QVERIFY(p.waitForFinished(kWaitMs));
    QCOMPARE(p.exitCode(), 2);
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    // A password given on the command line is not repeated.
    QVERIFY(!err.contains("secret"));
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

void TestPublishCli::pollGoesOnWithoutTheLibrary_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("reason");
    // The loader's own words, in part: the system's reason reaches the user.
    QTest::newRow("not installed (an empty file)") << true << QStringLiteral("file too short");
    QTest::newRow("a function missing (another library)")
        << false << QStringLiteral("mosquitto_lib_init");
}

// As with a broker that cannot be reached: the poll goes on, its cycles are queued, the user is
// told once what is missing and why; the next run where the library is sends what was queued.
void TestPublishCli::pollGoesOnWithoutTheLibrary()
{
    QFETCH(bool, empty);
    QFETCH(QString, reason);
    const QString why = hiddenlibrary::whyNot();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QString standIn = m_dir->filePath(QStringLiteral("stand-in"));
    if (empty) {
        QFile f(standIn);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        standIn = hiddenlibrary::otherLibrary();
        QVERIFY(!standIn.isEmpty());
    }
    const QStringList arguments{
        QStringLiteral("--port"),       m_tty,
        QStringLiteral("--json"),       QStringLiteral("poll"),
        QStringLiteral("--count"),      QStringLiteral("3"),
        QStringLiteral("--period"),     QStringLiteral("0.2"),
        QStringLiteral("--mqtt"),       url(),
        QStringLiteral("--mqtt-queue"), m_dir->filePath(QStringLiteral("q"))};
    const QStringList command =
        hiddenlibrary::command(standIn, QStringLiteral(TQM_CLI_EXECUTABLE), arguments);
    QProcess poll;
    poll.setProcessEnvironment(environment());
    poll.start(command.first(), command.mid(1));
    QVERIFY(poll.waitForFinished(kWaitMs));
    const QByteArray rows = poll.readAllStandardOutput();
    const QString err = QString::fromUtf8(poll.readAllStandardError());
    QVERIFY2(poll.exitStatus() == QProcess::NormalExit && poll.exitCode() == 0, qPrintable(err));
    QCOMPARE(rows.count("\"cycle\""), 3);
    const QStringList told = err.split(u'\n').filter(QLatin1String(hiddenlibrary::kLibrary));
    QCOMPARE(told.size(), 1);
    QVERIFY2(err.contains(reason), qPrintable(err));

    testbroker::Subscriber sub(*m_broker, QStringLiteral("historian"),
                               kPrefix + QStringLiteral("/#"));
    QString error;
    QVERIFY2(sub.start(&error), qPrintable(error));
    auto next =
        startPoll({QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--mqtt"), url(),
                   QStringLiteral("--mqtt-queue"), m_dir->filePath(QStringLiteral("q"))});
    QVERIFY(next);
    QVERIFY(next->waitForFinished(kWaitMs));
    QCOMPARE(next->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 1),
                              (QList<qint64>{1, 2, 3, 4}), kWaitMs);
}

void TestPublishCli::credentialsFileIsRead()
{
    const QString passwords = m_dir->filePath(QStringLiteral("passwords"));
    QProcess passwd;
    passwd.start(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-c"), QStringLiteral("-b"), passwords, QStringLiteral("plant"),
                  QStringLiteral("s3cret")});
    QVERIFY(passwd.waitForFinished(kWaitMs));
    QCOMPARE(passwd.exitCode(), 0);
    m_broker = std::make_unique<testbroker::Broker>(
        m_dir->filePath(QStringLiteral("broker")),
        QStringList{QStringLiteral("allow_anonymous false"),
                    QStringLiteral("password_file ") + passwords});
    QString error;
    QVERIFY2(m_broker->start(&error), qPrintable(error));
    testbroker::Subscriber sub(*m_broker, QStringLiteral("historian"),
                               kPrefix + QStringLiteral("/#"),
                               {QStringLiteral("-u"), QStringLiteral("plant"), QStringLiteral("-P"),
                                QStringLiteral("s3cret")});
    QVERIFY2(sub.start(&error), qPrintable(error));
    const QString credentials = m_dir->filePath(QStringLiteral("credentials"));
    QFile f(credentials);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("plant\ns3cret\n");
    f.close();
    auto poll =
        startPoll({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--period"),
                   QStringLiteral("0.2"), QStringLiteral("--mqtt"), url(),
                   QStringLiteral("--mqtt-credentials"), credentials,
                   QStringLiteral("--mqtt-queue"), m_dir->filePath(QStringLiteral("q"))});
    QVERIFY(poll);
    QVERIFY(poll->waitForFinished(kWaitMs));
    QCOMPARE(poll->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 1),
                              (QList<qint64>{1, 2}), kWaitMs);
}

void TestPublishCli::serviceUnitVerifies()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (Debian's systemd package has it)");
    // The program the unit starts must exist for verify: the one just built stands in for the
    // installed one; every other line is the shipped unit's.
    QFile unit(QStringLiteral(TQM_POLL_UNIT));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QByteArray text = unit.readAll();
    text.replace("/usr/bin/tqm5516-cli", TQM_CLI_EXECUTABLE);
    const QString copy = m_dir->filePath(QStringLiteral("tqm5516-poll@line1.service"));
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), copy});
    QVERIFY(verify.waitForFinished(kWaitMs));
    const QByteArray said = verify.readAll();
    QVERIFY2(verify.exitCode() == 0, said.constData());
    // An unknown key is only a warning to verify: none may be there.
    QVERIFY2(said.trimmed().isEmpty(), said.constData());
}

void TestPublishCli::serviceCommandLineRunsAsTheServiceRunsIt()
{
    QFile unit(QStringLiteral(TQM_POLL_UNIT));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    const QRegularExpressionMatch exec =
        QRegularExpression(QStringLiteral("^ExecStart=(.+)$"), QRegularExpression::MultilineOption)
            .match(text);
    QVERIFY(exec.hasMatch());
    // The service's folders, in the test's: /etc/tqm5516 and the state directory.
    const QString etc = m_dir->filePath(QStringLiteral("etc/tqm5516"));
    const QString state = m_dir->filePath(QStringLiteral("var/lib/tqm5516"));
    QVERIFY(QDir().mkpath(etc));
    QVERIFY(QDir().mkpath(state));
    QStringList command = exec.captured(1).split(u' ', Qt::SkipEmptyParts);
    for (QString &word : command) {
        word.replace(QStringLiteral("%i"), QStringLiteral("line1"));
        word.replace(QStringLiteral("/usr/bin/tqm5516-cli"), QStringLiteral(TQM_CLI_EXECUTABLE));
        word.replace(QStringLiteral("/etc/tqm5516"), etc);
        word.replace(QStringLiteral("/var/lib/tqm5516"), state);
    }
    QFile conf(etc + QStringLiteral("/poll-line1.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("# cabinet 3\nport = %1\nstations = 1-2\nperiod = 0.2\n\nmqtt = %2\n")
                   .arg(m_tty, url())
                   .toUtf8());
    conf.close();

    testbroker::Subscriber sub(*m_broker, QStringLiteral("historian"),
                               kPrefix + QStringLiteral("/#"));
    QString error;
    QVERIFY2(sub.start(&error), qPrintable(error));
    QProcess service;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HOME"), state);
    service.setProcessEnvironment(env);
    service.setStandardInputFile(QProcess::nullDevice());
    service.setStandardOutputFile(QProcess::nullDevice());
    service.start(command.takeFirst(), command);
    QVERIFY(service.waitForStarted(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 2).size() >= 10,
                             kWaitMs);
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(kWaitMs));
    QCOMPARE(service.exitCode(), 0);
    // The journal: an event a line (connected; the stop), none per cycle.
    const QByteArray journal = service.readAllStandardError();
    QVERIFY2(journal.count('\n') <= 3, journal.constData());
    QVERIFY(QFile::exists(state + QStringLiteral("/poll-line1/1/state.json")));
    for (const int s : {1, 2})
        QTRY_COMPARE_WITH_TIMEOUT(
            testbroker::lastOn(sub.messages(), kPrefix + QStringLiteral("/%1/online").arg(s)),
            std::optional<QByteArray>("false"), kWaitMs);
}

QTEST_GUILESS_MAIN(TestPublishCli)
#include "test_publish_cli.moc"
