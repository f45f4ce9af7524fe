// tqm5516-cli assign and calibrate as a script runs them: the real program against simulated
// modules on a pseudo-terminal, in-process so that a test sees their registers.

#include "device/registers.h"
#include "i18n/language.h"
#include "sim/module_simulator.h"
#include "tests/support/programrun.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using sim::ModuleSimulator;

namespace
{

// Far above what a run takes (a module that does not come back waits 5 s for it).
constexpr int kRunLimitMs = 120000;

using Run = testsupport::ProgramRun;

} // namespace

// Most tests here start a simulated module with startModule(), run the program through cli() and
// then compare three things: exit code, what was said, and what the module now holds. init() and
// cleanup() give each row its own home folder and leave no module running between rows. The
// failing rows matter as much as the good ones, because both commands change a module's settings
// and must leave them alone when a check fails beforehand.
class TestCliCommission : public QObject
{
    Q_OBJECT

private:
    // Returns the result instead of checking it, so that the calling test can stop at its own
    // QVERIFY.
    bool startModule(ModuleSimulator::Options options = {});
    Run cli(QStringList arguments);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ModuleSimulator> m_module;

private slots:
    void initTestCase() { i18n::install(i18n::Language::Chinese); }
    void init();
    void cleanup();

    void assignAddressesANewModule();
    void assignExitCodes_data();
    void assignExitCodes();
    void calibrateMovesTheMeanOntoTheReference();
    void calibrateExitCodes_data();
    void calibrateExitCodes();
    void networkLineTakesTheStationOnly();
    void helpNamesBothCommands();
};

bool TestCliCommission::startModule(ModuleSimulator::Options options)
{
    // Set here for whatever options the caller passes, so a test need not repeat it.
    options.measurementInterval = 0ms;
    m_module = std::make_unique<ModuleSimulator>(options);
    return m_module->start();
}

// Adds the simulator's port unless the test names one itself. The path is prepended first and
// --port after it, so {"assign"} becomes {"--port", path, "assign"}.
Run TestCliCommission::cli(QStringList arguments)
{
    if (!arguments.contains(QStringLiteral("--port"))) {
        if (m_module)
            arguments.prepend(m_module->slavePath());
        arguments.prepend(QStringLiteral("--port"));
    }
    return testsupport::runProgram(QStringLiteral(TQM_CLI_EXECUTABLE), arguments,
                                   testsupport::ownHomeEnvironment(m_home->path()), kRunLimitMs);
}

void TestCliCommission::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void TestCliCommission::cleanup()
{
    m_module.reset();
    m_home.reset();
}

// Takes one module to a new station address and new line settings at once, and checks both the
// JSON report and the module. A second run with a fresh module checks the text meant for people.
void TestCliCommission::assignAddressesANewModule()
{
    ModuleSimulator::Options fresh;
    // The module is away for half a second when it restarts, so the program has to wait for it
    // before it can verify the ID at the new settings.
    fresh.restartTime = 500ms;
    QVERIFY(startModule(fresh));
    const Run run = cli(
        {"--json", "assign", "--to", "12", "--baud", "19200", "--parity", "even", "--stop", "2"});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
    const QJsonObject told = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(told.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    QCOMPARE(told.value(QStringLiteral("station")).toInt(), 12);
    QCOMPARE(told.value(QStringLiteral("id")).toInt(), 23101);
    const QJsonObject at = told.value(QStringLiteral("answers_at")).toObject();
    QCOMPARE(at.value(QStringLiteral("baud")).toInt(), 19200);
    QCOMPARE(at.value(QStringLiteral("parity")).toString(), QStringLiteral("even"));
    QCOMPARE(at.value(QStringLiteral("stop")).toInt(), 2);
    qInfo("assign at 9600, station and line settings, restart of %d ms: %d ms to the verified ID",
          int(fresh.restartTime.count()), told.value(QStringLiteral("elapsed_ms")).toInt());
    // Looks at what the module now answers to, so a report of success without a real change would
    // fail here.
    QCOMPARE(m_module->activeAddress(), 12);
    QCOMPARE(m_module->activeBaud(), 19200);
    // Parity code 2 is what "even" becomes in the register.
    QCOMPARE(m_module->reg(reg::kParityCode), std::uint16_t(2));
    QCOMPARE(m_module->activeStopBitsCode(), 2);

    // For people: each step on its line, then the result.
    m_module.reset();
    QVERIFY(startModule());
    const Run plain = cli({"assign", "--to", "7"});
    QCOMPARE(plain.exitCode, 0);
    QVERIFY2(plain.out.contains(QStringLiteral("写入站地址 7: 完成")), qPrintable(plain.out));
    QVERIFY2(plain.out.trimmed().endsWith(
                 QStringLiteral("已设为站地址 7, 9600 bit/s, 校验 NONE, 停止位 1")),
             qPrintable(plain.out));
}

// Code 2 is a usage error, 1 a line on which the command must not go on, and 4 a module that does
// not answer, be it at the start or after its restart.
void TestCliCommission::assignExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line"); // "one", "two" (both answer station 0), "silent", "slow"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("no --to") << QStringList{"assign"} << "one" << 2 << "--to";
    QTest::newRow("station 0") << QStringList{"assign", "--to", "0"} << "one" << 2 << "--to";
    QTest::newRow("station 248") << QStringList{"assign", "--to", "248"} << "one" << 2 << "--to";
    QTest::newRow("1.5 stop bits")
        << QStringList{"assign", "--to", "5", "--stop", "1.5"} << "one" << 2 << "--stop";
    QTest::newRow("a rate the module lacks")
        << QStringList{"assign", "--to", "5", "--baud", "300"} << "one" << 2 << "300";
    QTest::newRow("an argument too many")
        << QStringList{"assign", "5", "--to", "5"} << "one" << 2 << "assign --to N";
    QTest::newRow("two modules") << QStringList{"assign", "--to", "5"} << "two" << 1
                                 << "线上不止一个模块: 新模块请单独接线";
    QTest::newRow("no module") << QStringList{"assign", "--to", "5"} << "silent" << 4
                               << "没有找到模块";
    // Here the settings are written, but the module stays away. The message therefore has to say
    // where it should answer now, or the user could not find it again.
    QTest::newRow("not back") << QStringList{"assign", "--to", "5", "--baud", "38400"} << "slow"
                              << 4 << "模块现在应在站地址 5, 38400 bit/s, 校验 NONE, 停止位 1 应答";
}

void TestCliCommission::assignExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    ModuleSimulator::Options options;
    if (line == QLatin1String("two"))
        options.addresses = {1, 2};
    // The program waits about 5 s for a module to come back, so 60 s ensures that it gives up.
    if (line == QLatin1String("slow"))
        options.restartTime = 60s; // longer than the wait for it
    QVERIFY(startModule(options));
    if (line == QLatin1String("silent"))
        m_module->setMuted(true);
    const Run run = cli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    // The slow row is left out because it does write before it fails.
    if (exitCode == 2 || line == QLatin1String("two")) {
        // Nothing was written.
        for (ModuleSimulator *one : m_module->stations())
            for (const QByteArray &frame : one->receivedFrames())
                QVERIFY(static_cast<std::uint8_t>(frame.at(1)) != 0x06);
    }
}

// The offset counts hundredths of a degree: the mean is 23.5 and the reference 25, so the missing
// 1.5 becomes 150. With the old offset of 0 the new one is 150, and the readings taken afterwards
// average 25.0.
void TestCliCommission::calibrateMovesTheMeanOntoTheReference()
{
    QVERIFY(startModule());
    const Run run = cli({"--json", "calibrate", "1", "--reference", "25", "--reads", "2"});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
    const QJsonObject told = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(told.value(QStringLiteral("verdict")).toString(), QStringLiteral("within"));
    QCOMPARE(told.value(QStringLiteral("mean")).toDouble(), 23.5);
    QCOMPARE(told.value(QStringLiteral("offset_before")).toInt(), 0);
    QCOMPARE(told.value(QStringLiteral("offset_after")).toInt(), 150);
    QCOMPARE(told.value(QStringLiteral("read_back")).toInt(), 150);
    QCOMPARE(told.value(QStringLiteral("mean_after")).toDouble(), 25.0);
    // Checks the register itself, apart from the value the program says it read back.
    QCOMPARE(m_module->reg(reg::kOffsetBase), std::uint16_t(150));
}

void TestCliCommission::calibrateExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // Ends with --reference, so each row that uses it must append the temperature as the next
    // argument.
    const QStringList ch1{"calibrate", "1", "--reads", "4", "--reference"};
    QTest::newRow("no --reference")
        << QStringList{"calibrate", "1"} << 0.0 << false << 2 << "--reference";
    QTest::newRow("channel 9") << QStringList{"calibrate", "9", "--reference", "25"} << 0.0 << false
                               << 2 << "9";
    QTest::newRow("no channel") << QStringList{"calibrate", "--reference", "25"} << 0.0 << false
                                << 2 << "calibrate CH";
    QTest::newRow("reads 0") << QStringList{"calibrate", "1", "--reference", "25", "--reads", "0"}
                             << 0.0 << false << 2 << "--reads";
    QTest::newRow("a reference that is no number")
        << QStringList{"calibrate", "1", "--reference", "warm"} << 0.0 << false << 2
        << "--reference";
    // Noise of 2.0 spreads the four readings too far for a mean to be trusted, so the command
    // refuses to calculate an offset.
    QTest::newRow("unsteady") << (ch1 + QStringList{"25"}) << 2.0 << false << 1 << "读数不稳定";
    // From 23.5 to 40 is 16.5 degrees, an offset of 1650, which lies outside -1000 to 1000.
    QTest::newRow("beyond the offset's range")
        << (ch1 + QStringList{"40"}) << 0.0 << false << 1 << "-1000 到 1000";
    // CH8 is the simulator's open sensor, so it gives no temperature to compare with the
    // reference.
    QTest::newRow("open sensor") << QStringList{"calibrate", "8", "--reference", "25"} << 0.0
                                 << false << 1 << "开路";
    QTest::newRow("no module") << (ch1 + QStringList{"25"}) << 0.0 << true << 4 << "无应答";
}

void TestCliCommission::calibrateExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(double, noise);
    QFETCH(bool, silent);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    ModuleSimulator::Options options;
    options.noise = noise;
    QVERIFY(startModule(options));
    // Muting follows the start, so the port exists and can be opened but nobody replies.
    m_module->setMuted(silent);
    const Run run = cli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(m_module->reg(reg::kOffsetBase), std::uint16_t(0)); // nothing written
}

// Behind a network serial server the serial side is the server's: a rate is refused, nothing
// is sent, and the address alone is written.
void TestCliCommission::networkLineTakesTheStationOnly()
{
    ModuleSimulator::Options server;
    // Port 0 lets the system pick a free one, so the address to connect to is known only after
    // start() and is read from endpoint().
    server.tcpPort = 0;
    server.measurementInterval = 0ms;
    // A local module instead of m_module: the tests' cli() sees --port among the arguments and
    // adds nothing.
    auto module = std::make_unique<ModuleSimulator>(server);
    QVERIFY(module->start());
    const QString endpoint = module->endpoint();
    const Run rate = cli({"--port", endpoint, "assign", "--to", "5", "--baud", "19200"});
    QCOMPARE(rate.exitCode, 1);
    QVERIFY2(rate.err.contains(QStringLiteral("只能写入站地址")), qPrintable(rate.err));
    // Must be checked before the second run, which does send requests.
    QVERIFY(module->receivedFrames().isEmpty());
    const Run station = cli({"--port", endpoint, "assign", "--to", "5"});
    QVERIFY2(station.exitCode == 0, qPrintable(station.err));
    QCOMPARE(module->activeAddress(), 5);
}

void TestCliCommission::helpNamesBothCommands()
{
    // The help itself needs no module, but cli() takes the value for --port from one.
    QVERIFY(startModule());
    const Run run = cli({"--help"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QStringLiteral("assign --to N")));
    QVERIFY(run.out.contains(QStringLiteral("calibrate CH --reference T")));
    QVERIFY(run.out.contains(QStringLiteral("--reads")));
}

int main(int argc, char **argv)
{
    // The application object has to exist before qExec(), because the simulators run in this
    // process on Qt's event loop.
    QCoreApplication app(argc, argv);
    TestCliCommission test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cli_commission.moc"
