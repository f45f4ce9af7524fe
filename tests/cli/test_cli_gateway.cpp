// tqm5516-cli through a Modbus TCP gateway: the simulator's gateway in-process and pymodbus's
// own Modbus TCP server (an independent peer, run with /usr/bin/python3), on loopback only.
#include "device/registers.h"
#include "i18n/language.h"
#include "modbus/exception.h"
#include "modbus/outcome.h"
#include "sim/module_simulator.h"
#include "tests/support/programrun.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <memory>

using namespace std::chrono_literals;
using sim::ModuleSimulator;

namespace
{

constexpr int kRunLimitMs = 60000;
constexpr int kWaitMs = 20000;
constexpr int kNoReplyExit = 4;

using Run = testsupport::ProgramRun;

// Binds to port 0, so the system picks an unused port, and closes the listener on return. The
// number is then free but not reserved, so use it promptly.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// pymodbus's server with the module's registers (tests/serial/pymodbus_server.py).
class Pymodbus
{
public:
    // The port is settled before the process starts because it goes on the command line. Starting
    // is asynchronous: call ready() before any client connects.
    explicit Pymodbus(bool singleReads = false) : m_port(freePort())
    {
        QStringList arguments{QStringLiteral(TQM_PYMODBUS_SERVER), QString::number(m_port)};
        if (singleReads)
            arguments << QStringLiteral("--single-reads");
        // Python's errors go straight to the test's own stderr, so a server that fails to start
        // explains itself in the log.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    // Asks the server to end first and kills it only after kWaitMs, so no Python process keeps the
    // port once the test is over.
    ~Pymodbus()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs))
            m_process.kill();
    }
    // A started process is not yet a listening one: after the start this probes the port until a
    // connection succeeds. It returns false if the process never starts or nobody accepts within
    // kWaitMs. Each attempt uses a new socket and waits at most 200 ms.
    bool ready()
    {
        if (!m_process.waitForStarted(kWaitMs))
            return false;
        return QTest::qWaitFor(
            [this] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                return probe.waitForConnected(200);
            },
            kWaitMs);
    }
    QString endpoint() const { return QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(m_port); }

private:
    quint16 m_port;
    QProcess m_process;
};

} // namespace

// Each test starts a server, runs the command-line program as a separate process against its
// endpoint, and judges it by stdout, stderr and exit code. With the simulator, registers and
// received frames can be checked in process as well; pymodbus is seen only through the program. Qt
// Test calls init() and cleanup() around each data row, so every row has its own home directory
// and leaves nothing for the next.
class TestCliGateway : public QObject
{
    Q_OBJECT
private:
    Run cli(const QString &endpoint, const QStringList &arguments);
    std::unique_ptr<ModuleSimulator> gateway(ModuleSimulator::Options options = {});
    std::unique_ptr<QTemporaryDir> m_home;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readsAndWrites_data();
    void readsAndWrites();
    void dumpApplyCompare_data();
    void dumpApplyCompare();
    void blockReadsRefused_data();
    void blockReadsRefused();
    void scanCountsTheGatewaysNoAnswerAsNone();
    void gatewaysNoReplyInItsWords_data();
    void gatewaysNoReplyInItsWords();
    void pollComesBackAfterTheServerRestarts_data();
    void pollComesBackAfterTheServerRestarts();
};

void TestCliGateway::initTestCase()
{
    // The literals expected below are Chinese, and the texts taken from modbus:: in this process
    // are compared with the program's output too, so the language is set before any data function
    // runs.
    i18n::install(i18n::Language::Chinese);
}

void TestCliGateway::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void TestCliGateway::cleanup()
{
    m_home.reset();
}

// Starts a simulator as a Modbus TCP gateway. The three options set here override the caller's;
// the others, such as addresses or singleReads, are kept. A failed start only warns, and the
// calling test then fails on its own checks.
std::unique_ptr<ModuleSimulator> TestCliGateway::gateway(ModuleSimulator::Options options)
{
    // Port 0 lets the system choose, so callers must take the address from endpoint() after the
    // start.
    options.tcpPort = 0;
    options.modbusTcp = true;
    options.measurementInterval = 0ms;
    auto module = std::make_unique<ModuleSimulator>(options);
    module->powerUp();
    if (!module->start())
        qWarning("gateway did not start: %s", qPrintable(module->errorString()));
    return module;
}

// The event loop runs meanwhile: the simulator serves from it.
Run TestCliGateway::cli(const QString &endpoint, const QStringList &arguments)
{
    // --port and the endpoint go first, so arguments may begin with further options, such as
    // --station, or directly with the command.
    return testsupport::runProgram(QStringLiteral(TQM_CLI_EXECUTABLE),
                                   QStringList{QStringLiteral("--port"), endpoint} + arguments,
                                   testsupport::ownHomeEnvironment(m_home->path()), kRunLimitMs);
}

void TestCliGateway::readsAndWrites_data()
{
    // The two servers hold different values (CH2 is 24.2 in one and 24 in the other), so a row
    // also shows that the intended server answered.
    QTest::addColumn<bool>("pymodbus");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::newRow("sim: temperatures, one block")
        << false << QStringList{"read", "temperature"}
        << "CH1 23.5\nCH2 24.2\nCH3 23\nCH4 25.7\nCH5 21.9\nCH6 99.9\nCH7 -5.4\nCH8 错误\n";
    QTest::newRow("sim: id") << false << QStringList{"read", "id"} << "23101\n";
    QTest::newRow("sim: station 0 reaches the module")
        << false << QStringList{"--station", "0", "read", "station"} << "1\n";
    QTest::newRow("pymodbus: temperatures, one block")
        << true << QStringList{"read", "temperature"}
        << "CH1 23.5\nCH2 24\nCH3 22.8\nCH4 25.7\nCH5 22.1\nCH6 100.1\nCH7 -5.2\nCH8 错误\n";
    QTest::newRow("pymodbus: id") << true << QStringList{"read", "id"} << "4242\n";
    // The register is an unsigned 16-bit word; -10 appears only if the program reads it as two's
    // complement, otherwise it would print 65526.
    QTest::newRow("pymodbus: offset 3 (signed)")
        << true << QStringList{"read", "offset", "3"} << "CH3 -10\n";
}

void TestCliGateway::readsAndWrites()
{
    QFETCH(bool, pymodbus);
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    // Both pointers live outside the branches because the server must outlast every program run
    // below. Only one is set, and a non-null module later means that registers can be checked
    // directly.
    std::unique_ptr<ModuleSimulator> module;
    std::unique_ptr<Pymodbus> server;
    QString endpoint;
    if (pymodbus) {
        server = std::make_unique<Pymodbus>();
        QVERIFY(server->ready());
        endpoint = server->endpoint();
    } else {
        module = gateway();
        endpoint = module->endpoint();
    }
    const Run run = cli(endpoint, arguments);
    QVERIFY(run.finished);
    // stderr is compared before stdout and the exit code, so a failing run shows its own message
    // first.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, 0);

    // A write goes through the same way and reads back.
    const Run write = cli(endpoint, {"write", "offset", "-150", "2"});
    QVERIFY2(write.exitCode == 0, qPrintable(write.err));
    const Run back = cli(endpoint, {"read", "offset", "2"});
    QCOMPARE(back.out, QStringLiteral("CH2 -150\n"));
    // Channel 2 is at index 1 from the base. -150 is stored as 65536 - 150 = 65386, which is
    // 0xFF6A.
    if (module)
        QCOMPARE(module->reg(reg::kOffsetBase + 1), std::uint16_t(0xFF6A));
}

// dump, then compare with a changed profile, apply it, compare again: against both servers.
void TestCliGateway::dumpApplyCompare_data()
{
    QTest::addColumn<bool>("pymodbus");
    QTest::newRow("simulator's gateway") << false;
    QTest::newRow("pymodbus") << true;
}

// Follows a profile round the full circle: dump, compare equal, edit the file, compare different,
// apply, compare equal. The first comparison proves the dump faithful, so the differences found
// later can come only from the edit.
void TestCliGateway::dumpApplyCompare()
{
    QFETCH(bool, pymodbus);
    std::unique_ptr<ModuleSimulator> module;
    std::unique_ptr<Pymodbus> server;
    QString endpoint;
    if (pymodbus) {
        server = std::make_unique<Pymodbus>();
        QVERIFY(server->ready());
        endpoint = server->endpoint();
    } else {
        module = gateway();
        endpoint = module->endpoint();
    }
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    const Run dump = cli(endpoint, {"dump", file});
    QCOMPARE(dump.err, QString());
    QCOMPARE(dump.exitCode, 0);
    const Run same = cli(endpoint, {"compare", file});
    QCOMPARE(same.out, QStringLiteral("模块与配置文件 %1 一致\n").arg(file));
    QCOMPARE(same.exitCode, 0);

    // Two changes in the file: CH4's K and CH5's offset.
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QJsonObject profile = QJsonDocument::fromJson(saved.readAll()).object();
    saved.close();
    // Qt's JSON arrays and objects are values, so these are copies. Each changed channel must be
    // put back into the array, and the array into the profile, or the edit is lost.
    QJsonArray channels = profile.value(QStringLiteral("channels")).toArray();
    QJsonObject ch4 = channels.at(3).toObject();
    ch4.insert(QStringLiteral("k"), 1234);
    channels.replace(3, ch4);
    QJsonObject ch5 = channels.at(4).toObject();
    ch5.insert(QStringLiteral("offset"), -25);
    channels.replace(4, ch5);
    profile.insert(QStringLiteral("channels"), channels);
    // Truncating matters: if the new text were shorter, the tail of the old one would remain and
    // spoil the JSON.
    QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
    saved.write(QJsonDocument(profile).toJson());
    saved.close();

    const Run before = cli(endpoint, {"compare", file});
    // A difference gives exit code 1 here, against 0 for a match. The details of each difference
    // are looked for on stdout, the count on stderr.
    QCOMPARE(before.exitCode, 1);
    QVERIFY2(before.out.contains(QStringLiteral("CH4 K值: 文件 1234")), qPrintable(before.out));
    QVERIFY2(before.err.contains(QStringLiteral("有 2 处不同")), qPrintable(before.err));

    const Run apply = cli(endpoint, {"apply", file});
    QVERIFY2(apply.exitCode == 0, qPrintable(apply.err));
    QVERIFY2(apply.out.contains(QStringLiteral("已写入并校验")), qPrintable(apply.out));
    if (module) {
        // Channels count from 1 and registers from the base, so CH4 is +3 and CH5 is +4. The
        // offset -25 is stored as 65536 - 25 = 65511, or 0xFFE7.
        QCOMPARE(module->reg(reg::kKBase + 3), std::uint16_t(1234));
        QCOMPARE(module->reg(reg::kOffsetBase + 4), std::uint16_t(0xFFE7));
    }
    const Run after = cli(endpoint, {"compare", file});
    QCOMPARE(after.err, QString());
    QCOMPARE(after.out, QStringLiteral("模块与配置文件 %1 一致\n").arg(file));
    QCOMPARE(after.exitCode, 0);
}

// A module that reads one register per request: the simulator refuses blocks with 03, pymodbus's
// data block with 02. Either way the eight values come, one by one.
void TestCliGateway::blockReadsRefused_data()
{
    QTest::addColumn<bool>("pymodbus");
    QTest::newRow("simulator, exception 03") << false;
    QTest::newRow("pymodbus, exception 02") << true;
}

void TestCliGateway::blockReadsRefused()
{
    QFETCH(bool, pymodbus);
    std::unique_ptr<ModuleSimulator> module;
    std::unique_ptr<Pymodbus> server;
    QString endpoint;
    if (pymodbus) {
        server = std::make_unique<Pymodbus>(true);
        QVERIFY(server->ready());
        endpoint = server->endpoint();
    } else {
        ModuleSimulator::Options options;
        options.singleReads = true;
        module = gateway(options);
        endpoint = module->endpoint();
    }
    const Run run = cli(endpoint, {"read", "temperature"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // One line per channel. Only CH1 and CH8 are compared, since those read alike on both servers
    // while channels between them differ.
    QCOMPARE(run.out.count(u'\n'), 8);
    QVERIFY2(run.out.startsWith(QStringLiteral("CH1 23.5\n")), qPrintable(run.out));
    QVERIFY2(run.out.endsWith(QStringLiteral("CH8 错误\n")), qPrintable(run.out));
}

// Behind a gateway every station gets an answer: the module's, or the gateway's 0B. The scan
// finds the modules and counts the rest as none, each station's answer waited for in its turn.
void TestCliGateway::scanCountsTheGatewaysNoAnswerAsNone()
{
    ModuleSimulator::Options options;
    // Modules at 2 and 5 leave silent stations before, between and after them in the range 1 to 6,
    // so the scan must carry on past a 0B each time.
    options.addresses = {2, 5};
    const auto module = gateway(options);
    const Run run = cli(module->endpoint(), {"--json", "scan", "--from", "1", "--to", "6"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QList<int> found;
    // With --json each output line is parsed as an object of its own. Only lines with a station
    // count as finds, and no line may show the gateway's exception.
    for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.contains(QStringLiteral("station")))
            found << o.value(QStringLiteral("station")).toInt();
        QVERIFY2(!o.contains(QStringLiteral("exception")), qPrintable(line));
    }
    QCOMPARE(found, (QList<int>{2, 5}));
    // Every station was asked, each after the one before had its answer.
    int asked = 0;
    // Byte 1 is taken as the function code, 0x03 being a read of holding registers. The size test
    // comes first so that at(1) stays within the frame.
    for (const sim::ReceivedFrame &f : module->rawFrames())
        if (f.bytes.size() >= 2 && f.bytes.at(1) == 0x03)
            ++asked;
    // Six is the lower bound, one read for each station from 1 to 6; further reads are allowed.
    QVERIFY2(asked >= 6, qPrintable(QString::number(asked)));
}

void TestCliGateway::gatewaysNoReplyInItsWords_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("exception"); // the module's own answer; 0: none
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("broadcast");
    QTest::newRow("0B: station 7 not on the line")
        << 7 << false << 0 << modbus::exceptionMeaning(0x0B) << false;
    QTest::newRow("0A: path unavailable")
        << 1 << false << 0x0A << modbus::exceptionMeaning(0x0A) << false;
    // The muted module says nothing, so the gateway answers 0B as for an absent station, but for
    // station 0 the broadcast hint is expected as well.
    QTest::newRow("station 0 silent: maybe a broadcast")
        << 0 << true << 0 << modbus::exceptionMeaning(0x0B) << true;
}

void TestCliGateway::gatewaysNoReplyInItsWords()
{
    QFETCH(int, station);
    QFETCH(bool, muted);
    QFETCH(int, exception);
    QFETCH(QString, words);
    QFETCH(bool, broadcast);
    const auto module = gateway();
    module->setMuted(muted);
    // Zero means no forced exception: the module is left to answer normally, or not at all when
    // muted.
    if (exception)
        module->setExceptionReply(static_cast<std::uint8_t>(exception));
    const Run run = cli(module->endpoint(), {"--station", QString::number(station), "read", "id"});
    QCOMPARE(run.exitCode, kNoReplyExit);
    QVERIFY2(run.err.contains(words), qPrintable(run.err));
    // Compared with the flag rather than just required, so the hint must also be absent for
    // stations 1 and 7.
    QCOMPARE(run.err.contains(modbus::gatewayBroadcastText()), broadcast);
    QCOMPARE(run.out, QString());
}

// The server behind the line stops during a poll and starts again on the same port: the poll
// goes on, the cycles between are rows of their own (line-lost), the drop and the return are
// told once each, and every cycle after the return has its values.
void TestCliGateway::pollComesBackAfterTheServerRestarts_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::newRow("modbus-tcp://") << true;
    QTest::newRow("tcp://") << false;
}

void TestCliGateway::pollComesBackAfterTheServerRestarts()
{
    QFETCH(bool, gateway);
    ModuleSimulator::Options options;
    // A fixed port instead of 0: the second simulator must listen where the polling program keeps
    // trying to connect.
    options.tcpPort = freePort();
    options.modbusTcp = gateway;
    options.measurementInterval = 0ms;
    auto module = std::make_unique<ModuleSimulator>(options);
    QVERIFY(module->start());
    const QString endpoint = module->endpoint();
    const QString csv = m_home->filePath(QStringLiteral("poll.csv"));
    // Reads the file afresh on each call, as the other process is still adding to it. Before the
    // file exists the list is empty, so the waiting loops simply try again.
    const auto rows = [&csv] {
        QFile file(csv);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst(); // the header
        for (QString &line : lines)
            line = line.trimmed(); // rows end in CR LF, for spreadsheets
        return lines;
    };
    const auto lineLostRows = [&rows] {
        return int(rows().filter(QStringLiteral(",line-lost")).size());
    };

    // Started directly and not through cli(), because the poll runs until interrupted and the test
    // has to stop and restart the server meanwhile.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TQM_CLI_EXECUTABLE),
                  {QStringLiteral("--port"), endpoint, QStringLiteral("poll"),
                   QStringLiteral("--period"), QStringLiteral("0.2"), QStringLiteral("--csv"),
                   csv});
    QVERIFY(process.waitForStarted(kWaitMs));
    // These waiting macros also run the event loop, from which the simulator serves the poll.
    // Three good rows come first, so the drop has something to interrupt.
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 3, kWaitMs);
    module->stop(); // the server goes: the connection drops
    QTRY_VERIFY_WITH_TIMEOUT(lineLostRows() >= 3, kWaitMs);
    QVERIFY(process.state() == QProcess::Running);
    // The stopped simulator is replaced and destroyed before the new one starts on the same port.
    module = std::make_unique<ModuleSimulator>(options);
    QVERIFY2(module->start(), qPrintable(module->errorString()));
    // Back within the growing wait (1 s, then 2 s ...), and values again.
    const int lostBefore = int(rows().size());
    // The size is tested first, which keeps last() off an empty list. The last part asks for at
    // least five good rows after the last lost one: with 20 rows and the last loss at index 14, 20
    // - 14 = 6 is enough.
    QTRY_VERIFY_WITH_TIMEOUT(
        rows().size() > lostBefore && !rows().last().endsWith(QStringLiteral(",line-lost")) &&
            rows().size() -
                    rows().lastIndexOf(QRegularExpression(QStringLiteral(".*,line-lost$"))) >
                5,
        kWaitMs * 2);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    // SIGINT is what Ctrl+C sends. stderr is read only after the exit, so the counts below cover
    // the whole run.
    QVERIFY(process.waitForFinished(kWaitMs));
    const QString err = QString::fromUtf8(process.readAllStandardError());

    const QStringList all = rows();
    // The pattern must match the entire row, hence the leading ".*". Without any lost row the
    // index is -1, which the check below also rejects.
    const qsizetype firstLost = all.indexOf(QRegularExpression(QStringLiteral(".*,line-lost$")));
    const qsizetype lastLost = all.lastIndexOf(QRegularExpression(QStringLiteral(".*,line-lost$")));
    QVERIFY(firstLost >= 3);
    // Before the drop and after the return every cycle has its values; none lost after.
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Between the first and the last loss every row must be lost, so the outage is one
        // unbroken stretch.
        if (i >= firstLost && i <= lastLost) {
            QVERIFY2(all[i].endsWith(QStringLiteral(",line-lost")), qPrintable(all[i]));
            continue;
        }
        // Seven temperatures and the open sensor of CH8: the module's every value.
        const QStringList cells = all[i].split(u',');
        QCOMPARE(cells.size(), 11); // time, utc_offset, eight channels, status
        // Cells 2 to 8 are CH1 to CH7. The pattern demands exactly one decimal, so a whole value
        // must be written like 23.0 here, though the read command prints 23.
        QCOMPARE(
            cells.mid(2, 7).filter(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d$"))).size(), 7);
        QCOMPARE(cells.last(), QStringLiteral("open:CH8"));
    }
    // One message for the drop and one for the return, however many attempts to reconnect lay
    // between.
    QCOMPARE(err.count(QStringLiteral("正在重新连接")), 1);
    QCOMPARE(err.count(QStringLiteral("网络线路已重新连接")), 1);
    QVERIFY2(!err.contains(QStringLiteral("已关闭")), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestCliGateway)
#include "test_cli_gateway.moc"
