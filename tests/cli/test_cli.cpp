// tqm5516-cli as a user or a script runs it: the real program against a simulated module on a
// pseudo-terminal (the simulator in-process, so that a test sees its registers and frames).

#include "device/inputs.h"
#include "device/profile.h"
#include "device/profilefile.h"
#include "device/registers.h"
#include "i18n/language.h"
#include "line/pipeline.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "session/blockread.h"
#include "sim/module_simulator.h"
#include "tests/serial/pty.h"
#include "tests/sim/frames.h"
#include "tests/support/filefixtures.h"
#include "tests/support/programrun.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using sim::ModuleSimulator;

namespace
{

// An upper bound for one run of a program, in milliseconds. It is generous so that a loaded
// machine does not fail a test; a run normally ends long before it.
constexpr int kRunLimitMs = 30000;

using Run = testsupport::ProgramRun;

using Registers = QList<QPair<int, int>>; // address, 16-bit value

} // namespace

// Lets lists of address and value pairs be stored in a QVariant, as the "preset" and "after"
// columns of commands_data() need.
Q_DECLARE_METATYPE(Registers)

class TestCli : public QObject
{
    Q_OBJECT

private:
    // A fresh module whose readings stand still, and a settings store of the test's own.
    bool startModule(ModuleSimulator::Options options = {});
    // Runs the program with `--port DEVICE` in front of the arguments (unless `withPort` is
    // false), keeping the simulator's event loop going until it ends.
    Run cli(const QStringList &arguments, bool withPort = true,
            const std::function<void()> &inChild = {});
    // Built again for each program start, so a change to m_timeZone made in a test body counts
    // from the next run on.
    QProcessEnvironment environment() const;

    // Home of the programs a test starts. Tests put profiles and logs in it and write settings to
    // config/tqm5516/tqm5516.conf below it, so no run reads the settings of the user who runs the
    // tests.
    std::unique_ptr<QTemporaryDir> m_home;
    // The simulated module in this process. Its signals and replies need this thread's event loop,
    // so a test must keep the loop going while a program talks to it.
    std::unique_ptr<ModuleSimulator> m_module;
    QString m_timeZone; // TZ of the program; empty: the machine's
    // The module's clock: time since power-up passes only when a test says so.
    std::chrono::milliseconds m_now{0};

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void badUsage_data();
    void badUsage();
    void help();
    void helpListsTheManualsExitCodes();
    void manualNamesEveryOutcome_data();
    void manualNamesEveryOutcome();
    void jsonKeysAreSnakeCase_data();
    void jsonKeysAreSnakeCase();
    void pollTimesCarryTheirUtcOffset_data();
    void pollTimesCarryTheirUtcOffset();
    void refusedNetworkEntryToldOnce_data();
    void refusedNetworkEntryToldOnce();
    void dumpApplyCompare();
    void compareCountsInEnglish_data();
    void compareCountsInEnglish();
    void applyRefusesABrokenProfile();
    void applyOnAModuleThatRefuses_data();
    void applyOnAModuleThatRefuses();
    void dumpOnAFullDiskKeepsTheProfile_data();
    void dumpOnAFullDiskKeepsTheProfile();
    void dumpTargets_data();
    void dumpTargets();
    void unsafeProfilesAreRefused_data();
    void unsafeProfilesAreRefused();
    void stationOutsideTheUnicastRangeIsNotSent_data();
    void stationOutsideTheUnicastRangeIsNotSent();
    void pollCsvAppendsOrRefuses();
    void offsetsAreWrittenOnePerChannel_data();
    void offsetsAreWrittenOnePerChannel();
    void pollWritesTheLiveViewsCsv();
    void blockReadsFallBackToSingleReads();
    void pollCountsItsCycles();
    void pollStampsACycleWhenItsReplyCame();
    void pollWithoutAnyReply();
    void pollWithSomeCyclesUnanswered();
    void scanFindsTheStationsOfARange();
    void detectFindsTheRate();
    void severalModulesAnswerStationZero();
    void silentPortGivesNoReply();
    void missingDeviceDoesNotOpen();
    void busyPortDoesNotOpen();
    void portWithoutPermission();
    void lostPortEndsThePoll();
    void killedSimulatorAlwaysEndsThePoll();
    void replyBelongsToItsRequest_data();
    void replyBelongsToItsRequest();
    void interruptEndsThePoll();
    void interruptedApplySaysWhatWasWritten_data();
    void interruptedApplySaysWhatWasWritten();
    void everyCommandStopsOnASignal_data();
    void everyCommandStopsOnASignal();
    void comNumberFromTheSettings();
    void echoAloneIsNoWrite_data();
    void echoAloneIsNoWrite();
    void lateReplyAfterTheEcho_data();
    void lateReplyAfterTheEcho();
    void replyNamingAnotherValueConfirmsNoWrite_data();
    void replyNamingAnotherValueConfirmsNoWrite();
};

// Replaces the current module, so registers, recorded frames and faults set on the old one are
// gone afterwards. Tests call it a second time to get a module with factory settings, or one with
// other options. The device path belongs to the module, which is why cli() asks for it at each run
// instead of keeping it.
bool TestCli::startModule(ModuleSimulator::Options options)
{
    // Overrides whatever the caller passed, so a test cannot get moving readings by accident; the
    // exact temperatures expected below depend on it.
    options.measurementInterval = 0ms;
    m_module = std::make_unique<ModuleSimulator>(options);
    m_now = 0ms;
    // The clock goes in before powerUp() and m_now is already zero, so m_now is also the time
    // since power-up. commands() moves it to 2500 ms to get past the 2 s in which a reset is
    // accepted.
    m_module->setClock([this] { return m_now; });
    m_module->powerUp();
    return m_module->start();
}

QProcessEnvironment TestCli::environment() const
{
    QProcessEnvironment env = testsupport::ownHomeEnvironment(m_home->path());
    if (!m_timeZone.isEmpty())
        env.insert(QStringLiteral("TZ"), m_timeZone);
    return env;
}

// `withPort` is false for tests that name a port themselves and for commands run without one, such
// as --help. With it true a module must be running, since its path is read here. The run's limit
// is kRunLimitMs, and `finished` in the result tells a test whether the program ended.
Run TestCli::cli(const QStringList &arguments, bool withPort, const std::function<void()> &inChild)
{
    QStringList all;
    if (withPort)
        all << QStringLiteral("--port") << m_module->slavePath();
    all << arguments;
    return testsupport::runProgram(QStringLiteral(TQM_CLI_EXECUTABLE), all, environment(),
                                   kRunLimitMs, inChild);
}

// The program runs in the C locale, in Chinese: the system's reasons it names come in Qt's own
// Chinese words where the machine has them, so the expected texts are made the same way.
void TestCli::initTestCase()
{
    i18n::install(i18n::Language::Chinese);
}

// Runs before each test function and each data row, so every one of them starts with an empty home
// and a module in factory settings.
void TestCli::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(startModule());
}

// The zone is cleared because the test object outlives the rows: one left over from
// pollTimesCarryTheirUtcOffset() would reach the programs of later tests. The module goes before
// the home folder.
void TestCli::cleanup()
{
    m_timeZone.clear();
    m_module.reset();
    m_home.reset();
}

// The simulator's readings standing still: CH1..CH8 23.5 24.2 23.0 25.7 21.9 99.9 -5.4 and an
// open sensor on CH8; types PT100 but CH2 PT1000 and CH6 K; K and B 1000; ID 23101; inputs 0x05.
void TestCli::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Registers>("preset");
    QTest::addColumn<int>("sincePowerUpMs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // the whole standard output
    QTest::addColumn<QString>("err"); // a pattern standard error must match
    QTest::addColumn<Registers>("after");

    // Stands for "nothing preset" as well as "no register to check". The last column lists only
    // the registers a row cares about and does not claim that the others are unchanged.
    const Registers none;
    QTest::newRow("read temperature 1")
        << QStringList{"read", "temperature", "1"} << none << 0 << 0 << "CH1 23.5\n"
        << "^$" << none;
    QTest::newRow("read temperature CH7 CH8") << QStringList{"read", "temperature", "CH7", "ch8"}
                                              << none << 0 << 0 << "CH7 -5.4\nCH8 错误\n"
                                              << "^$" << none;
    // The text drops a zero after the decimal point, so CH3 at 23.0 reads "23". The CSV rows
    // checked in pollWritesTheLiveViewsCsv() keep it as "23.0".
    QTest::newRow("read temperature (all eight, one block)")
        << QStringList{"read", "temperature"} << none << 0 << 0
        << "CH1 23.5\nCH2 24.2\nCH3 23\nCH4 25.7\nCH5 21.9\nCH6 99.9\nCH7 -5.4\nCH8 错误\n"
        << "^$" << none;
    QTest::newRow("read resistance 1")
        << QStringList{"read", "resistance", "1"} << none << 0 << 0 << "CH1 1090\n"
        << "^$" << none;
    QTest::newRow("read type") << QStringList{"read", "type"} << none << 0 << 0
                               << "CH1 PT100\nCH2 PT1000\nCH3 PT100\nCH4 PT100\nCH5 PT100\n"
                                  "CH6 K\nCH7 PT100\nCH8 PT100\n"
                               << "^$" << none;
    QTest::newRow("read enable 3") << QStringList{"read", "enable", "3"}
                                   << Registers{{reg::kEnableBase + 2, 0}} << 0 << 0 << "CH3 off\n"
                                   << "^$" << none;
    // K is shown as the register's unsigned value, so 0xFFFF reads 65535. The offset row below
    // takes its register as signed.
    QTest::newRow("read k 2") << QStringList{"read", "k", "2"}
                              << Registers{{reg::kKBase + 1, 65535}} << 0 << 0 << "CH2 65535\n"
                              << "^$" << none;
    QTest::newRow("read b 8") << QStringList{"read", "b", "8"} << none << 0 << 0 << "CH8 1000\n"
                              << "^$" << none;
    // 0xFF6A is 65386, and 65386 - 65536 = -150: the offset is read as a signed 16-bit number.
    QTest::newRow("read offset 1 (signed)")
        << QStringList{"read", "offset", "1"} << Registers{{reg::kOffsetBase, 0xFF6A}} << 0 << 0
        << "CH1 -150\n"
        << "^$" << none;
    QTest::newRow("read station") << QStringList{"read", "station"} << none << 0 << 0 << "1\n"
                                  << "^$" << none;
    QTest::newRow("read baud") << QStringList{"read", "baud"} << none << 0 << 0 << "9600\n"
                               << "^$" << none;
    QTest::newRow("read parity") << QStringList{"read", "parity"}
                                 << Registers{{reg::kParityCode, 2}} << 0 << 0 << "even\n"
                                 << "^$" << none;
    QTest::newRow("read stop") << QStringList{"read", "stop"} << Registers{{reg::kStopBitsCode, 1}}
                               << 0 << 0 << "1.5\n"
                               << "^$" << none;
    QTest::newRow("read module-temperature")
        << QStringList{"read", "module-temperature"} << none << 0 << 0 << "31.2\n"
        << "^$" << none;
    QTest::newRow("read id") << QStringList{"read", "id"} << none << 0 << 0 << "23101\n"
                             << "^$" << none;
    // The inputs are bits of one value, IN1 in the lowest: 0x05 is binary 0101, so IN1 and IN3 are
    // 1 while IN2 and IN4 are 0.
    QTest::newRow("read inputs") << QStringList{"read", "inputs"} << none << 0 << 0
                                 << "IN1=1 IN2=0 IN3=1 IN4=0\n"
                                 << "^$" << none;
    // One JSON object per channel and line, with the keys in alphabetical order as QJsonObject
    // keeps them. `raw` is the signed register in tenths, so 235 gives 23.5. The open sensor keeps
    // its raw -2048, but its value is null, so a script cannot take it for a temperature.
    QTest::newRow("--json read temperature 1 8")
        << QStringList{"--json", "read", "temperature", "1", "8"} << none << 0 << 0
        << "{\"channel\":1,\"param\":\"temperature\",\"raw\":235,\"text\":\"23.5\",\"value\":23.5}"
           "\n"
           "{\"channel\":8,\"param\":\"temperature\",\"raw\":-2048,\"text\":\"错误\",\"value\":"
           "null}\n"
        << "^$" << none;
    // Here --json stands after the command, so this row also checks that an option may follow the
    // arguments.
    QTest::newRow("--json read inputs")
        << QStringList{"read", "inputs", "--json"} << none << 0 << 0
        << "{\"param\":\"inputs\",\"raw\":5,\"text\":\"IN1=1 IN2=0 IN3=1 IN4=0\","
           "\"value\":[true,false,true,false]}\n"
        << "^$" << none;
    // The codes as the form's lists decode them: the low byte, whatever the high byte holds.
    QTest::newRow("read type 1, 01 1E is RES")
        << QStringList{"read", "type", "1"} << Registers{{reg::kSensorTypeBase, 0x011E}} << 0 << 0
        << "CH1 RES\n"
        << "^$" << none;
    // Without a channel the eight registers are read as one block. The odd code sits on CH2, so
    // the same decoding of the low byte is checked on that path too.
    QTest::newRow("read type (block), 01 1E is RES")
        << QStringList{"read", "type"} << Registers{{reg::kSensorTypeBase + 1, 0x011E}} << 0 << 0
        << "CH1 PT100\nCH2 RES\nCH3 PT100\nCH4 PT100\nCH5 PT100\nCH6 K\nCH7 PT100\nCH8 PT100\n"
        << "^$" << none;
    // The low byte 0x55 is 85, which is no known type. The number is told in the text and the read
    // still counts as a success.
    QTest::newRow("read type 1, 01 55 unknown")
        << QStringList{"read", "type", "1"} << Registers{{reg::kSensorTypeBase, 0x0155}} << 0 << 0
        << "CH1 未知类型(85)\n"
        << "^$" << none;
    QTest::newRow("read enable 2, 01 01 is on")
        << QStringList{"read", "enable", "2"} << Registers{{reg::kEnableBase + 1, 0x0101}} << 0 << 0
        << "CH2 on\n"
        << "^$" << none;
    // `raw` keeps the whole register, 0x0101 = 257, while text and value come from its low byte,
    // 1.
    QTest::newRow("--json read enable 2, 01 01 is on")
        << QStringList{"--json", "read", "enable", "2"} << Registers{{reg::kEnableBase + 1, 0x0101}}
        << 0 << 0
        << "{\"channel\":2,\"param\":\"enable\",\"raw\":257,\"text\":\"on\",\"value\":true}\n"
        << "^$" << none;
    QTest::newRow("read baud, 01 05 is 9600")
        << QStringList{"read", "baud"} << Registers{{reg::kBaudCode, 0x0105}} << 0 << 0 << "9600\n"
        << "^$" << none;
    QTest::newRow("read parity, 01 02 is even")
        << QStringList{"read", "parity"} << Registers{{reg::kParityCode, 0x0102}} << 0 << 0
        << "even\n"
        << "^$" << none;
    QTest::newRow("read stop, 01 01 is 1.5")
        << QStringList{"read", "stop"} << Registers{{reg::kStopBitsCode, 0x0101}} << 0 << 0
        << "1.5\n"
        << "^$" << none;
    QTest::newRow("station 0 reaches the module")
        << QStringList{"--station", "0", "read", "id"} << none << 0 << 0 << "23101\n"
        << "^$" << none;

    // CH1 is checked as well: writing one channel must leave its neighbours alone, so its type
    // stays 0x00, PT100.
    QTest::newRow("write type PT1000 3")
        << QStringList{"write", "type", "PT1000", "3"} << none << 0 << 0
        << "CH3 类型 PT1000 已写入\n"
        << "^$" << Registers{{reg::kSensorTypeBase + 2, 0x01}, {reg::kSensorTypeBase, 0x00}};
    // The type's name is accepted in lower case. One line stands for all eight channels, and the
    // first and the last register are checked.
    QTest::newRow("write type k (all eight)")
        << QStringList{"write", "type", "k"} << none << 0 << 0 << "CH1..CH8 类型 K 已写入\n"
        << "^$" << Registers{{reg::kSensorTypeBase, 0x10}, {reg::kSensorTypeBase + 7, 0x10}};
    // Named channels are confirmed one by one, each on a line of its own. CH1, which is not named,
    // has to stay enabled.
    QTest::newRow("write enable off 2 5")
        << QStringList{"write", "enable", "off", "2", "5"} << none << 0 << 0
        << "CH2 使能 off 已写入\nCH5 使能 off 已写入\n"
        << "^$"
        << Registers{{reg::kEnableBase + 1, 0}, {reg::kEnableBase + 4, 0}, {reg::kEnableBase, 1}};
    QTest::newRow("write offset -150 1") << QStringList{"write", "offset", "-150", "1"} << none << 0
                                         << 0 << "CH1 偏移值 -150 已写入\n"
                                         << "^$" << Registers{{reg::kOffsetBase, 0xFF6A}};
    // K takes a negative number as its 16-bit pattern: -1 is stored as 0xFFFF, and the
    // confirmation names the value as it will be read back, 65535.
    QTest::newRow("write k -1 (its 16-bit pattern) 4")
        << QStringList{"write", "k", "-1", "4"} << none << 0 << 0 << "CH4 K值 65535 已写入\n"
        << "^$" << Registers{{reg::kKBase + 3, 0xFFFF}};
    QTest::newRow("write b 1234 (all eight)")
        << QStringList{"write", "b", "1234"} << none << 0 << 0 << "CH1..CH8 B值 1234 已写入\n"
        << "^$" << Registers{{reg::kBBase, 1234}, {reg::kBBase + 7, 1234}};
    // The register holds the new station at once, but the module uses it only after a restart,
    // which the second line tells. The rows for baud rate, parity and stop bits expect the same
    // hint.
    QTest::newRow("write station 5") << QStringList{"write", "station", "5"} << none << 0 << 0
                                     << "站地址 5 已写入\n重启模块后生效 (restart)\n"
                                     << "^$" << Registers{{reg::kStationAddress, 5}};
    QTest::newRow("write baud 19200") << QStringList{"write", "baud", "19200"} << none << 0 << 0
                                      << "波特率 19200 已写入\n重启模块后生效 (restart)\n"
                                      << "^$" << Registers{{reg::kBaudCode, 6}};
    QTest::newRow("write parity even") << QStringList{"write", "parity", "EVEN"} << none << 0 << 0
                                       << "校验 even 已写入\n重启模块后生效 (restart)\n"
                                       << "^$" << Registers{{reg::kParityCode, 2}};
    QTest::newRow("write stop 2") << QStringList{"write", "stop", "2"} << none << 0 << 0
                                  << "停止位 2 已写入\n重启模块后生效 (restart)\n"
                                  << "^$" << Registers{{reg::kStopBitsCode, 2}};
    // A single module answers station 0 as itself: its echo names station 1, and confirms.
    QTest::newRow("write enable off 2 at station 0")
        << QStringList{"--station", "0", "write", "enable", "off", "2"} << none << 0 << 0
        << "CH2 使能 off 已写入\n"
        << "^$" << Registers{{reg::kEnableBase + 1, 0}};
    QTest::newRow("--json write enable on 1")
        << QStringList{"--json", "write", "enable", "on", "1"} << Registers{{reg::kEnableBase, 0}}
        << 0 << 0
        << "{\"channel\":1,\"param\":\"enable\",\"raw\":1,\"value\":true,\"written\":true}\n"
        << "^$" << Registers{{reg::kEnableBase, 1}};
    QTest::newRow("restart") << QStringList{"restart"} << none << 0 << 0 << "模块已重启\n"
                             << "^$" << none;
    // The preset registers differ from the factory values, so the reset has something to undo:
    // station 7 becomes 1 and baud code 7 becomes 5. Presetting them does not change how the
    // module answers, so the program still reaches it without options. The warning about the 2
    // seconds comes first, whatever the outcome.
    QTest::newRow("reset within 2 s of power-up")
        << QStringList{"reset"} << Registers{{reg::kStationAddress, 7}, {reg::kBaudCode, 7}} << 0
        << 0 << "复位只在模块上电后 2 秒内有效\n复位成功\n"
        << "^$" << Registers{{reg::kStationAddress, 1}, {reg::kBaudCode, 5}};

    // The module refuses: exit 1, the exception named.
    QTest::newRow("write station 0: module refuses")
        << QStringList{"write", "station", "0"} << none << 0 << 1 << ""
        << "^tqm5516-cli: 写入站地址: 模块回答异常 03 \\(.+\\)\n$"
        << Registers{{reg::kStationAddress, 1}};
    // 300 fits a 16-bit register, so the program sends it and leaves the judgement to the module.
    // 65536 does not fit and is refused before sending, as a row of badUsage_data() checks.
    QTest::newRow("write station 300: module refuses")
        << QStringList{"write", "station", "300"} << none << 0 << 1 << ""
        << "^tqm5516-cli: 写入站地址: 模块回答异常 03 .*\n$"
        << Registers{{reg::kStationAddress, 1}};
    // 2500 ms on the module's clock is past the 2000 ms allowed. Station 7 staying in its register
    // shows that nothing was reset.
    QTest::newRow("reset later than 2 s after power-up: module refuses")
        << QStringList{"reset"} << Registers{{reg::kStationAddress, 7}} << 2500 << 1
        << "复位只在模块上电后 2 秒内有效\n"
        << "^tqm5516-cli: 通信参数复位: 模块回答异常 02 \\(.+\\): 只在模块上电后 2 秒内有效\n$"
        << Registers{{reg::kStationAddress, 7}};
}

void TestCli::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(Registers, preset);
    QFETCH(int, sincePowerUpMs);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(Registers, after);

    // Set directly in the simulator, not through the program, so a fault in writing cannot hide
    // one in reading.
    for (const auto &[address, value] : preset)
        QVERIFY(m_module->setReg(static_cast<std::uint16_t>(address),
                                 static_cast<std::uint16_t>(value)));
    m_now += std::chrono::milliseconds(sincePowerUpMs);
    const Run run = cli(arguments);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.out, out);
    // The pattern "^$" asks for a silent standard error. The refusals use a pattern because part
    // of their text, the meaning of the exception, is left open.
    QVERIFY2(QRegularExpression(err).match(run.err).hasMatch(), qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
    // Looks at the registers themselves, so a program that reports a write without making it fails
    // here.
    for (const auto &[address, value] : after)
        QCOMPARE(m_module->reg(static_cast<std::uint16_t>(address)), value);
}

// Every way of asking wrongly: exit 2, one line on standard error naming the cause, and nothing
// on the line.
void TestCli::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A fragment that must occur in the one line told; badUsage() checks the prefix and the line's
    // shape.
    QTest::addColumn<QString>("err");

    QTest::newRow("no command") << QStringList{} << "缺少命令";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "未知命令 'frobnicate'";
    QTest::newRow("unknown option") << QStringList{"--bogus", "read", "id"} << "bogus";
    QTest::newRow("read without parameter") << QStringList{"read"} << "用法: read PARAM";
    QTest::newRow("unknown parameter") << QStringList{"read", "voltage"} << "未知参数 'voltage'";
    QTest::newRow("channel 9") << QStringList{"read", "temperature", "9"} << "通道必须是 1 到 8";
    QTest::newRow("channel CH0") << QStringList{"read", "k", "CH0"} << "通道必须是 1 到 8";
    QTest::newRow("channel 1.5") << QStringList{"read", "k", "1.5"} << "通道必须是 1 到 8";
    QTest::newRow("module parameter with a channel")
        << QStringList{"read", "station", "1"} << "station 是模块参数, 不带通道";
    QTest::newRow("write without value") << QStringList{"write", "k"} << "用法: write PARAM VALUE";
    QTest::newRow("write read-only temperature")
        << QStringList{"write", "temperature", "20", "1"} << "温度是只读参数, 不能写入";
    QTest::newRow("write read-only id") << QStringList{"write", "id", "1"} << "ID是只读参数";
    // The expected words are taken from the parser itself, so these rows check that the command
    // line passes its message on and not how it is worded. 65536 and -32769 lie just outside the
    // range K accepts, which runs from -32768 to 65535 because either reading of the 16 bits is
    // allowed.
    QTest::newRow("k above range")
        << QStringList{"write", "k", "65536", "1"} << device::parseK(QStringLiteral("65536")).error;
    QTest::newRow("k below range")
        << QStringList{"write", "k", "-32769"} << device::parseK(QStringLiteral("-32769")).error;
    QTest::newRow("k fraction") << QStringList{"write", "k", "1.5"}
                                << device::parseK(QStringLiteral("1.5")).error;
    QTest::newRow("b letters") << QStringList{"write", "b", "12a", "2"}
                               << device::parseB(QStringLiteral("12a")).error;
    QTest::newRow("offset above range") << QStringList{"write", "offset", "32768", "1"}
                                        << device::parseOffset(QStringLiteral("32768")).error;
    QTest::newRow("station to write above range")
        << QStringList{"write", "station", "65536"}
        << device::parseStationAddress(QStringLiteral("65536")).error;
    QTest::newRow("unknown sensor type")
        << QStringList{"write", "type", "PT99", "1"} << "类型必须是 PT100, PT1000, K";
    QTest::newRow("enable maybe") << QStringList{"write", "enable", "maybe"} << "使能必须是 on";
    QTest::newRow("baud 43000") << QStringList{"write", "baud", "43000"} << "43000";
    // This rate is not an unknown one: it gets a message of its own, because a module set to it
    // could no longer be reached from the PC's port.
    QTest::newRow("baud 56000: the PC port cannot follow")
        << QStringList{"write", "baud", "56000"} << "波特率 56000 电脑串口无法使用";
    QTest::newRow("baud 12345") << QStringList{"write", "baud", "12345"} << "波特率必须是 1200";
    QTest::newRow("parity mark") << QStringList{"write", "parity", "mark"}
                                 << "校验必须是 none, odd 或 even";
    QTest::newRow("stop 3") << QStringList{"write", "stop", "3"} << "停止位必须是 1, 1.5 或 2";
    QTest::newRow("restart with an argument") << QStringList{"restart", "now"} << "用法: restart";
    QTest::newRow("--baud the port cannot run")
        << QStringList{"--baud", "12345", "read", "id"} << "本软件不支持波特率 12345";
    QTest::newRow("--baud not a number")
        << QStringList{"--baud", "fast", "read", "id"} << "--baud 必须是";
    QTest::newRow("--parity space")
        << QStringList{"--parity", "space", "read", "id"} << "--parity 必须是 none, even 或 odd";
    QTest::newRow("--stop 3") << QStringList{"--stop", "3", "read", "id"} << "--stop 必须是 1 或 2";
    QTest::newRow("--station 256")
        << QStringList{"--station", "256", "read", "id"}
        << QStringLiteral("--station: %1, 不是 '256'").arg(stationAddressMessage());
    QTest::newRow("--station -1")
        << QStringList{"--station", "-1", "read", "id"}
        << QStringLiteral("--station: %1, 不是 '-1'").arg(stationAddressMessage());
    QTest::newRow("--station 1.0")
        << QStringList{"--station", "1.0", "read", "id"} << stationAddressMessage();
    QTest::newRow("--timeout-margin letters")
        << QStringList{"--timeout-margin", "soon", "read", "id"} << "--timeout-margin 必须是";
    QTest::newRow("poll --count 0") << QStringList{"poll", "--count", "0"} << "--count 必须是";
    QTest::newRow("poll --period 0") << QStringList{"poll", "--period", "0"} << "--period 必须是";
    // Both numbers are fine by themselves. The fault is in their order, so the message has to name
    // the two together.
    QTest::newRow("scan --from above --to")
        << QStringList{"scan", "--from", "10", "--to", "5"} << "--from 10 大于 --to 5";
    // An option that belongs to another command is refused, not ignored, so a script learns that
    // --count has no effect on a read.
    QTest::newRow("option of another command")
        << QStringList{"read", "id", "--count", "3"} << "--count 只用于 poll 命令";
    QTest::newRow("apply without file") << QStringList{"apply"} << "用法: apply FILE";
}

void TestCli::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    // The port of a live module is passed in, so the silence checked at the end comes from the
    // refusal and not from a port that would not open.
    const Run run = cli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // One newline, at the end, makes it exactly one line; together with the prefix this lets a
    // script show the text as it is.
    QVERIFY2(run.err.startsWith(QLatin1String("tqm5516-cli: ")) && run.err.contains(err) &&
                 run.err.count(u'\n') == 1 && run.err.endsWith(u'\n'),
             qPrintable(run.err));
    QVERIFY2(m_module->rawFrames().isEmpty(), "a refused command sent something");
}

void TestCli::help()
{
    const Run run = cli({"--help"}, false);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // Checks only that the words occur, in any order, so the help can be laid out anew without
    // touching this list.
    for (const char *word :
         {"--port", "--baud",     "--parity",          "--stop",  "--station", "--timeout-margin",
          "--json", "read PARAM", "write PARAM VALUE", "restart", "reset",     "2 秒",
          "dump",   "apply",      "compare",           "poll",    "scan",      "detect",
          "ports",  "退出码"})
        QVERIFY2(run.out.contains(QString::fromUtf8(word)), word);
}

namespace
{

// The manual's exit statuses, each with its words: the paragraphs after ".SH EXIT STATUS".
QMap<int, QString> manualExitStatuses()
{
    QFile page(QStringLiteral(TQM_CLI_MANPAGE));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype from = text.indexOf(QStringLiteral(".SH EXIT STATUS"));
    // Cuts the section at the next heading, so numbered entries elsewhere on the page are not
    // taken for exit statuses.
    const QString section = text.mid(from, text.indexOf(QStringLiteral("\n.SH "), from) - from);
    QMap<int, QString> statuses;
    // An entry is ".TP", then ".B" with the number, then its lines of text. The look-ahead is
    // tried at the start of each line and ends the entry at the next ".TP" or ".PP", so the words
    // of status 1 do not run on into those of the next status.
    static const QRegularExpression entry(
        QStringLiteral("\\.TP\\n\\.B (\\d+)\\n((?:(?!\\.TP\\n|\\.PP\\n).*\\n)*)"));
    // The pattern wants a newline after each line, so one is added for a section that ends without
    // it.
    for (const QRegularExpressionMatch &m : entry.globalMatch(section + u'\n')) {
        QString words = m.captured(2);
        // Strips a macro at the start of a line but keeps its words, so ".B word" becomes "word".
        // simplified() below then joins the lines with single blanks, and a phrase that was broken
        // over two lines, such as "line noise", can still be found.
        words.remove(
            QRegularExpression(QStringLiteral("^\\.[A-Z]+ "), QRegularExpression::MultilineOption));
        statuses.insert(m.captured(1).toInt(), words.simplified());
    }
    return statuses;
}

} // namespace

// A script's author reads either: every status the manual gives, --help gives too.
void TestCli::helpListsTheManualsExitCodes()
{
    const QMap<int, QString> statuses = manualExitStatuses();
    // Three statuses are named outright. Without them an unreadable page would give an empty map,
    // and the loop below would pass without checking anything.
    QVERIFY(statuses.contains(0) && statuses.contains(4) && statuses.contains(130));
    const Run run = cli({"--help"}, false);
    QCOMPARE(run.exitCode, 0);
    const qsizetype from = run.out.indexOf(QStringLiteral("退出码"));
    QVERIFY(from >= 0);
    // Only the text from the heading on is searched, since digits also stand in other parts of the
    // help.
    const QString codes = run.out.mid(from);
    // The number must not have a digit on either side: the 1 in "130" does not count as status 1.
    for (const int code : statuses.keys())
        QVERIFY2(QRegularExpression(QStringLiteral("(^|\\D)%1(\\D|$)").arg(code))
                     .match(codes)
                     .hasMatch(),
                 qPrintable(QStringLiteral("%1 not in: %2").arg(code).arg(codes)));
}

// Every kind of outcome that ends a run is found under its exit status in the manual.
void TestCli::manualNamesEveryOutcome_data()
{
    QTest::addColumn<int>("status");
    // A word or phrase from the manual's own English text, looked for under the given status
    // alone.
    QTest::addColumn<QString>("words");
    QTest::newRow("exception") << 1 << "exception";
    QTest::newRow("collision") << 1 << "collision";
    QTest::newRow("no reply") << 4 << "No reply";
    QTest::newRow("echo only") << 4 << "echo";
    QTest::newRow("CRC fault") << 4 << "CRC";
    QTest::newRow("line noise") << 4 << "line noise";
    QTest::newRow("port gone") << 3 << "went away";
}

void TestCli::manualNamesEveryOutcome()
{
    QFETCH(int, status);
    QFETCH(QString, words);
    // value() gives an empty string for a status the manual does not have, so the check fails then
    // too.
    const QString said = manualExitStatuses().value(status);
    QVERIFY2(said.contains(words), qPrintable(said));
}

void TestCli::jsonKeysAreSnakeCase_data()
{
    QTest::addColumn<QStringList>("arguments"); // "FILE" stands for a profile of the module
    QTest::newRow("read") << QStringList{"read", "temperature"};
    QTest::newRow("write") << QStringList{"write", "k", "1000"};
    QTest::newRow("scan") << QStringList{"scan", "--from", "1", "--to", "2"};
    QTest::newRow("poll") << QStringList{"poll", "--count", "1"};
    QTest::newRow("ports") << QStringList{"ports"};
    QTest::newRow("dump") << QStringList{"dump", "FILE"};
    QTest::newRow("compare") << QStringList{"compare", "FILE"};
    QTest::newRow("apply") << QStringList{"apply", "FILE"};
}

// Every key of every object, nested ones too, in one style: the scan's module temperature and
// apply's read-back value were the two in camel case.
void TestCli::jsonKeysAreSnakeCase()
{
    QFETCH(QStringList, arguments);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    // Dumped before the register is changed, so the file and the module differ in one value when
    // compare and apply come to read it.
    QVERIFY(cli({"dump", file}).exitCode == 0);
    // A difference for compare to tell, and something for apply to write and read back.
    QVERIFY(m_module->setReg(reg::kKBase + 4, 1234));
    // The anchors make the pattern match a whole argument, so only the placeholder itself is
    // replaced by the path.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), file);
    const Run run = cli(QStringList{"--json"} + arguments);
    // compare is let off because it has to find a difference, which it tells with exit 1.
    QVERIFY2(run.finished && (run.exitCode == 0 || arguments.first() == "compare"),
             qPrintable(run.err));
    // Lower-case words joined by single underscores: "module_temperature" matches,
    // "moduleTemperature" does not.
    static const QRegularExpression snake(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)*$"));
    QStringList keys;
    // A std::function, because the lambda calls itself by name. Keys are gathered at every depth:
    // {"a":[{"b":1}]} gives a and b. Plain values end the descent.
    std::function<void(const QJsonValue &)> collect = [&](const QJsonValue &v) {
        if (v.isArray())
            for (const QJsonValue &item : v.toArray())
                collect(item);
        if (!v.isObject())
            return;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            keys << it.key();
            collect(it.value());
        }
    };
    // With --json each line of output has to be a complete document of its own, so that a script
    // can parse it line by line. That holds for dump as well, although it also writes a file.
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
        collect(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    }
    // Output without any object would give no keys, and the loop below would then pass for
    // nothing.
    QVERIFY(!keys.isEmpty());
    for (const QString &key : keys)
        QVERIFY2(snake.match(key).hasMatch(), qPrintable(key));
}

void TestCli::pollTimesCarryTheirUtcOffset_data()
{
    QTest::addColumn<QString>("zone"); // POSIX TZ: the sign is west of Greenwich
    QTest::addColumn<QString>("offset");
    // In a POSIX TZ string the sign is turned round: "-5:30" means five and a half hours ahead of
    // UTC, shown as "+05:30".
    QTest::newRow("UTC+05:30") << "IST-5:30"
                               << "+05:30";
    QTest::newRow("UTC-03:00") << "XYZ+3"
                               << "-03:00";
    QTest::newRow("UTC") << "UTC0"
                         << "+00:00";
}

// A poll's time says which moment it was wherever it is read: the offset follows the time, in
// the text as in JSON (and as in the live view's CSV).
void TestCli::pollTimesCarryTheirUtcOffset()
{
    QFETCH(QString, zone);
    QFETCH(QString, offset);
    // Has to be set before the first run, because environment() reads it when the program is
    // started. cleanup() clears it.
    m_timeZone = zone;
    const Run text = cli({"poll", "--count", "1"});
    QCOMPARE(text.exitCode, 0);
    // The offset follows the milliseconds without a blank. It is escaped because its "+" would
    // otherwise be a repetition sign in the pattern.
    const QRegularExpression shown(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}") +
        QRegularExpression::escape(offset) + QStringLiteral(" 23.5 "));
    QVERIFY2(shown.match(text.out).hasMatch(), qPrintable(text.out));

    const Run json = cli({"--json", "poll", "--count", "1"});
    QCOMPARE(json.exitCode, 0);
    const QString time = QJsonDocument::fromJson(json.out.toUtf8())
                             .object()
                             .value(QStringLiteral("time"))
                             .toString();
    QVERIFY2(time.endsWith(offset), qPrintable(time));
    // The text is read with its offset, so `when` is a moment and not just a clock face. A wrong
    // offset would move it by 19800 s in the first row and by 10800 s in the second, far more than
    // the 600 s allowed below, while a slow run stays within them.
    const QDateTime when = QDateTime::fromString(time, Qt::ISODateWithMs);
    QVERIFY(when.isValid());
    // The same moment as the machine's clock, whichever zone wrote it.
    QVERIFY2(std::abs(when.secsTo(QDateTime::currentDateTimeUtc())) < 600, qPrintable(time));
}

void TestCli::refusedNetworkEntryToldOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("onStandardError");
    QTest::newRow("ports") << QStringList{"ports"} << false;
    QTest::newRow("read id") << QStringList{"--port", "COM5", "read", "id"} << true;
}

// A network entry whose server refuses: its words name the host, port and the system's reason
// once, on one line (they used to say "system reason" twice, over two lines).
void TestCli::refusedNetworkEntryToldOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, onStandardError);
    // A port number nobody listens on: the system picks a free one for the server, whose number is
    // noted, and the server closes at the end of the block. A connection to it is then refused at
    // once instead of timing out.
    quint16 closed = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        closed = server.serverPort();
    }
    {
        // The object's destructor writes the settings file, so the braces make sure that it is
        // complete before the program starts and reads it.
        QSettings settings(m_home->filePath(QStringLiteral("config/tqm5516/tqm5516.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Ports/COM5"),
                          QStringLiteral("tcp://127.0.0.1:%1").arg(closed));
        // Leaves the machine's own serial ports out, so the list consists of the one entry made
        // here and its lines can be counted.
        settings.setValue(QStringLiteral("Ports/SystemPorts"), false);
    }
    const Run run = cli(arguments, false);
    QVERIFY(run.finished);
    const QString told = onStandardError ? run.err : run.out;
    // Listing a port that does not open is a successful listing, so `ports` exits with 0 and tells
    // the reason on standard output. A command that needs the port fails with 3 on standard error.
    QCOMPARE(run.exitCode, onStandardError ? 3 : 0);
    QCOMPARE(told.count(u'\n'), 1);
    QVERIFY2(told.contains(QStringLiteral("127.0.0.1:%1").arg(closed)), qPrintable(told));
    QCOMPARE(told.count(QStringLiteral("系统原因")), 1);
}

// A configured module's profile goes into a fresh module, which then compares equal.
void TestCli::dumpApplyCompare()
{
    // Seven settings that differ from the factory's, the five channel settings each on a channel
    // of its own. A mix-up of channels or parameters on the way through the file then shows as a
    // wrong register.
    const Registers configured{{reg::kSensorTypeBase + 2, 0x10}, {reg::kEnableBase + 3, 0},
                               {reg::kKBase + 4, 1234},          {reg::kBBase + 5, 65535},
                               {reg::kOffsetBase + 6, 0xFF6A},   {reg::kParityCode, 2},
                               {reg::kStopBitsCode, 2}};
    for (const auto &[address, value] : configured)
        QVERIFY(m_module->setReg(std::uint16_t(address), std::uint16_t(value)));
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    const Run dump = cli({"dump", file});
    QCOMPARE(dump.err, QString());
    QCOMPARE(dump.out, QStringLiteral("模块配置已保存到 %1\n").arg(file));
    QCOMPARE(dump.exitCode, 0);
    // Taken before the second dump below, which would add its own requests to the record.
    const QList<QByteArray> requests = m_module->receivedFrames();
    QCOMPARE(requests.size(), 6); // five blocks of eight and the module's six registers

    // Without a file: the profile on standard output.
    const Run shown = cli({"dump"});
    QCOMPARE(shown.exitCode, 0);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject fromFile = QJsonDocument::fromJson(saved.readAll()).object();
    const QJsonObject fromOut = QJsonDocument::fromJson(shown.out.toUtf8()).object();
    // Only the channels of the two documents are compared.
    QCOMPARE(fromOut.value(QStringLiteral("channels")), fromFile.value(QStringLiteral("channels")));
    // Two missing values would compare equal, so the array must be shown to hold something.
    QVERIFY(!fromFile.value(QStringLiteral("channels")).toArray().isEmpty());

    QVERIFY(startModule()); // a fresh module, factory settings
    const Run before = cli({"compare", file});
    // For compare, exit 1 means that differences were found, not that the run failed.
    QCOMPARE(before.exitCode, 1);
    // One line for each of the seven registers set above.
    QCOMPARE(before.out.count(u'\n'), 7);
    QVERIFY2(before.out.contains(QStringLiteral("CH5 K值: 文件 1234, 模块 1000")),
             qPrintable(before.out));
    QVERIFY2(before.err.contains(QStringLiteral("有 7 处不同")), qPrintable(before.err));

    // Without this option parity and stop bits would be left alone and two of the seven
    // differences would remain. The module goes on with its old line settings until a restart, so
    // the compare that follows still reaches it.
    const Run apply = cli({"apply", file, "--with-line-settings"});
    QVERIFY2(apply.exitCode == 0, qPrintable(apply.err));
    QVERIFY2(apply.out.contains(QStringLiteral("已写入并校验")), qPrintable(apply.out));
    for (const auto &[address, value] : configured)
        QCOMPARE(m_module->reg(std::uint16_t(address)), value);

    // Reads the module through the program again: the registers were checked directly above, and
    // here the program has to agree that nothing differs and say so on standard output alone.
    const Run after = cli({"compare", file});
    QCOMPARE(after.err, QString());
    QCOMPARE(after.out, QStringLiteral("模块与配置文件 %1 一致\n").arg(file));
    QCOMPARE(after.exitCode, 0);
}

void TestCli::compareCountsInEnglish_data()
{
    QTest::addColumn<int>("changed");
    QTest::addColumn<QString>("told");
    QTest::newRow("one") << 1 << "in 1 place\n";
    QTest::newRow("two") << 2 << "in 2 places\n";
}

// "in 1 places" no more: the count picks its plural form.
void TestCli::compareCountsInEnglish()
{
    QFETCH(int, changed);
    QFETCH(QString, told);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    QCOMPARE(cli({"dump", file}).exitCode, 0);
    // Changes K on the first one or two channels after the profile was saved, so the number of
    // differences is exactly `changed`.
    for (int channel = 0; channel < changed; ++channel)
        QVERIFY(m_module->setReg(std::uint16_t(reg::kKBase + channel), 1234));
    {
        // The language is taken from the settings file. The braces write it out before the program
        // is started.
        QSettings settings(m_home->filePath(QStringLiteral("config/tqm5516/tqm5516.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Config/Language"), QStringLiteral("en"));
    }
    const Run run = cli({"compare", file});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.endsWith(told), qPrintable(run.err));
}

// The register map has no all-channel write of the offsets: every front end writes them with
// function 06, one channel per request, while K, B, type and enable keep their block write.
void TestCli::offsetsAreWrittenOnePerChannel_data()
{
    QTest::addColumn<bool>("apply");
    QTest::newRow("write offset -150") << false;
    QTest::newRow("apply") << true;
}

void TestCli::offsetsAreWrittenOnePerChannel()
{
    QFETCH(bool, apply);
    const QString file = m_home->filePath(QStringLiteral("offsets.json"));
    // apply needs a profile with offsets to write. The module gets -150 on each channel, is
    // dumped, and is then replaced by a fresh one with offsets 0, so the values found at the end
    // can only come from the apply.
    if (apply) {
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            QVERIFY(m_module->setReg(std::uint16_t(reg::kOffsetBase + ch), 0xFF6A));
        const Run dump = cli({"dump", file});
        QCOMPARE(dump.exitCode, 0);
        QVERIFY(startModule()); // factory settings: offsets 0
    }
    // Frames recorded up to here are skipped below, so only the requests of the command under test
    // are judged.
    const std::size_t before = m_module->receivedFrames().size();
    const Run run = apply ? cli({"apply", file}) : cli({"write", "offset", "-150"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    if (!apply)
        QCOMPARE(run.out.count(QStringLiteral("偏移值 -150 已写入")), reg::kChannelCount);

    QList<int> offsetWrites;
    QStringList blockWrites;
    const QList<QByteArray> frames = m_module->receivedFrames().mid(qsizetype(before));
    for (const QByteArray &frame : frames) {
        const auto function = std::uint8_t(frame.at(1));
        // In a Modbus request byte 0 is the station, byte 1 the function, bytes 2 and 3 the
        // address with the high byte first. The bytes 00 DC give 0x00DC, listed as "dc".
        const int address = (std::uint8_t(frame.at(2)) << 8) | std::uint8_t(frame.at(3));
        if (function == 0x10)
            blockWrites << QString::number(address, 16);
        if (function == 0x06 && address >= reg::kOffsetBase &&
            address < reg::kOffsetBase + reg::kChannelCount) {
            // Bytes 4 and 5 are the value, here -150 as FF 6A. Checked on the wire, so a wrong
            // byte order shows as well.
            QCOMPARE(frame.mid(4, 2), QByteArray::fromHex("FF6A"));
            offsetWrites << address - reg::kOffsetBase;
        }
    }
    // Compares the whole list, so it also proves the order and that no channel was written twice
    // or left out.
    QCOMPARE(offsetWrites, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // apply still writes types, enable, K and B as four blocks, in this order, and no block
    // touches the offsets. The plain write sends no block at all.
    QCOMPARE(blockWrites, (apply ? QStringList{"dc", "258", "604", "5f0"} : QStringList{}));
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        QCOMPARE(m_module->reg(std::uint16_t(reg::kOffsetBase + ch)), std::uint16_t(0xFF6A));
}

void TestCli::applyOnAModuleThatRefuses_data()
{
    QTest::addColumn<bool>("blocksOnly"); // refuses block writes only, or every request
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QList<int>>("functions"); // of the requests apply sent
    QTest::addColumn<QList<int>>("readBack");  // of the reads after them
    const QString fellBack =
        QStringLiteral("tqm5516-cli: 站 1 不接受整块写入, 改为每次写入一个寄存器\n");
    QList<int> singles;
    // Forty single writes: types, enable, K and B with eight channels each, 4 * 8 = 32, and the
    // eight offsets, which are single writes anyway.
    for (int i = 0; i < 4 * reg::kChannelCount + reg::kChannelCount; ++i)
        singles << 0x06;
    // There is just one function 16 in the list: after the first refusal the program does not try
    // a block again for the other parameters. The six reads at the end are the same five blocks
    // and module registers that a dump asks for.
    QTest::newRow("block writes: one register per request, then read back")
        << true << 0 << fellBack << QList<int>{0x10} + singles
        << QList<int>{0x03, 0x03, 0x03, 0x03, 0x03, 0x03};
    // The first write the module does not confirm ends it: nothing more is sent, nothing read.
    QTest::newRow("every request: stops at the first single write")
        << false << 1
        << fellBack + QStringLiteral("tqm5516-cli: 写入 CH1 类型: 模块回答异常 04 (%1)\n")
                          .arg(modbus::exceptionMeaning(4))
        << QList<int>{0x10, 0x06} << QList<int>{};
}

// apply is the configuration window's session: its fallback to function 06 and its stop at the
// first write the module refuses.
void TestCli::applyOnAModuleThatRefuses()
{
    QFETCH(bool, blocksOnly);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(QList<int>, functions);
    QFETCH(QList<int>, readBack);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    // The profile comes from the module of init(), which accepts blocks. The refusing module takes
    // its place only afterwards.
    QVERIFY(cli({"dump", file}).exitCode == 0);
    ModuleSimulator::Options options;
    options.singleWrites = blocksOnly;
    QVERIFY(startModule(options));
    // Set on the new module once the profile exists, since a dump from a module that refuses every
    // request would fail.
    if (!blocksOnly)
        m_module->setExceptionReply(4);
    const Run run = cli({"apply", file});
    QVERIFY(run.finished);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    // Checks both directions: the line about 40 verified items has to be there after a success and
    // must be missing after a failure.
    QCOMPARE(run.out.contains(QStringLiteral("已写入并校验 40 项")), exitCode == 0);
    QList<int> sent;
    for (const QByteArray &frame : m_module->receivedFrames())
        sent << int(std::uint8_t(frame.at(1)));
    // One comparison for the number, the kind and the order of all requests, so an extra read or a
    // write after the refusal fails the test.
    QCOMPARE(sent, functions + readBack);
}

void TestCli::applyRefusesABrokenProfile()
{
    const QString file = m_home->filePath(QStringLiteral("broken.json"));
    QFile broken(file);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // Valid JSON with the right format and version but no settings, so the refusal has to come
    // from checking the contents and not from parsing.
    broken.write("{\"format\": \"tqm5516-profile\", \"version\": 1}");
    broken.close();
    // Both commands read a profile and must refuse it alike, with exit 2 and a single line.
    for (const char *command : {"apply", "compare"}) {
        const Run run = cli({QString::fromLatin1(command), file});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith(QStringLiteral("tqm5516-cli: 配置文件 %1 无效: ").arg(file)) &&
                     run.err.count(u'\n') == 1,
                 qPrintable(run.err));
    }
    const Run missing = cli({"apply", m_home->filePath(QStringLiteral("none.json"))});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains(QStringLiteral("无法读取配置文件")), qPrintable(missing.err));
    // Covers the three runs together: the file is judged before the module is asked anything.
    QVERIFY2(m_module->rawFrames().isEmpty(), "a refused profile sent something");
}

// A full disk (a file size limit, SIGXFSZ ignored as a shell would not): the old profile stays
// byte for byte, the failure is told with the path and the reason, and the exit is not 0.
void TestCli::dumpOnAFullDiskKeepsTheProfile_data()
{
    // Root may do what an ordinary user may not, so the save is tried as both. The file must
    // survive either way.
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("root") << false;
    QTest::newRow("nobody") << true;
}

void TestCli::dumpOnAFullDiskKeepsTheProfile()
{
    QFETCH(bool, asNobody);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    const Run first = cli({"dump", file});
    QCOMPARE(first.exitCode, 0);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray old = saved.readAll();
    saved.close();
    // The limit set below is 200 bytes. The profile must be longer, or the new one would fit and
    // the save would succeed.
    QVERIFY(old.size() > 200);
    if (asNobody) {
        // The unprivileged program must own the profile, be able to make files in the folder and
        // open the module's device. Otherwise it would fail for lack of permission and never reach
        // the full disk. Each digit of QFile::Permissions stands for one class of user: 7 is read,
        // write and execute, 6 read and write.
        QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(m_home->path(), QFile::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(m_module->slavePath(), QFile::Permissions(0x6666)));
    }
    // Makes the new contents differ from the old, so finding the old bytes afterwards proves that
    // the file was kept and not replaced by an equal one.
    m_module->setReg(reg::kKBase, 4321); // the new profile would differ
    // These steps are for the started program alone, so the test process keeps its own limits and
    // user. SIGXFSZ is ignored because its default action would kill the program; ignored, the
    // write fails with EFBIG instead, and an ignored signal stays ignored in the program that is
    // executed.
    const Run full = cli({"dump", file}, true, [asNobody] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 200 bytes, so a longer file is cut off in the middle of the
        // write.
        const rlimit limit{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The groups and the group ID have to be given up before the user ID, since changing them
        // needs the rights that setuid() takes away. Exit 99 is none of the codes a test here
        // expects, so a failed change of user cannot pass for the program's own result.
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    });
    QVERIFY(full.finished);
    QCOMPARE(full.exitCode, 2);
    QCOMPARE(full.out, QString());
    QCOMPARE(full.err, QStringLiteral("tqm5516-cli: 写入配置文件 %1 失败: %2\n")
                           .arg(file, qt_error_string(EFBIG)));
    // Opened again and not just read on, so the bytes come from the file that is under this name
    // now.
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), old);
    // The pattern also matches a temporary file named after the profile, so a leftover of the
    // failed save would be listed.
    QCOMPARE(QDir(m_home->path()).entryList({"site*"}, QDir::Files | QDir::Hidden),
             QStringList{"site.json"});
}

// Renaming over a node would replace it: a character device or a FIFO is written as it is,
// what cannot be written is refused before the module is asked anything.
void TestCli::dumpTargets_data()
{
    QTest::addColumn<QString>("kind");
    // Exit 0 means the profile went where it was sent; 2 covers both targets refused beforehand
    // and writes that failed.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // after "tqm5516-cli: " and the message with the path
    QTest::newRow("null device") << "null" << 0 << QString();
    QTest::newRow("full device") << "full" << 2 << qt_error_string(ENOSPC);
    QTest::newRow("fifo with a reader") << "fifo" << 0 << QString();
    QTest::newRow("fifo nobody reads") << "lonely fifo" << 2 << "没有程序在读取这个管道";
    QTest::newRow("folder") << "folder" << 2 << "这是一个文件夹，不是文件";
    QTest::newRow("socket") << "socket" << 2 << "这是一个套接字，不是普通文件";
    QTest::newRow("standard output") << "-" << 0 << QString();
}

void TestCli::dumpTargets()
{
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QString target = m_home->filePath(QStringLiteral("target"));
    // Stays -1 unless a reader is opened, and tells the code after the run whether there is a pipe
    // to empty.
    int reader = -1;
    if (kind == "null")
        QVERIFY(testfiles::makeCharDevice(target, 1, 3));
    else if (kind == "full")
        QVERIFY(testfiles::makeCharDevice(target, 1, 7));
    else if (kind == "fifo" || kind == "lonely fifo")
        QVERIFY(testfiles::makeFifo(target));
    else if (kind == "folder")
        QVERIFY(QDir(m_home->path()).mkdir(QStringLiteral("target")));
    else if (kind == "socket")
        QVERIFY(testfiles::makeSocket(target));
    else
        target = QStringLiteral("-");
    // The reader has to be there before the program opens the FIFO for writing. The "lonely fifo"
    // row leaves it out, and the program must then give up instead of waiting.
    if (kind == "fifo") {
        reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    }
    const Run run = cli({"dump", target});
    QByteArray piped;
    // Read only after the program has ended, so the whole profile has to fit in the pipe's buffer.
    // With the writer gone, read() returns 0 once the pipe is empty and the loop ends.
    if (reader >= 0) {
        char buffer[8192];
        ssize_t got = 0;
        while ((got = ::read(reader, buffer, sizeof buffer)) > 0)
            piped.append(buffer, got);
        ::close(reader);
    }
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(run.err, QString());
        // On "-" the profile is the standard output; on a FIFO it is what the reader got. The null
        // device keeps nothing, so its row has no document to parse.
        const QByteArray json = kind == "-" ? run.out.toUtf8() : piped;
        if (kind != "null")
            QVERIFY2(QJsonDocument::fromJson(json).object().contains("channels"), json.constData());
        // With "-" the standard output carries the profile itself, so a line about a saved file
        // would spoil it for the program reading it.
        if (kind != "-")
            QCOMPARE(run.out, QStringLiteral("模块配置已保存到 %1\n").arg(target));
    } else {
        // A folder or a socket is refused from its kind alone, before the module is read, and has
        // its own message. The full device and the FIFO without a reader fail at the write, after
        // the module has been read.
        const bool before = kind == "folder" || kind == "socket";
        const QString message = before ? QStringLiteral("无法写入配置文件 %1: %2")
                                       : QStringLiteral("写入配置文件 %1 失败: %2");
        QCOMPARE(run.err, QStringLiteral("tqm5516-cli: ") + message.arg(target, err) + u'\n');
        if (before)
            QVERIFY2(m_module->rawFrames().isEmpty(), "a refused target read the module");
    }
    // The node is still the node: nothing was renamed over it or left beside it.
    if (kind == "null" || kind == "full")
        QVERIFY(testfiles::isCharDevice(target));
    if (kind.endsWith("fifo")) {
        struct stat st {
        };
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
    // QDir::System is needed to list device nodes, FIFOs and sockets. The pattern also catches a
    // temporary file named after the target.
    QCOMPARE(
        QDir(m_home->path()).entryList({"target*"}, QDir::AllEntries | QDir::System | QDir::Hidden),
        kind == "-" ? QStringList() : QStringList{"target"});
}

// Refused before a byte is read and before the module is asked anything: a FIFO does not hang
// the program and a device does not fill its memory.
void TestCli::unsafeProfilesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    // %1 stands for the profile's path, which is known only in the test.
    QTest::addColumn<QString>("err");
    QTest::newRow("link to a zero device") << "zero"
                                           << "无法读取配置文件 %1: 这是一个字符设备，不是普通文件";
    QTest::newRow("fifo") << "fifo"
                          << "无法读取配置文件 %1: 这是一个管道(FIFO)，不是普通文件";
    QTest::newRow("over 1 MiB")
        << "large"
        << "无法读取配置文件 %1: 文件太大（1048577 字节，最多 1048576 字节）";
    QTest::newRow("a key twice") << "twice"
                                 << "配置文件 %1 无效: 配置文件中同一处的键\"offset\"出现了两次";
}

void TestCli::unsafeProfilesAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, err);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    // The profile's name is a link, so the program has to judge what the link leads to and not the
    // link itself.
    if (kind == "zero") {
        const QString zero = m_home->filePath(QStringLiteral("zero"));
        QVERIFY(testfiles::makeCharDevice(zero, 1, 5) && QFile::link(zero, file));
    } else if (kind == "fifo") {
        QVERIFY(testfiles::makeFifo(file));
    } else {
        // The two remaining kinds start from a real profile, so each has exactly one fault: its
        // size, or one key that stands twice.
        QVERIFY(cli({"dump", file}).exitCode == 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray text = f.readAll();
        // Blanks after the document are allowed in JSON, so only the size is wrong: the file ends
        // up one byte over the limit, at 1048577 bytes. In the other case the ten characters of
        // the first offset key are replaced, which makes "offset": 0 into "offset": 32767,
        // "offset": 0.
        if (kind == "large")
            text.append(QByteArray(device::kProfileFileLimit + 1 - text.size(), ' '));
        else
            text.replace(text.indexOf("\"offset\": "), 10, "\"offset\": 32767, \"offset\": ");
        // Both changes make the text longer, so writing from the start covers the old contents and
        // the file need not be cut.
        QVERIFY(f.seek(0) && f.write(text) == text.size());
        f.close();
        // Forgets the requests of the dump above, so that the check at the end sees only what the
        // refused commands sent.
        m_module->clearFrames();
    }
    for (const char *command : {"compare", "apply"}) {
        // A regression reading the zero device whole must not take the machine's memory.
        const Run run = cli({QString::fromLatin1(command), file}, true, [] {
#ifndef __SANITIZE_ADDRESS__
            // One GiB of address space for the program. It is left out under the address
            // sanitizer, which reserves far more than that for itself.
            const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_AS, &memory);
#endif
        });
        // A program that waited on the FIFO for a writer would still be running at the limit and
        // fail here.
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("tqm5516-cli: ") + err.arg(file) + u'\n');
    }
    QVERIFY2(m_module->rawFrames().isEmpty(), "a refused profile sent something");
}

// With --with-line-settings a station no module can have is refused before anything is sent,
// not after the rate, parity and stop bits are written.
void TestCli::stationOutsideTheUnicastRangeIsNotSent_data()
{
    QTest::addColumn<int>("station");
    // The two numbers just outside the range: stations run from 1 to 247.
    QTest::newRow("0, the broadcast address") << 0;
    QTest::newRow("248") << 248;
}

void TestCli::stationOutsideTheUnicastRangeIsNotSent()
{
    QFETCH(int, station);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    QVERIFY(cli({"dump", file}).exitCode == 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    // Edits the text as dump writes it. If the pattern did not match, the profile would stay
    // valid, the apply would succeed and the exit code below would fail the test.
    text.replace("\"station\": 1,", "\"station\": " + QByteArray::number(station) + ",");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size());
    f.close();
    // The dump's requests are dropped, so the record covers the apply alone.
    m_module->clearFrames();
    const Run run = cli({"apply", file, "--with-line-settings"});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err,
             QStringLiteral(
                 "tqm5516-cli: 配置文件 %1: 站地址%2不能写入：模块的站地址必须是1到247之间的整数\n")
                 .arg(file)
                 .arg(station));
    QVERIFY2(m_module->rawFrames().isEmpty(), "a refused profile sent something");
}

// A log chosen again goes on; a file that is no such log (a profile here) is never truncated.
void TestCli::pollCsvAppendsOrRefuses()
{
    const QString log = m_home->filePath(QStringLiteral("log.csv"));
    // The same file is given twice: the first run creates it, the second finds it and has to go on
    // from its end.
    for (int run = 0; run < 2; ++run)
        QCOMPARE(cli({"poll", "--period", "0.2", "--count", "2", "--csv", log}).exitCode, 0);
    QFile csv(log);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    QCOMPARE(text.count(QStringLiteral("time,utc_offset,CH1_C,")), 1);
    // One header and two rows from each of the two runs: 1 + 2 * 2 = 5. The line above makes sure
    // that the second run did not write the header again.
    QCOMPARE(text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 5);

    const QString profile = m_home->filePath(QStringLiteral("site.json"));
    QVERIFY(cli({"dump", profile}).exitCode == 0);
    QFile p(profile);
    QVERIFY(p.open(QIODevice::ReadOnly));
    const QByteArray before = p.readAll();
    p.close();
    // The profile exists but does not begin with the log's columns, so it is refused as wrong
    // usage, exit 2, before a poll is made.
    const Run refused = cli({"poll", "--count", "1", "--csv", profile});
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(refused.err,
             QStringLiteral("tqm5516-cli: 无法打开记录文件 %1：文件已存在，但不是同样各列的记录；"
                            "为免覆盖，没有写入\n")
                 .arg(profile));
    // Read again from the start after the run, to compare every byte with the copy taken before.
    QVERIFY(p.open(QIODevice::ReadOnly));
    QCOMPARE(p.readAll(), before);
}

// The running log in the live view's CSV format: a header, then one row per cycle.
void TestCli::pollWritesTheLiveViewsCsv()
{
    const QString file = m_home->filePath(QStringLiteral("log.csv"));
    const Run run = cli({"poll", "--period", "0.2", "--count", "5", "--csv", file});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(csv.readAll());
    // The rows end in CR LF, unlike the program's text output, so they are split at both
    // characters.
    QStringList rows = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 6);
    QCOMPARE(
        rows.takeFirst(),
        QStringLiteral("time,utc_offset,CH1_C,CH2_C,CH3_C,CH4_C,CH5_C,CH6_C,CH7_C,CH8_C,status"));
    // The open sensor on CH8 leaves its field empty, which gives the two commas in a row, and is
    // named in the status column instead. CH3 keeps its decimal here, 23.0.
    static const QRegularExpression row(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},[+-]\\d\\d:\\d\\d,23.5,24.2,"
        "23.0,25.7,21.9,99.9,-5.4,,open:CH8$"));
    for (const QString &r : rows)
        QVERIFY2(row.match(r).hasMatch(), qPrintable(r));
}

// A module that refuses block reads: told once, then read register by register.
void TestCli::blockReadsFallBackToSingleReads()
{
    const Run block = cli({"read", "k"});
    QCOMPARE(block.exitCode, 0);
    // Shows the normal case first, so the count of single reads below is measured against it.
    QCOMPARE(m_module->receivedFrames().size(), 1); // one function 03 of eight registers

    ModuleSimulator::Options options;
    options.singleReads = true;
    QVERIFY(startModule(options));
    const Run run = cli({"read", "temperature"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QStringLiteral(
                 "CH1 23.5\nCH2 24.2\nCH3 23\nCH4 25.7\nCH5 21.9\nCH6 99.9\nCH7 -5.4\nCH8 错误\n"));
    QCOMPARE(run.err, QStringLiteral("tqm5516-cli: 站 1 不接受整块读取, 改为每次读取一个寄存器\n"));
    // One block request that is refused, then one read for each of the eight channels. The output
    // has to be the same as from a block.
    QCOMPARE(m_module->receivedFrames().size(), 1 + 8);
}

void TestCli::pollCountsItsCycles()
{
    const Run run = cli({"poll", "--period", "0.2", "--count", "5"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    static const QRegularExpression row(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d 23.5 24.2 23 25.7 "
        "21.9 "
        "99.9 -5.4 错误$"));
    for (const QString &line : lines)
        QVERIFY2(row.match(line).hasMatch(), qPrintable(line));
    // One block request per cycle, so five cycles make five frames: no channel is read by itself
    // and nothing is asked twice.
    QCOMPARE(m_module->receivedFrames().size(), 5);
}

// The live view's CSV and the CLI's have one meaning of a cycle's time: when its reply came.
void TestCli::pollStampsACycleWhenItsReplyCame()
{
    constexpr std::chrono::milliseconds kDelay{1500};
    // Far longer than a normal reply takes, so the time of the request and that of the reply
    // cannot be confused.
    m_module->setExtraReplyDelay(kDelay);
    QDateTime requested;
    // Notes the moment the first request reached the module; later requests leave it alone. The
    // handler runs in this process while cli() keeps the event loop going.
    const QMetaObject::Connection watch =
        connect(m_module.get(), &ModuleSimulator::frameReceived, this, [&] {
            if (!requested.isValid())
                requested = QDateTime::currentDateTime();
        });
    // The margin of 5000 ms exceeds the 1500 ms delay, so the late reply is still waited for.
    const Run run = cli({"--timeout-margin", "5000", "--json", "poll", "--count", "1"});
    // The handler refers to a local variable, so it must not outlive the run it watches.
    disconnect(watch);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(requested.isValid());
    const QJsonObject cycle =
        QJsonDocument::fromJson(run.out.split(u'\n').first().toUtf8()).object();
    // The time is read with its UTC offset, so it can be compared with the local moment noted
    // above. The check below asks for at least 750 ms between them, half the delay: a stamp taken
    // at the request would lie near 0 ms, one taken at the reply near 1500 ms.
    const QDateTime stamp =
        QDateTime::fromString(cycle.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    QVERIFY2(stamp.isValid(), qPrintable(run.out));
    // A stall only makes the reply later; a stamp taken at the request is kDelay too early.
    QVERIFY2(requested.msecsTo(stamp) >= kDelay.count() / 2,
             qPrintable(QStringLiteral("%1 ms after the request").arg(requested.msecsTo(stamp))));
}

void TestCli::pollWithoutAnyReply()
{
    m_module->setMuted(true);
    // The short margin keeps the three unanswered waits short.
    const Run run = cli({"--timeout-margin", "100", "poll", "--period", "0.2", "--count", "3"});
    // Exit 4 is for no reply at all. pollWithSomeCyclesUnanswered() ends with 0 because some of
    // its cycles were answered.
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(run.out, QString());
    const QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // one per cycle, then the end
    QVERIFY2(lines.last().contains(QStringLiteral("3 次都无应答")), qPrintable(run.err));
}

void TestCli::pollWithSomeCyclesUnanswered()
{
    // The module falls silent after it has answered two cycles.
    int received = 0;
    // The second request is still answered: muting takes effect for the ones after it, as the two
    // rows of output below confirm.
    const QMetaObject::Connection watch =
        connect(m_module.get(), &ModuleSimulator::frameReceived, this, [&] {
            if (++received == 2)
                m_module->setMuted(true);
        });
    const Run run = cli({"--timeout-margin", "100", "poll", "--period", "0.2", "--count", "5"});
    disconnect(watch);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count(u'\n'), 2);
    // Five cycles less the two answered leave three. Only the end of the text is compared, since
    // each silent cycle also has a line of its own before it.
    QVERIFY2(run.err.endsWith(QStringLiteral("tqm5516-cli: 5 次中 3 次无应答\n")),
             qPrintable(run.err));
}

void TestCli::scanFindsTheStationsOfARange()
{
    ModuleSimulator::Options options;
    // Of the three stations only 100 lies between 98 and 102. The others make sure that the scan
    // keeps to its range.
    options.addresses = {1, 100, 247};
    QVERIFY(startModule(options));
    const Run run = cli({"--json", "scan", "--from", "98", "--to", "102"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QJsonObject found = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    QCOMPARE(found.value(QStringLiteral("station")).toInt(), 100);
    // The module at station 1 has the ID 23101, so this number shows that the reply came from the
    // second one.
    QCOMPARE(found.value(QStringLiteral("id")).toInt(), 23102);
    QCOMPARE(found.value(QStringLiteral("baud")).toInt(), 9600);

    // None of the stations 2 to 4 exists, so the scan finds nothing and says so in one line, with
    // the exit status for no reply.
    const Run nobody = cli({"scan", "--from", "2", "--to", "4"});
    QCOMPARE(nobody.exitCode, 4);
    QVERIFY2(nobody.err.startsWith(QStringLiteral("tqm5516-cli: 站 2 到 4 都无应答")) &&
                 nobody.err.count(u'\n') == 1,
             qPrintable(nobody.err));
}

void TestCli::detectFindsTheRate()
{
    ModuleSimulator::Options options;
    // Not the 9600 bit/s the program uses unless told otherwise, so the rate can only be found by
    // trying others.
    options.baud = 19200;
    QVERIFY(startModule(options));
    const Run run = cli({"--json", "detect"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    const QJsonObject found = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(found.value(QStringLiteral("baud")).toInt(), 19200);
    QCOMPARE(found.value(QStringLiteral("station")).toInt(), 1);
    // The result names the port as well, so a script has all it needs for its next call.
    QCOMPARE(found.value(QStringLiteral("port")).toString(), m_module->slavePath());

    // The same module at the same rate, but silent: now every rate is tried in vain.
    m_module->setMuted(true);
    const Run silent = cli({"detect"});
    QCOMPARE(silent.exitCode, 4);
    QVERIFY2(silent.err.contains(QStringLiteral("各个波特率都无应答")), qPrintable(silent.err));
}

// Station 0 reaches every module: one answers it as itself, several answer it at once.
void TestCli::severalModulesAnswerStationZero()
{
    // A single module is the plain case: it answers station 0 and no error is told, so the
    // collision below is due to the second module alone.
    const Run single = cli({"--station", "0", "read", "temperature", "1"});
    QCOMPARE(single.err, QString());
    QCOMPARE(single.exitCode, 0);
    QCOMPARE(single.out, QStringLiteral("CH1 23.5\n"));

    ModuleSimulator::Options options;
    options.addresses = {1, 2};
    QVERIFY(startModule(options));
    const Run both = cli({"--station", "0", "read", "temperature", "1"});
    // Replies did come, but they cannot be told apart, so this is exit 1 and not the 4 of a silent
    // line. No value is printed, since it would be nobody's in particular.
    QCOMPARE(both.exitCode, 1);
    QCOMPARE(both.out, QString());
    QVERIFY2(both.err.contains(QStringLiteral("多个模块同时回答站地址 0")), qPrintable(both.err));
    // The same two modules, asked by station: the collision belongs to station 0 and not to the
    // line.
    const Run one = cli({"--station", "2", "read", "temperature", "1"});
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(one.out, QStringLiteral("CH1 23.5\n"));

    // The search finds the rate and says that a scan must tell the stations apart.
    const Run detect = cli({"--json", "detect"});
    QCOMPARE(detect.exitCode, 1);
    QVERIFY2(detect.err.contains(QStringLiteral("多个模块回答: 请用扫描站地址")),
             qPrintable(detect.err));
    const QJsonObject found = QJsonDocument::fromJson(detect.out.toUtf8()).object();
    QCOMPARE(found.value(QStringLiteral("baud")).toInt(), 9600);
    QCOMPARE(found.value(QStringLiteral("collision")).toBool(), true);
    // With several modules answering there is no single station to name, so the key is left out
    // instead of holding a made-up number. The rate is told all the same, because it was found.
    QVERIFY(!found.contains(QStringLiteral("station")));
}

void TestCli::silentPortGivesNoReply()
{
    m_module->setMuted(true);
    const Run run = cli({"--timeout-margin", "100", "read", "temperature", "1"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(run.out, QString());
    // The wait in milliseconds is left open here, because it depends on the line settings as well
    // as on the margin; it is taken out of the text further down.
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^tqm5516-cli: 读取 CH1 温度: 无应答 \\(站 1, .+, 等待 \\d+ ms\\)\n$"))
            .match(run.err)
            .hasMatch(),
        qPrintable(run.err));
    // A request without a reply is not repeated.
    QCOMPARE(m_module->receivedFrames().size(), 1);

    // Without the option the margin comes from the settings, as the window's does.
    {
        // The braces end the object's life, and so write the file, before the next run reads it.
        QSettings settings(m_home->filePath(QStringLiteral("config/tqm5516/tqm5516.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Line/ReplyMarginMs"), 1500);
    }
    const Run patient = cli({"read", "id"});
    QCOMPARE(patient.exitCode, 4);
    static const QRegularExpression waited(QStringLiteral("等待 (\\d+) ms"));
    // A text without the number would give 0 here and fail the comparison that asks for at least
    // 1500.
    const int patientMs = waited.match(patient.err).captured(1).toInt();
    const int quickMs = waited.match(run.err).captured(1).toInt();
    // The wait told contains the margin, so it is at least 1500 ms with the setting, while the run
    // with --timeout-margin 100 stayed below that.
    QVERIFY2(patientMs >= 1500 && quickMs < 1500, qPrintable(patient.err + run.err));

    // Nobody at another station either.
    m_module->setMuted(false);
    // The module answers again, but only at its own station, so asking station 9 has to end like a
    // silent line.
    const Run other = cli({"--timeout-margin", "100", "--station", "9", "read", "id"});
    QCOMPARE(other.exitCode, 4);
    QVERIFY2(other.err.contains(QStringLiteral("无应答")), qPrintable(other.err));
}

void TestCli::missingDeviceDoesNotOpen()
{
    // A path that does not exist is told with its name and a reason, in one line, under the exit
    // status for ports that do not open.
    const QString missing = m_home->filePath(QStringLiteral("no-such-tty"));
    const Run run = cli({"--port", missing, "read", "id"}, false);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.startsWith(QStringLiteral("tqm5516-cli: 串口 %1 打开失败: ").arg(missing)) &&
                 run.err.count(u'\n') == 1,
             qPrintable(run.err));

    // A COM number that has no entry in the settings leads to no device. The message has to name
    // the number the user typed.
    const Run unmapped = cli({"--port", "COM42", "read", "id"}, false);
    QCOMPARE(unmapped.exitCode, 3);
    QVERIFY2(unmapped.err.contains(QStringLiteral("COM42")), qPrintable(unmapped.err));
}

void TestCli::busyPortDoesNotOpen()
{
    // QSerialPort opens a port for itself alone, so while `holder` lives the module's device is in
    // use as if by another program.
    QSerialPort holder(m_module->slavePath());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    const Run run = cli({"read", "id"});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("该串口正被其他程序占用")) &&
                 run.err.count(u'\n') == 1,
             qPrintable(run.err));
    // The program must not send through a port that somebody else is using.
    QVERIFY(m_module->rawFrames().isEmpty());
}

// As a user outside the device's group (tests run as root, which may open anything).
void TestCli::portWithoutPermission()
{
    // This tool starts a program under another user ID. Where it is not installed the test is
    // skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv is missing");
    // Leaves the device to its owner, so the user 65534 below has no right to open it.
    QFile::setPermissions(m_module->slavePath(), QFile::ReadOwner | QFile::WriteOwner);
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                              "--", QStringLiteral(TQM_CLI_EXECUTABLE), "--port",
                                              m_module->slavePath(), "read", "id"});
    // Blocking here is fine, although it stops this thread's event loop: the port never opens, so
    // the simulator has nothing to answer.
    QVERIFY(process.waitForFinished(kRunLimitMs));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 3);
    // The hint with usermod has to stand in the same single line as the cause.
    QVERIFY2(err.contains(QStringLiteral("没有访问该串口的权限")) &&
                 err.contains(QStringLiteral("usermod -aG dialout")) && err.count(u'\n') == 1,
             qPrintable(err));
}

// The module's line goes away in the middle of a poll: told once, exit 3.
void TestCli::lostPortEndsThePoll()
{
    int received = 0;
    const QMetaObject::Connection watch =
        connect(m_module.get(), &ModuleSimulator::frameReceived, this, [&] {
            if (++received != 2)
                return;
            // Nothing after the second cycle is answered, however late the line goes.
            m_module->setMuted(true);
            // The 100 ms let the reply to the second request get through first. The next cycle
            // comes 300 ms after the second, so the line goes while the program waits between two
            // cycles.
            QTimer::singleShot(100, m_module.get(), &ModuleSimulator::stop);
        });
    // The count is far higher than the number of cycles that can run, so only the loss of the port
    // can end the poll this soon.
    const Run run = cli({"poll", "--period", "0.3", "--count", "50"});
    disconnect(watch);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    // The two cycles answered before the loss stay printed.
    QCOMPARE(run.out.count(u'\n'), 2);
    QVERIFY2(run.err.contains(QStringLiteral("已断开")) && run.err.count(u'\n') == 1,
             qPrintable(run.err));
}

// The simulator program killed at random moments of a poll: every run notices the loss. Half the
// moments fall in the last 45 ms before a cycle's request, where a loss seen by the read that
// clears the line for the request used to be dropped (the poll went on into a closed port).
void TestCli::killedSimulatorAlwaysEndsThePoll()
{
    constexpr int kRuns = 16;
    // Must be the same as the period given to the program below, 0.5 s, since the moments of the
    // kill are worked out from it.
    constexpr int kPeriodMs = 500;
    // Failures are gathered and told together at the end, so one unlucky run does not hide what
    // happened in the others.
    QStringList failures;
    QRandomGenerator *random = QRandomGenerator::global();
    for (int run = 0; run < kRuns; ++run) {
        // A log of its own for each run, because the requests are counted in it and must start
        // from none.
        const QString log = m_home->filePath(QStringLiteral("sim%1.log").arg(run));
        QProcess sim;
        sim.start(QStringLiteral(TQM_SIM_EXECUTABLE), {QStringLiteral("--log"), log});
        QVERIFY(sim.waitForStarted(kRunLimitMs));
        QByteArray banner;
        // The macro evaluates its condition again and again, so the comma expression collects
        // output at each try until a whole line is there.
        QTRY_VERIFY_WITH_TIMEOUT((banner += sim.readAllStandardOutput(), banner.contains('\n')),
                                 kRunLimitMs);
        // The device path is what follows the second blank of that line; a path with blanks in it
        // would be taken whole.
        const QString device = QString::fromUtf8(banner.trimmed()).section(u' ', 2);

        // Killed after the request of cycle `cycle`, `after` ms later.
        const int cycle = 1 + random->bounded(5);
        // Even runs fall between 455 and 499 ms after the request, that is in the last 45 ms
        // before the next one is due. Odd runs fall anywhere from 0 to 499 ms.
        const int after =
            run % 2 == 0 ? kPeriodMs - 1 - random->bounded(45) : random->bounded(kPeriodMs);
        // The simulator is a separate process, so its requests cannot be seen through signals.
        // Every 2 ms its log is read and the lines marked "RX " are counted.
        QTimer watch;
        watch.setInterval(2);
        bool killScheduled = false;
        connect(&watch, &QTimer::timeout, &sim, [&] {
            QFile file(log);
            if (killScheduled || !file.open(QIODevice::ReadOnly) ||
                file.readAll().count("RX ") < cycle)
                return;
            // Set before the timer is armed, so later ticks cannot schedule a second kill.
            killScheduled = true;
            // A precise timer, because Qt's default one may be off by about 5 percent, some 25 ms
            // here, which is too much for a window of 45 ms.
            QTimer::singleShot(after, Qt::PreciseTimer, &sim, [&sim] { sim.kill(); });
        });
        watch.start();

        QProcess client;
        client.setProcessEnvironment(environment());
        // The loop keeps the two timers above running while the program polls. It ends with the
        // program, or at the limit if the program does not end.
        QEventLoop loop;
        connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kRunLimitMs, &loop, &QEventLoop::quit);
        // Eight cycles leave some to go after the latest possible kill, which is less than one
        // period after the fifth request. A poll that runs to its natural end therefore missed the
        // loss.
        client.start(QStringLiteral(TQM_CLI_EXECUTABLE),
                     {"--port", device, "poll", "--period", "0.5", "--count", "8"});
        loop.exec();
        watch.stop();
        const bool ended = client.state() == QProcess::NotRunning;
        if (!ended) {
            // A program that went on has to be stopped here, or it would still be running when the
            // next turn begins.
            client.kill();
            client.waitForFinished();
        }
        sim.kill();
        sim.waitForFinished();
        const QString err = QString::fromUtf8(client.readAllStandardError());
        // All four must hold: the program ended, with exit 3, told the loss, and told it in a
        // single line.
        if (!ended || client.exitCode() != 3 || !err.contains(QStringLiteral("已断开")) ||
            err.count(u'\n') != 1)
            failures << QStringLiteral("run %1 (killed %2 ms after request %3): exit %4, %5")
                            .arg(run)
                            .arg(after)
                            .arg(cycle)
                            .arg(ended ? client.exitCode() : -1)
                            .arg(err.trimmed());
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

// A read of K by a program that has gone leaves its reply on the line; both replies are
// 01 03 02 xx xx, so only their timing tells whose it is. Waiting in the device at open (another
// holder kept it), it is cleared; arriving just after the next request, sooner than that request
// and a reply can cross the line, it is nobody's (at 1200 bit/s that takes 125 ms: time enough
// for the fixture to answer in between on a loaded machine).
void TestCli::replyBelongsToItsRequest_data()
{
    QTest::addColumn<bool>("afterRequest"); // else waiting at open
    QTest::addColumn<int>("baud");
    QTest::newRow("K reply waiting at open, 9600") << false << 9600;
    QTest::newRow("K reply waiting at open, 1200") << false << 1200;
    QTest::newRow("K reply of a gone program after the request, 1200") << true << 1200;
}

void TestCli::replyBelongsToItsRequest()
{
    QFETCH(bool, afterRequest);
    QFETCH(int, baud);
    constexpr int kRuns = 10;
    ModuleSimulator::Options options;
    options.baud = baud;
    m_module.reset();
    QVERIFY(startModule(options));
    // The two registers hold values that cannot be confused: a stale K reply taken for the offset
    // would print 4660, which is 0x1234, instead of -150.
    QVERIFY(m_module->setReg(reg::kKBase, 0x1234));
    QVERIFY(m_module->setReg(reg::kOffsetBase, 0xFF6A)); // -150
    const QByteArray kRequest = device::readRequest(1, reg::kKBase, 1);
    // The reply as the module would send it: station 1, function 03, two bytes of data, 12 34. The
    // CRC is appended with its low byte first, as Modbus RTU wants it, so the program cannot turn
    // the reply down as damaged.
    QByteArray kReply = QByteArray::fromHex("0103021234");
    const std::uint16_t crc = codec::crc16(kReply.constData(), kReply.size());
    kReply.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));

    QStringList wrong;
    for (int run = 0; run < kRuns; ++run) {
        // Stays empty in the rows that inject before the start; disconnecting an empty connection
        // does nothing.
        QMetaObject::Connection injecting;
        int holder = -1;
        if (afterRequest) {
            // The gone program's request reaches the module, which answers only once the next
            // program's request is there.
            m_module->setMuted(true);
            // Has to exist before the request is written, or the signal could come before anybody
            // listens.
            QSignalSpy heard(m_module.get(), &ModuleSimulator::frameReceived);
            {
                QSerialPort gone(m_module->slavePath());
                QVERIFY2(gone.open(QIODevice::ReadWrite), qPrintable(gone.errorString()));
                QVERIFY(gone.setBaudRate(baud));
                gone.write(kRequest);
                QVERIFY(gone.waitForBytesWritten(kRunLimitMs));
            }
            // Waits until the module has heard the old request while still muted. Unmuted earlier,
            // it would answer that request itself, before the next program starts.
            QVERIFY(heard.wait(kRunLimitMs));
            m_module->setMuted(false);
            injecting = connect(m_module.get(), &ModuleSimulator::frameReceived, this,
                                [&](const QByteArray &frame) {
                                    // Any request other than the old one is the new program's. The
                                    // stale reply goes out as soon as that request is heard, ahead
                                    // of the module's own answer.
                                    if (frame != kRequest)
                                        m_module->injectRaw(kReply);
                                });
        } else {
            // Held open by another program that does not read, the device keeps the reply.
            holder = ::open(QFile::encodeName(m_module->slavePath()).constData(),
                            O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(holder >= 0);
            m_module->injectRaw(kReply);
        }
        // Asks for the offset, while the stale reply carries K. Both have one register of data, so
        // the length does not give the wrong one away.
        const Run read = cli({"--baud", QString::number(baud), "read", "offset", "1"});
        disconnect(injecting);
        if (holder >= 0)
            ::close(holder);
        // Exit 0 and -150 mean that the stale reply was dropped and the right one was still
        // accepted. Each miss is noted and the ten runs go on.
        if (!read.finished || read.exitCode != 0 || read.out != QStringLiteral("CH1 -150\n"))
            wrong << QStringLiteral("run %1: exit %2, %3%4")
                         .arg(run)
                         .arg(read.exitCode)
                         .arg(read.out, read.err);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

// Ctrl+C ends a poll without a count after its running cycle, as done.
void TestCli::interruptEndsThePoll()
{
    // Started directly instead of through cli(), because the signal has to be sent while the
    // program runs and needs its process ID.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(TQM_CLI_EXECUTABLE),
                  {"--port", m_module->slavePath(), "poll", "--period", "0.2"});
    QVERIFY(process.waitForStarted(kRunLimitMs));
    QByteArray out;
    // Three rows show that the poll is well under way, so the signal meets a program that is ready
    // for it.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), out.count('\n') >= 3),
                             kRunLimitMs);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kRunLimitMs);
    // A normal exit means that the program handled the signal and left by itself; one killed by
    // the signal would be reported as a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // A poll without a count can only be ended from outside, so stopping it is success and not the
    // 130 of an interrupted write.
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
}

void TestCli::interruptedApplySaysWhatWasWritten_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("exitCode");
    // The usual code for a stop by signal is 128 plus its number: SIGINT is 2 and gives 130,
    // SIGTERM is 15 and gives 143.
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT") << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM") << 143;
}

// A stop signal while K is being written: the write in flight is dropped, nothing more goes on
// the line, and the program says which blocks were written, which is unsure and which were not.
// (It used to die at once, silent, with types and enable written and K, B, offset not.)
void TestCli::interruptedApplySaysWhatWasWritten()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(int, exitCode);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    const Run dump = cli({"dump", file});
    QCOMPARE(dump.exitCode, 0);
    // Removes the dump's requests, so the positions counted below start at the first request of
    // the apply.
    m_module->clearFrames();

    QProcess process;
    process.setProcessEnvironment(environment());
    qsizetype framesAtSignal = -1;
    const QMetaObject::Connection watch = connect(
        m_module.get(), &ModuleSimulator::frameReceived, this, [&](const QByteArray &frame) {
            // Recognises the block write of K: function 16 with K's first register as its address.
            // By then types and enable have been sent and confirmed, so each of the three states
            // in the report occurs.
            const bool kBlock =
                frame.size() > 4 && std::uint8_t(frame.at(1)) == 0x10 &&
                ((std::uint8_t(frame.at(2)) << 8) | std::uint8_t(frame.at(3))) == reg::kKBase;
            // Only the first such frame sends the signal; a repeated one would otherwise move the
            // count and signal again.
            if (kBlock && framesAtSignal < 0) {
                // Its reply is late enough for the signal to fall inside the wait for it.
                m_module->setExtraReplyDelay(30s);
                // Counts the frame just heard as well, so one more frame after the next program's
                // request is exactly what may be there at the end.
                framesAtSignal = m_module->receivedFrames().size();
                ::kill(static_cast<pid_t>(process.processId()), signal);
            }
        });
    process.start(QStringLiteral(TQM_CLI_EXECUTABLE),
                  {"--port", m_module->slavePath(), "apply", file});
    QVERIFY(process.waitForStarted(kRunLimitMs));
    // Waits by running the event loop, which the simulator needs to hear the requests and to
    // answer the ones before K.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kRunLimitMs);
    disconnect(watch);
    // Still -1 if the K block never came; everything below would then say nothing about a signal.
    QVERIFY(framesAtSignal > 0);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("tqm5516-cli: 收到 %1, 已停止, 不再发送").arg(name));
    QCOMPARE(lines.at(1), QStringLiteral("tqm5516-cli: 已写入: CH1..CH8 类型, CH1..CH8 使能"));
    // The K block was sent but its reply never seen, so the program may claim neither that it was
    // written nor that it was not.
    QCOMPARE(lines.at(2),
             QStringLiteral("tqm5516-cli: 已发出, 未得到应答 (不确定是否写入): CH1..CH8 K值"));
    // B is one item because it goes as a block. The offsets are listed channel by channel, as each
    // would have been a request of its own.
    QCOMPARE(lines.at(3),
             QStringLiteral("tqm5516-cli: 未写入: CH1..CH8 B值, CH1 偏移值, CH2 偏移值, "
                            "CH3 偏移值, CH4 偏移值, CH5 偏移值, CH6 偏移值, "
                            "CH7 偏移值, CH8 偏移值"));

    // Nothing after the signal: the next program's request is the next frame the module hears.
    m_module->setExtraReplyDelay(0ms);
    const Run next = cli({"read", "station"});
    QCOMPARE(next.exitCode, 0);
    const QList<QByteArray> frames = m_module->receivedFrames();
    // One frame more than at the signal, and the line below shows that it is the read: neither B
    // nor an offset was sent after the stop.
    QCOMPARE(frames.size(), framesAtSignal + 1);
    QCOMPARE(std::uint8_t(frames.last().at(1)), std::uint8_t(0x03));
}

void TestCli::everyCommandStopsOnASignal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("told"); // standard error, line by line
    const QString sigint = QStringLiteral("tqm5516-cli: 收到 SIGINT, 已停止, 不再发送");
    const QString sigterm = QStringLiteral("tqm5516-cli: 收到 SIGTERM, 已停止, 不再发送");
    QTest::newRow("read, SIGINT") << QStringList{"read", "temperature", "1", "2"} << int(SIGINT)
                                  << 130 << QStringList{sigint};
    // Two channels make two requests. The first is on the line when the signal comes, so CH1 is
    // unsure and CH2 was not written.
    QTest::newRow("write, SIGTERM")
        << QStringList{"write", "offset", "5", "1", "2"} << int(SIGTERM) << 143
        << QStringList{
               sigterm, QStringLiteral("tqm5516-cli: 已写入: 无"),
               QStringLiteral("tqm5516-cli: 已发出, 未得到应答 (不确定是否写入): CH1 偏移值"),
               QStringLiteral("tqm5516-cli: 未写入: CH2 偏移值")};
    // A restart is a write too, so it gets the same report, with its one command among the unsure
    // ones and nothing left over.
    QTest::newRow("restart, SIGINT")
        << QStringList{"restart"} << int(SIGINT) << 130
        << QStringList{sigint, QStringLiteral("tqm5516-cli: 已写入: 无"),
                       QStringLiteral("tqm5516-cli: 已发出, 未得到应答 (不确定是否写入): 重启命令"),
                       QStringLiteral("tqm5516-cli: 未写入: 无")};
    // A scan changes nothing in a module, so the line about the signal is all there is to tell.
    // The same goes for the read above.
    QTest::newRow("scan, SIGTERM") << QStringList{"scan", "--from", "1", "--to", "9"}
                                   << int(SIGTERM) << 143 << QStringList{sigterm};
}

// Whatever runs stops at its first request, which the module never answers: nothing more is
// sent, and a command that writes says what became of each of its writes.
void TestCli::everyCommandStopsOnASignal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QFETCH(QStringList, told);
    // No request is answered, so each command is still waiting for its first reply when the signal
    // arrives.
    m_module->setMuted(true);
    QProcess process;
    process.setProcessEnvironment(environment());
    qsizetype framesAtSignal = -1;
    const QMetaObject::Connection watch =
        connect(m_module.get(), &ModuleSimulator::rawFrameReceived, this, [&] {
            // Signals once, at the first frame. Later frames would still be recorded and would
            // show up in the count at the end.
            if (framesAtSignal < 0) {
                framesAtSignal = m_module->rawFrames().size();
                ::kill(static_cast<pid_t>(process.processId()), signal);
            }
        });
    // A long wait for the reply: the signal, not the timeout, ends the run.
    process.start(QStringLiteral(TQM_CLI_EXECUTABLE),
                  QStringList{"--port", m_module->slavePath(), "--timeout-margin", "5000"} +
                      arguments);
    QVERIFY(process.waitForStarted(kRunLimitMs));
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kRunLimitMs);
    disconnect(watch);
    // Also fails if no frame came at all, since the variable would still be -1.
    QCOMPARE(framesAtSignal, 1);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // The whole of standard error is compared, line by line, so an additional message about a
    // missing reply would fail.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts),
             told);

    // Nothing after the signal: the next program's request is the next frame the module hears.
    m_module->setMuted(false);
    const Run next = cli({"read", "station"});
    QCOMPARE(next.exitCode, 0);
    // The single frame of the stopped command and the read just made: whatever the command still
    // had to send was dropped.
    QCOMPARE(m_module->rawFrames().size(), framesAtSignal + 1);
}

void TestCli::echoAloneIsNoWrite_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("what");
    // A single-register write by function 06 is answered with the same bytes as the request, so an
    // echo looks just like the confirmation. These commands therefore read first, and function 03
    // is the frame that is seen.
    QTest::addColumn<int>("function"); // of the one frame that reached the line
    QTest::newRow("write offset 5 1")
        << QStringList{"write", "offset", "5", "1"} << QStringLiteral("写入 CH1 偏移值") << 0x03;
    // The reply to function 16 holds the address and the count but not the data, so it is shorter
    // than the request and an echo cannot pass for it. The write goes out without a read before
    // it.
    QTest::newRow("write k 10000 (all eight, function 16: no read first)")
        << QStringList{"write", "k", "10000"} << QStringLiteral("写入 CH1..CH8 K值") << 0x10;
    // Offsets have no all-channel write: eight single writes, the first settled by a read.
    QTest::newRow("write offset 5 (all eight, one by one)")
        << QStringList{"write", "offset", "5"} << QStringLiteral("写入 CH1 偏移值") << 0x03;
    QTest::newRow("write station 5")
        << QStringList{"write", "station", "5"} << QStringLiteral("写入站地址") << 0x03;
    QTest::newRow("write baud 19200")
        << QStringList{"write", "baud", "19200"} << QStringLiteral("写入波特率") << 0x03;
    QTest::newRow("restart") << QStringList{"restart"} << QStringLiteral("重启模块") << 0x03;
    QTest::newRow("reset") << QStringList{"reset"} << QStringLiteral("通信参数复位") << 0x03;
}

// An adapter that hands every request back with no module behind it: the write is not claimed
// (exit 4, "only the adapter's echo"), and it never went on the line, since the read before it
// got the echo alone.
void TestCli::echoAloneIsNoWrite()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, what);
    QFETCH(int, function);
    ModuleSimulator::Options options;
    // The echo stands for the adapter, and muting the module below takes away everything but the
    // echo.
    options.echo = true;
    QVERIFY(startModule(options));
    m_module->setMuted(true);
    // Long enough for the echo to come back on a loaded machine.
    const Run run = cli(QStringList{"--timeout-margin", "1000"} + arguments);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 4);
    // Neither of the two words for success may appear, whatever else the command prints on its
    // way, such as the reset's warning.
    QVERIFY2(!run.out.contains(QStringLiteral("已写入")) &&
                 !run.out.contains(QStringLiteral("已重启")),
             qPrintable(run.out));
    // The description is escaped because "CH1..CH8" contains dots, which would match any character
    // in the pattern.
    const QRegularExpression said(QStringLiteral("tqm5516-cli: ") +
                                  QRegularExpression::escape(what) +
                                  QStringLiteral(".*: 无应答, 只收到适配器回显 \\(站 1, .+\\)\n$"));
    QVERIFY2(said.match(run.err).hasMatch(), qPrintable(run.err));
    const QList<sim::ReceivedFrame> frames = m_module->rawFrames();
    QCOMPARE(frames.size(), 1);
    // The one frame is the read for the commands that read first. It shows that the write itself
    // was held back.
    QCOMPARE(int(static_cast<std::uint8_t>(frames.front().bytes.at(1))), function);
}

void TestCli::lateReplyAfterTheEcho_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("50 ms") << 50;
    QTest::newRow("300 ms") << 300;
}

// The module answers well after the adapter's echo: each write is confirmed by its own reply,
// not by the one before it.
void TestCli::lateReplyAfterTheEcho()
{
    // The delay comes on top of the echo, so the program sees its own bytes first and the module's
    // reply 50 or 300 ms later.
    QFETCH(int, delayMs);
    ModuleSimulator::Options options;
    options.echo = true;
    QVERIFY(startModule(options));
    m_module->setExtraReplyDelay(std::chrono::milliseconds(delayMs));
    // A margin far beyond the delay: a loaded machine must not turn it into a no-reply.
    const Run run = cli({"--timeout-margin", "3000", "write", "enable", "off", "2", "5", "7"});
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out,
             QStringLiteral("CH2 使能 off 已写入\nCH5 使能 off 已写入\nCH7 使能 off 已写入\n"));
    QCOMPARE(run.exitCode, 0);
    // The registers start at CH1, so channel 5 is found at the base plus 4.
    for (int ch : {2, 5, 7})
        QCOMPARE(m_module->reg(static_cast<std::uint16_t>(reg::kEnableBase + ch - 1)),
                 std::uint16_t(0));

    // The restart is confirmed by an echoed write as well, so it has to wait for the module's own
    // reply in the same way.
    const Run restart = cli({"--timeout-margin", "3000", "restart"});
    QCOMPARE(restart.out, QStringLiteral("模块已重启\n"));
    QCOMPARE(restart.exitCode, 0);
}

namespace
{

// A device that answers every request in the right shape but, for a write, names another value
// (function 06) or another count (function 16): a reply that confirms nothing.
class OtherValuePeer : public QObject
{
public:
    // The notifier is built from the descriptor of m_pty, so m_pty has to be declared before it;
    // members are constructed in the order of their declaration.
    OtherValuePeer() : m_notifier(m_pty.master(), QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &OtherValuePeer::readable);
    }
    bool isValid() const { return m_pty.isValid(); }
    QString path() const { return m_pty.slavePath(); }
    // The function codes of the requests in the order they came, for the test to see what was
    // sent.
    QList<int> functions() const { return m_functions; }

private:
    // The bytes may arrive in pieces or several requests at once, so they are gathered in
    // m_pending and cut into whole requests. What is left waits for the next call.
    void readable()
    {
        char bytes[512];
        const ssize_t n = ::read(m_pty.master(), bytes, sizeof bytes);
        if (n > 0)
            m_pending.append(bytes, n);
        // Eight bytes is the length of a function 03 or 06 request. It is also enough to reach the
        // byte count of a function 16 request, at index 6.
        while (m_pending.size() >= 8) {
            const auto function = std::uint8_t(m_pending.at(1));
            // Function 16 has seven bytes before its data and two of CRC after it. For eight
            // registers the byte count is 16, so the request is 9 + 16 = 25 bytes long.
            const int length = function == 0x10 ? 9 + std::uint8_t(m_pending.at(6)) : 8;
            // Part of the request is still on its way; nothing is taken out of the buffer, and the
            // next call tries again.
            if (m_pending.size() < length)
                return;
            const QByteArray request = m_pending.left(length);
            m_pending.remove(0, length);
            m_functions << function;
            // After the line time of the request at 9600 bit/s, as a module on a wire answers.
            QTimer::singleShot(kTurnaround, this,
                               [this, reply = answer(request)] { m_pty.writeAll(reply); });
        }
    }
    // Builds a reply that is well formed and has a valid CRC, so that only its contents can tell
    // the program that nothing was confirmed.
    static QByteArray answer(const QByteArray &request)
    {
        QByteArray reply = request.left(2);
        reply[0] = 1; // a single module answers station 0 as itself
        if (std::uint8_t(request.at(1)) == 0x03) {
            // Bytes 4 and 5 of a read request hold the number of registers. The reply carries two
            // zero bytes for each, so reads succeed and a command that reads first goes on to its
            // write.
            const int count = simtest::word(request, 4);
            reply.append(char(2 * count));
            reply.append(QByteArray(2 * count, '\0'));
            return simtest::withCrc(reply);
        }
        // Address and value, or address and count for function 16, are copied from the request, as
        // a real confirmation would do.
        reply.append(request.mid(2, 4));
        // Flips the lowest bit of the value or count: a written 0 comes back as 1, and a count of
        // 8 as 9.
        reply[5] = char(reply.at(5) ^ 1);
        return simtest::withCrc(reply);
    }

    static constexpr std::chrono::milliseconds kTurnaround{50};
    Pty m_pty;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    QList<int> m_functions;
};

} // namespace

void TestCli::replyNamingAnotherValueConfirmsNoWrite_data()
{
    QTest::addColumn<QStringList>("arguments"); // "FILE" stands for a profile of the module
    QTest::addColumn<QString>("err");
    // The messages differ by function: a single write is told that the echoed value does not
    // agree, a block write that the reply does not fit the request.
    QTest::newRow("restart") << QStringList{"restart"} << "重启模块: 回显与写入的值不符";
    QTest::newRow("write enable off 2")
        << QStringList{"write", "enable", "off", "2"} << "写入 CH2 使能: 回显与写入的值不符";
    QTest::newRow("write k 5 (all eight, function 16)")
        << QStringList{"write", "k", "5"} << "写入 CH1..CH8 K值: 应答与请求不符, 未核对";
    // The types are the first block of an apply, and it stops there, so this is the one line told.
    QTest::newRow("apply") << QStringList{"apply", "FILE"} << "写入 CH1..CH8 类型: 应答与请求不符";
}

// Only the module's echo of what was written says that it was done: the restart used to take
// any reply of the right length for done.
void TestCli::replyNamingAnotherValueConfirmsNoWrite()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    const QString file = m_home->filePath(QStringLiteral("site.json"));
    // The profile is taken from the simulated module, because the peer used below answers reads
    // with zeros and could not give a sensible one.
    QVERIFY(cli({"dump", file}).exitCode == 0);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), file);
    OtherValuePeer peer;
    QVERIFY(peer.isValid());
    // A long wait for the reply: a loaded machine must not turn it into a no-reply.
    const Run run =
        cli(QStringList{"--port", peer.path(), "--timeout-margin", "5000"} + arguments, false);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.err, QStringLiteral("tqm5516-cli: %1\n").arg(err));
    // Exit 1, not 4: a reply came, but it did not confirm the write.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(!run.out.contains(QStringLiteral("已写入")) &&
                 !run.out.contains(QStringLiteral("已重启")),
             qPrintable(run.out));
    // One write reached the line, and nothing came after its reply.
    const QList<int> functions = peer.functions();
    // Checked first, because last() may not be called on an empty list.
    QVERIFY(!functions.isEmpty());
    // Reads may come before the write, so only functions 06 and 16 are counted. That the write is
    // the last request shows that the program neither repeated it nor went on to the next.
    QCOMPARE(functions.count(0x06) + functions.count(0x10), 1);
    QVERIFY(functions.last() == 0x06 || functions.last() == 0x10);
}

void TestCli::comNumberFromTheSettings()
{
    {
        QSettings settings(m_home->filePath(QStringLiteral("config/tqm5516/tqm5516.conf")),
                           QSettings::IniFormat);
        // COM7 leads to the simulated module and COM9 to a path that does not exist, so the list
        // has one port of each kind.
        settings.setValue(QStringLiteral("Ports/COM7"), m_module->slavePath());
        settings.setValue(QStringLiteral("Ports/COM9"), m_home->filePath(QStringLiteral("gone")));
        // Without this the machine's own ports would be listed too, and the number of lines would
        // depend on where the test runs.
        settings.setValue(QStringLiteral("Ports/SystemPorts"), false);
    }
    // The name is typed in lower case and still finds the entry COM7. No other port is passed in,
    // so the reply can only have come by way of the settings.
    const Run run = cli({"--port", "com7", "read", "type", "6"}, false);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("CH6 K\n"));
    QCOMPARE(run.exitCode, 0);

    const Run ports = cli({"ports"}, false);
    // A port that cannot be opened is part of the answer and not a failure of the command.
    QCOMPARE(ports.exitCode, 0);
    const QStringList lines = ports.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("COM7 %1 可以打开").arg(m_module->slavePath()));
    // Only the beginning is compared, so the line may go on after the cause.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("COM9 %1 不能打开: 找不到该串口设备")
                                        .arg(m_home->filePath(QStringLiteral("gone")))),
             qPrintable(lines.at(1)));
}

// Runs on a QCoreApplication: the tests need an event loop for the simulator but no display.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
