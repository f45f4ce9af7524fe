// The tqm5516-sim program as a user runs it, driven by mbpoll, a Modbus RTU master of its own
// (on libmodbus) that shares no code with ours.

#include "device/registers.h"
#include "frames.h"
#include "pty_client.h"
#include "tests/support/memorycap.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using simtest::frame;
using simtest::show;

namespace
{

// Upper bound for a start, a line of output, a reply or an exit. The waits that use it return as
// soon as the awaited event comes, so a passing run does not pay for the ten seconds; only a
// failure does.
constexpr int kWaitMs = 10000;

// 1-based references as mbpoll counts them.
int ref(int address)
{
    // Registers count from 0 on the wire and from 1 at mbpoll's -r. The station address register
    // is 30 (0x1E), so it is asked for as 31, and mbpoll sends 00 1E again.
    return address + 1;
}

// One run of the simulator program.
class SimProcess
{
public:
    ~SimProcess()
    {
        // A failed QVERIFY returns from the test function at once, past its stop() call. This
        // keeps such a test from leaving a simulator running; after a successful stop() the
        // process has ended and nothing is done.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    // Starts it and waits for its one line on standard output; `wrapper` (prlimit, say) runs
    // it when given.
    bool start(const QStringList &arguments, const QStringList &wrapper = {})
    {
        // With a wrapper, its first word is the program to launch, its remaining words come next,
        // and the simulator with its own arguments follows as the command the wrapper is to run.
        if (wrapper.isEmpty())
            m_process.start(QStringLiteral(TQM_SIM_EXECUTABLE), arguments);
        else
            m_process.start(wrapper.first(), wrapper.mid(1) +
                                                 QStringList{QStringLiteral(TQM_SIM_EXECUTABLE)} +
                                                 arguments);
        if (!m_process.waitForStarted(kWaitMs))
            return false;
        // Output can arrive in pieces, so the pieces are joined until a newline is in. The tests
        // open the link or connect to the port right after this returns, so the line doubles as
        // the sign that the simulator is ready.
        while (!m_out.contains('\n')) {
            // This also gives false when the process ends, so a simulator that refuses its
            // arguments fails the start promptly instead of running out the wait.
            if (!m_process.waitForReadyRead(kWaitMs))
                return false;
            m_out += m_process.readAllStandardOutput();
        }
        return true;
    }

    QString firstLine() const { return QString::fromLocal8Bit(m_out.left(m_out.indexOf('\n'))); }
    // Everything from the third word on: "serving on /dev/pts/5" gives "/dev/pts/5". It relies on
    // the wording of the line, which the first test pins down with a pattern.
    QString device() const { return firstLine().section(QLatin1Char(' '), 2); }
    // The text after the last colon, so a line ending in ":40123" gives 40123. It has a meaning
    // only for a run started with --tcp; text that is not a number turns into 0.
    int tcpPort() const { return firstLine().section(QLatin1Char(':'), -1).toInt(); }
    // The process that QProcess launched. With a wrapper this is still the simulator's own id only
    // if the wrapper replaces itself with the command, as prlimit does; one that forked a child
    // would make the memory readings those of the wrapper.
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Sends the signal and waits for the end; the exit code, or -1 when it did not end well.
    int stop(int signal = SIGTERM)
    {
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        // A process that dies of the signal itself counts as a crash exit and gives -1. An exit
        // code of 0 therefore shows that the program caught the signal and ended in its own way.
        if (!m_process.waitForFinished(kWaitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

// The defaults describe a run that did not succeed. Values are gathered whatever the exit code
// was, so a caller checks finished and exitCode before it relies on them.
struct Poll {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
    QList<int> values; // as read, unsigned 16-bit
};

// The line as mbpoll sets it up, and the station it polls.
struct Line {
    // Tests fill this structure by position, as in Line{50, 19200, 1, 0.5}, so the order of the
    // fields matters to them. The defaults are the line and station of a simulator started without
    // options.
    int address = 1;
    int baud = 9600;
    int stopBits = 1;
    double timeoutSeconds = 5; // generous: a loaded machine may be slow to answer
};

// Runs mbpoll once and returns after it has ended. The event loop of the test does not turn
// meanwhile, which is no hindrance because the simulator is a process of its own.
Poll mbpoll(const QString &device, const Line &line, int reference, const QStringList &extra,
            const QStringList &values = {})
{
    // The closing -1 asks for a single poll; without it mbpoll would repeat the request until the
    // time limit below. Parity is fixed at none, so the lines differ in speed and stop bits only.
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("rtu"),
                          QStringLiteral("-a"), QString::number(line.address),
                          QStringLiteral("-b"), QString::number(line.baud),
                          QStringLiteral("-P"), QStringLiteral("none"),
                          QStringLiteral("-s"), QString::number(line.stopBits),
                          QStringLiteral("-o"), QString::number(line.timeoutSeconds),
                          QStringLiteral("-r"), QString::number(reference),
                          QStringLiteral("-1")};
    // The order matters to mbpoll: options, then the device, then the values. Values after the
    // device turn the call into a write, and their number is the number of registers written; an
    // empty list leaves it a read.
    arguments << extra << device << values;
    QProcess process;
    process.start(QStringLiteral("mbpoll"), arguments);
    Poll poll;
    // Well above the longest reply timeout used here, 5 seconds, so that mbpoll itself gives up
    // first and reports the reason on standard error, which some tests look for.
    poll.finished = process.waitForFinished(30000);
    poll.exitCode = process.exitCode();
    poll.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    poll.err = QString::fromLocal8Bit(process.readAllStandardError());
    // Picks up result lines such as "[41]: 235", where the first number is the reference and the
    // second the value. A write prints no such lines, so its values stay empty. The pattern takes
    // no minus sign: signed registers are read as unsigned and converted by the caller.
    static const QRegularExpression value(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    // Matches come in the order of the output, so values[i] belongs to the register i places after
    // the first one asked for.
    for (auto it = value.globalMatch(poll.out); it.hasNext();)
        poll.values << it.next().captured(2).toInt();
    return poll;
}

Poll readRegs(const QString &device, const Line &line, int address, int count = 1)
{
    // Type 4 makes mbpoll read holding registers, function 03, as 16-bit numbers. The count goes
    // into one request, so the registers of one call come from one reply.
    return mbpoll(
        device, line, ref(address),
        {QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-c"), QString::number(count)});
}

Poll writeRegs(const QString &device, const Line &line, int address, const QList<int> &values)
{
    // Values go out as unsigned decimals. A negative setting is passed as its 16-bit pattern,
    // since a text with a leading minus could be taken for an option: -100 is handed over as
    // 65436.
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return mbpoll(device, line, ref(address), {QStringLiteral("-t"), QStringLiteral("4")}, texts);
}

QString describe(const Poll &poll)
{
    // Both texts go in with a single arg() call. With chained calls a "%3" that happened to stand
    // in the first output would be replaced by the second.
    return QStringLiteral("exit %1\n%2\n%3").arg(poll.exitCode).arg(poll.out, poll.err);
}

QStringList fileLines(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty list, so a missing log shows up as a failed
    // comparison in the test. The blank part after the final newline is dropped, which lets one
    // list entry stand for one line.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// mbpoll's outcome of a read or write that must have worked, with its output on failure.
#define VERIFY_POLL(expression)                                                                    \
    do {                                                                                           \
        const Poll done_ = (expression);                                                           \
        QVERIFY2(done_.finished &&done_.exitCode == 0, qPrintable(describe(done_)));               \
    } while (false)

// Each test starts its own simulator in a fresh directory, so no test depends on the registers,
// links or logs another left behind. A slot ending in _data supplies the rows for the slot of the
// same name, which then runs once per row.
class TestSimProgram : public QObject
{
    Q_OBJECT

private:
    // Held by pointer because the directory is replaced before each run of a test function; the
    // paths built from it are valid only until cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servesUntilSignalledAndRemovesItsLink_data();
    void servesUntilSignalledAndRemovesItsLink();
    void readsAndWritesEachGroup_data();
    void readsAndWritesEachGroup();
    void measurementsAreLiveAndReadOnly();
    void helpSaysTheResistanceScale();
    void seedAndOpenChannel();
    void writesEightChannelsWithFunction16();
    void answersStationZeroAndTheProbe();
    void silentAtAForeignLine_data();
    void silentAtAForeignLine();
    void unknownFunctionGetsAnException_data();
    void unknownFunctionGetsAnException();
    void restartAppliesWrittenLineSettings();
    void stateFileRoundTrip();
    void logHasOneLinePerFrame();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void servesSeveralStations();
    void singleReadsOption();
    void refusesStateFileThatDoesNotLoad_data();
    void refusesStateFileThatDoesNotLoad();
    void portOpensAgainAfterAKilledUser();
    void memoryStaysFlatUnderAFlood();
    void queuedClientThatLeavesIsForgotten();
    void queuedClientFloodingIsBounded();
};

void TestSimProgram::initTestCase()
{
    // A failure here makes QTest skip the test functions, so a machine without mbpoll gives one
    // clear message instead of a long list of failed polls.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty(),
             "mbpoll is missing: scripts/setup installs it (Debian package mbpoll)");
    QVERIFY(QFileInfo(QStringLiteral(TQM_SIM_EXECUTABLE)).isExecutable());
}

void TestSimProgram::init()
{
    // Runs before each row as well as each plain test, which is why the rows can all use the names
    // COM1 and traffic.log.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSimProgram::cleanup()
{
    // Deletes the directory with what is in it: logs, state files and a link that a killed
    // simulator could not remove.
    m_dir.reset();
}

void TestSimProgram::servesUntilSignalledAndRemovesItsLink_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSimProgram::servesUntilSignalledAndRemovesItsLink()
{
    QFETCH(int, signal);
    const QString link = path("COM1");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link}));
    // The whole line is matched, from start to end, because the device name is cut out of it by
    // position. An extra word in the line would give a wrong path.
    QVERIFY2(QRegularExpression(QStringLiteral("^serving on /dev/pts/\\d+$"))
                 .match(sim.firstLine())
                 .hasMatch(),
             qPrintable(sim.firstLine()));
    // The link gives the port a fixed name, while the number under /dev/pts differs from run to
    // run. The poll further down goes through the link, which shows that it leads to a live port
    // and not just to the right text.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFile::symLinkTarget(link), sim.device());

    const Poll poll = readRegs(link, {}, reg::kStationAddress);
    VERIFY_POLL(poll);
    QCOMPARE(poll.values, QList<int>{1});

    QCOMPARE(sim.stop(signal), 0);
    // isSymLink() looks at the link itself. exists() would follow it, and would be false for a
    // link left behind once the terminal is gone, so it could not tell a removed link from a
    // forgotten one.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSimProgram::readsAndWritesEachGroup_data()
{
    // The values have to differ from what a fresh module holds, since the test checks this before
    // it writes. A row with a default value would fail there.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");

    // Channel calibration.
    QTest::newRow("K CH1") << reg::kKBase + 0 << 4321;
    // The largest value a register can hold, on the last of the eight channels: a value cut to 15
    // bits or a block one register short would show here.
    QTest::newRow("B CH8") << reg::kBBase + 7 << 65535;
    // Offsets are signed: 65536 - 100 = 65436, which is 0xFF9C. It is compared in this unsigned
    // form, because that is how the values are read back.
    QTest::newRow("offset CH2 -100") << reg::kOffsetBase + 1 << 0xFF9C;
    // Channel configuration.
    QTest::newRow("type CH3 +-100mV") << reg::kSensorTypeBase + 2 << 0x23;
    QTest::newRow("enable CH5 off") << reg::kEnableBase + 4 << 0;
    // Module settings.
    QTest::newRow("station address") << int(reg::kStationAddress) << 17;
    // The cast gives the cell the type of its column, which QTest requires to match. Code 6 stands
    // for 19200 baud, as the restart test shows by polling at that speed.
    QTest::newRow("baud code 19200") << int(reg::kBaudCode) << 6;
    QTest::newRow("stop bits 2") << int(reg::kStopBitsCode) << 2;
    QTest::newRow("parity odd") << int(reg::kParityCode) << 1;
}

void TestSimProgram::readsAndWritesEachGroup()
{
    QFETCH(int, address);
    QFETCH(int, value);
    const QString link = path("COM1");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link}));

    Poll poll = readRegs(link, {}, address);
    VERIFY_POLL(poll);
    QCOMPARE(poll.values.size(), 1);
    // Without this check a write that had no effect would pass unnoticed when the register already
    // held the value.
    QVERIFY(poll.values.first() != value);

    poll = writeRegs(link, {}, address, {value});
    VERIFY_POLL(poll);
    QVERIFY2(poll.out.contains(QStringLiteral("Written 1 references")), qPrintable(poll.out));

    // Line settings wait for a restart, so the module still answers where it did.
    poll = readRegs(link, {}, address);
    VERIFY_POLL(poll);
    QCOMPARE(poll.values, QList<int>{value});
    QCOMPARE(sim.stop(), 0);
}

void TestSimProgram::measurementsAreLiveAndReadOnly()
{
    const QString link = path("COM1");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link}));

    Poll poll = readRegs(link, {}, reg::kTemperatureBase, reg::kChannelCount);
    VERIFY_POLL(poll);
    QCOMPARE(poll.values.size(), reg::kChannelCount);
    // The last channel is left out of the range check because a simulator started without options
    // models an open sensor there; it has its own check after the loop.
    for (int ch = 0; ch < reg::kChannelCount - 1; ++ch) {
        // The register is a 16-bit two's complement number read as unsigned. A value of 65436
        // becomes -100 through the cast, that is -10.0 degrees; without it, a reading below zero
        // would look like thousands of degrees.
        const int tenths = static_cast<std::int16_t>(poll.values[ch]);
        QVERIFY2(tenths > -500 && tenths < 1500, qPrintable(QString::number(tenths)));
    }
    QCOMPARE(static_cast<std::int16_t>(poll.values.last()), reg::kTemperatureFault);

    poll = readRegs(link, {}, reg::kResistanceBase, reg::kChannelCount);
    VERIFY_POLL(poll);
    // CH1 carries a PT100 at room temperature: about 108 ohms, in tenths.
    QVERIFY2(poll.values.value(0) > 1000 && poll.values.value(0) < 1200, qPrintable(poll.out));

    poll = readRegs(link, {}, reg::kModuleTemperature, 2); // module temperature, ID
    VERIFY_POLL(poll);
    QVERIFY2(poll.values.value(0) > 0 && poll.values.value(0) < 700, qPrintable(poll.out));

    poll = readRegs(link, {}, reg::kDigitalInputs);
    VERIFY_POLL(poll);
    // One bit per input, so four inputs give 0 to 15. A value of 16 or more would mean that a bit
    // beyond the fourth was set.
    QVERIFY(poll.values.value(0) < 16); // four inputs

    for (int address : {int(reg::kTemperatureBase), int(reg::kResistanceBase),
                        int(reg::kModuleTemperature), int(reg::kId)}) {
        poll = writeRegs(link, {}, address, {5});
        // The exit code alone would also be nonzero after a timeout. The text proves that the
        // module answered and refused the write with exception 02.
        QVERIFY2(poll.finished && poll.exitCode != 0 &&
                     poll.err.contains(QStringLiteral("Illegal data address")),
                 qPrintable(describe(poll)));
    }
    QCOMPARE(sim.stop(), 0);
}

// The module's register map gives the resistance no unit: the help says which scale the
// simulator models, and the readings keep to it.
void TestSimProgram::helpSaysTheResistanceScale()
{
    QProcess help;
    help.start(QStringLiteral(TQM_SIM_EXECUTABLE), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(kWaitMs));
    // simplified() turns line breaks and runs of spaces into single spaces, so the phrases are
    // found wherever the help text happens to wrap.
    const QString text = QString::fromUtf8(help.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(QStringLiteral("in tenths of an ohm (1092 for a PT100 at 24 C)")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("65535 for an open sensor")), qPrintable(text));

    const QString link = path("COM1");
    SimProcess sim;
    // Readings that stand still between the two reads.
    QVERIFY(sim.start(
        {QStringLiteral("--link"), link, QStringLiteral("--step-ms"), QStringLiteral("3600000")}));
    // Temperature and resistance need two requests, and they can be compared only if no simulation
    // step falls between them. The step of one hour given at the start sees to that.
    const Poll temperature = readRegs(link, {}, reg::kTemperatureBase, reg::kChannelCount);
    VERIFY_POLL(temperature);
    const Poll resistance = readRegs(link, {}, reg::kResistanceBase, reg::kChannelCount);
    VERIFY_POLL(resistance);
    QCOMPARE(sim.stop(), 0);
    // CH1 is a PT100; CH8 reads an open sensor.
    const double celsius = static_cast<std::int16_t>(temperature.values.value(0)) / 10.0;
    // A PT100 has 100 ohms at 0 C, 1000 in tenths, and gains 0.385 percent per degree: at 24.0 C
    // this is 1000 * 1.0924 = 1092.4, rounded to the 1092 of the help text. The comparison is
    // exact, so the resistance must follow the temperature as reported in tenths: a hidden 0.04
    // degrees would add about 0.15 and could tip the rounding.
    QCOMPARE(resistance.values.value(0), int(std::lround(1000.0 * (1 + 0.00385 * celsius))));
    QCOMPARE(resistance.values.value(7), 65535);
}

void TestSimProgram::seedAndOpenChannel()
{
    // The readings stand still for an hour of steps, so two runs can be compared.
    auto firstReadings = [this](const QStringList &options, Poll *poll) {
        // Both runs of a pair use the same link name. That works because the simulator of the
        // previous call has been stopped, and has removed its link, before the next one starts.
        const QString link = path("COM1");
        SimProcess sim;
        if (!sim.start(QStringList{QStringLiteral("--link"), link, QStringLiteral("--step-ms"),
                                   QStringLiteral("3600000")} +
                       options))
            return false;
        *poll = readRegs(link, {}, reg::kTemperatureBase, reg::kChannelCount);
        // True says only that the simulator started and stopped properly. The poll is checked by
        // the caller, since the QVERIFY macros return without a value and cannot stand in a lambda
        // that returns bool.
        return sim.stop() == 0;
    };
    const QStringList seven{QStringLiteral("--seed"), QStringLiteral("7"),
                            QStringLiteral("--open-channel"), QStringLiteral("3")};
    Poll first, again, other, none;
    QVERIFY(firstReadings(seven, &first));
    VERIFY_POLL(first);
    // The same options a second time: equal readings from two separate processes show that the
    // seed alone decides them, and not the clock or the process.
    QVERIFY(firstReadings(seven, &again));
    VERIFY_POLL(again);
    QVERIFY(firstReadings({QStringLiteral("--seed"), QStringLiteral("8")}, &other));
    VERIFY_POLL(other);
    QVERIFY(firstReadings({QStringLiteral("--open-channel"), QStringLiteral("0")}, &none));
    VERIFY_POLL(none);

    QCOMPARE(first.values.size(), reg::kChannelCount);
    QCOMPARE(again.values, first.values);
    QVERIFY(other.values != first.values);
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const int t = static_cast<std::int16_t>(first.values[ch]);
        // Channels are numbered from 1 on the command line, so --open-channel 3 is index 2 here.
        if (ch == 2) {
            QCOMPARE(t, int(reg::kTemperatureFault));
            continue;
        }
        QVERIFY2(t > -500 && t < 1500, qPrintable(QString::number(t)));
        // Without --open-channel a drifting module has no open sensor; 0 opens none.
        QVERIFY(static_cast<std::int16_t>(other.values.value(ch)) != reg::kTemperatureFault);
    }
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        QVERIFY(static_cast<std::int16_t>(none.values.value(ch)) != reg::kTemperatureFault);
}

void TestSimProgram::writesEightChannelsWithFunction16()
{
    const QString link = path("COM1");
    const QString log = path("traffic.log");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--log"), log}));

    // Eight different values, so that registers written in the wrong order or shifted by one would
    // show when they are read back.
    const QList<int> values{11, 22, 33, 44, 55, 66, 77, 88};
    Poll poll = writeRegs(link, {}, reg::kKBase, values);
    VERIFY_POLL(poll);
    QVERIFY2(poll.out.contains(QStringLiteral("Written 8 references")), qPrintable(poll.out));
    poll = readRegs(link, {}, reg::kKBase, 8);
    VERIFY_POLL(poll);
    QCOMPARE(poll.values, values);
    QCOMPARE(sim.stop(), 0);

    const QStringList lines = fileLines(log);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
    // Station 01, function 10 (16), start 0604, count 0008, 10 hex = 16 data bytes, then 000B = 11
    // and 0016 = 22. The prefix is enough to show that one request carried the whole block.
    QVERIFY(lines[0].startsWith(QStringLiteral("RX 01 10 06 04 00 08 10 00 0B 00 16")));
    // The reply to function 16 repeats the start address and the count but not the data.
    QCOMPARE(lines[1], QStringLiteral("TX ") + show(frame("01 10 06 04 00 08")));
}

void TestSimProgram::answersStationZeroAndTheProbe()
{
    // mbpoll cannot address station 0 over RTU; a plain client can.
    const QString link = path("COM1");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link}));
    PtyClient client;
    QVERIFY(client.open(link, {9600, false}));

    struct Case {
        QByteArray request, reply;
    };
    // The requests go to station 0 and the replies carry 01, the module's real address. In the
    // first, 0A is the byte count: five registers of two bytes. The second reads register 001E, so
    // a master that does not know the address can learn it. The third gets the usual echo of a
    // single write, except for the station byte.
    for (const Case &c :
         {Case{frame("00 03 00 00 00 05"), frame("01 03 0A 00 00 00 00 00 00 00 00 00 00")},
          Case{frame("00 03 00 1E 00 01"), frame("01 03 02 00 01")},
          Case{frame("00 06 06 04 00 07"), frame("01 06 06 04 00 07")}}) {
        QVERIFY(client.send(c.request));
        // Waits for as many bytes as the reply should have, then compares. One exchange is
        // finished before the next request goes out, as on a shared RS-485 line.
        QTRY_VERIFY_WITH_TIMEOUT(client.pull().size() >= c.reply.size(), kWaitMs);
        QCOMPARE(show(client.take()), show(c.reply));
    }
    client.close();
    QCOMPARE(sim.stop(), 0);
}

void TestSimProgram::silentAtAForeignLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("answered");

    // The unanswered rows differ from their module in one setting only, speed or stop bits, so
    // either mismatch has to silence it without help from the other.
    const QStringList fast{QStringLiteral("--baud"), QStringLiteral("19200"),
                           QStringLiteral("--stop"), QStringLiteral("2")};
    QTest::newRow("default module, 9600 8N1") << QStringList() << 9600 << 1 << true;
    QTest::newRow("default module, 19200") << QStringList() << 19200 << 1 << false;
    QTest::newRow("default module, 4800") << QStringList() << 4800 << 1 << false;
    QTest::newRow("default module, 2 stop bits") << QStringList() << 9600 << 2 << false;
    QTest::newRow("19200 8N2 module, 19200 8N2") << fast << 19200 << 2 << true;
    QTest::newRow("19200 8N2 module, 1 stop bit") << fast << 19200 << 1 << false;
    QTest::newRow("19200 8N2 module, 9600") << fast << 9600 << 2 << false;
}

void TestSimProgram::silentAtAForeignLine()
{
    QFETCH(QStringList, options);
    QFETCH(int, baud);
    QFETCH(int, stopBits);
    QFETCH(bool, answered);
    const QString link = path("COM1");
    const QString log = path("traffic.log");
    SimProcess sim;
    QVERIFY(sim.start(options +
                      QStringList{QStringLiteral("--link"), link, QStringLiteral("--log"), log}));

    Line line;
    line.baud = baud;
    line.stopBits = stopBits;
    if (!answered)
        line.timeoutSeconds = 1; // the wait for an answer that must not come
    const Poll poll = readRegs(link, line, reg::kStationAddress);
    // Stopped before the log is read, so that the file is complete and no later line can be added
    // to it.
    QCOMPARE(sim.stop(), 0);

    // A pseudo-terminal carries bytes whatever speed is set on it, so the request arrives whole
    // even on a mismatched line. The silence is therefore the simulator's decision, and the log
    // can show the request in both cases.
    const QString request = QStringLiteral("RX ") + show(frame("01 03 00 1E 00 01"));
    if (answered) {
        VERIFY_POLL(poll);
        QCOMPARE(poll.values, QList<int>{1});
        // The whole log is compared, so an additional frame, such as a second reply, would fail
        // the test too.
        QCOMPARE(fileLines(log),
                 (QStringList{request, QStringLiteral("TX ") + show(frame("01 03 02 00 01"))}));
    } else {
        // The text tells a missing answer from other failures, for example a port that mbpoll
        // could not open.
        QVERIFY2(poll.finished && poll.exitCode != 0 &&
                     poll.err.contains(QStringLiteral("timed out")),
                 qPrintable(describe(poll)));
        // It came over the line and the module kept quiet.
        QCOMPARE(fileLines(log), QStringList{request});
    }
}

void TestSimProgram::unknownFunctionGetsAnException_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("reply");

    // mbpoll's type numbers are not function codes: type 3 sends function 04, type 0 sends 01 and
    // type 1 sends 02. An exception reply has the function code with its top bit set, 04 becoming
    // 84, followed by code 01 for an illegal function.
    QTest::newRow("input registers (04)") << QStringLiteral("3") << show(frame("01 84 01"));
    QTest::newRow("coils (01)") << QStringLiteral("0") << show(frame("01 81 01"));
    QTest::newRow("discrete inputs (02)") << QStringLiteral("1") << show(frame("01 82 01"));
}

void TestSimProgram::unknownFunctionGetsAnException()
{
    QFETCH(QString, type);
    QFETCH(QString, reply);
    const QString link = path("COM1");
    const QString log = path("traffic.log");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--log"), log}));

    const Poll poll = mbpoll(link, {}, ref(reg::kTemperatureBase), {QStringLiteral("-t"), type});
    QVERIFY2(poll.finished && poll.exitCode != 0 &&
                 poll.err.contains(QStringLiteral("Illegal function")),
             qPrintable(describe(poll)));
    QCOMPARE(sim.stop(), 0);
    // value(1) gives an empty string when the log is shorter than two lines, so a missing reply is
    // reported as a failed comparison instead of stopping the test program.
    QCOMPARE(fileLines(log).value(1), QStringLiteral("TX ") + reply);
}

void TestSimProgram::restartAppliesWrittenLineSettings()
{
    const QString link = path("COM1");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link}));

    // The three writes go to station 1 at 9600 baud with one stop bit. They can follow one another
    // like this only because a written line setting is stored at once but not used until the
    // restart.
    VERIFY_POLL(writeRegs(link, {}, reg::kStationAddress, {9}));
    VERIFY_POLL(writeRegs(link, {}, reg::kBaudCode, {6}));
    VERIFY_POLL(writeRegs(link, {}, reg::kStopBitsCode, {2}));
    Poll poll = readRegs(link, {}, reg::kStationAddress);
    VERIFY_POLL(poll);
    // Read from address 1, the register already says 9: the stored value and the one in force
    // differ here.
    QCOMPARE(poll.values, QList<int>{9});

    poll = writeRegs(link, {}, reg::kRestart, {reg::kRestartKey});
    VERIFY_POLL(poll); // the echo comes back at the old settings

    // The defaults of Line are the settings from before the restart. No answer is expected, so the
    // wait is cut to a second, which also passes between the restart and the read at the new
    // settings.
    Line old;
    old.timeoutSeconds = 1;
    poll = readRegs(link, old, reg::kStationAddress);
    QVERIFY2(poll.finished && poll.exitCode != 0, qPrintable(describe(poll)));

    Line now;
    now.address = 9;
    now.baud = 19200;
    now.stopBits = 2;
    poll = readRegs(link, now, reg::kStationAddress, 2);
    VERIFY_POLL(poll);
    // The two registers are the station address, 9, and the baud code, 6. That mbpoll gets them at
    // 19200 baud with two stop bits shows the three settings in force together.
    QCOMPARE(poll.values, (QList<int>{9, 6}));
    QCOMPARE(sim.stop(), 0);
}

void TestSimProgram::stateFileRoundTrip()
{
    const QString link = path("COM1");
    const QString state = path("module.json");
    {
        SimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--state"), state}));
        // One register each from the calibration, the channel configuration and the line settings,
        // so the state file has to cover the three groups.
        VERIFY_POLL(writeRegs(link, {}, reg::kKBase + 1, {2468}));
        VERIFY_POLL(writeRegs(link, {}, reg::kSensorTypeBase + 4, {0x1E}));
        VERIFY_POLL(writeRegs(link, {}, reg::kStationAddress, {12}));
        // A proper exit is required before the file is looked at. Each block is one power cycle of
        // the module, and the next process knows only what the file holds.
        QCOMPARE(sim.stop(), 0);
    }
    QVERIFY(QFileInfo::exists(state));
    {
        // The kept address is in force from power-up.
        SimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--state"), state}));
        Line line;
        line.address = 12;
        Poll poll = readRegs(link, line, reg::kKBase + 1);
        VERIFY_POLL(poll);
        QCOMPARE(poll.values, QList<int>{2468});
        poll = readRegs(link, line, reg::kSensorTypeBase + 4);
        VERIFY_POLL(poll);
        QCOMPARE(poll.values, QList<int>{0x1E});
        QCOMPARE(sim.stop(), 0);
    }
    {
        // An address on the command line wins over the kept one, and is kept in turn.
        SimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--state"), state,
                           QStringLiteral("--address"), QStringLiteral("3")}));
        Line line;
        line.address = 3;
        const Poll poll = readRegs(link, line, reg::kKBase + 1);
        VERIFY_POLL(poll);
        // The calibration value from the first run is still there, so the option replaced the
        // address and left the rest of the kept state alone.
        QCOMPARE(poll.values, QList<int>{2468});
        QCOMPARE(sim.stop(), 0);
    }
}

void TestSimProgram::logHasOneLinePerFrame()
{
    const QString link = path("COM1");
    const QString log = path("traffic.log");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--log"), log}));
    VERIFY_POLL(readRegs(link, {}, reg::kParityCode));
    // A read the module refuses. It is here because an exception reply has to be logged like an
    // ordinary one: two exchanges make four lines.
    const Poll refused =
        mbpoll(link, {}, ref(reg::kTemperatureBase), {QStringLiteral("-t"), QStringLiteral("3")});
    QVERIFY(refused.finished && refused.exitCode != 0);
    QCOMPARE(sim.stop(), 0);

    // The first line has its CRC, 75 C0, written out, so that one expectation does not depend on
    // frame(). Registers 0023 and 0028 are the parity code and the first temperature.
    QCOMPARE(fileLines(log), (QStringList{
                                 QStringLiteral("RX 01 03 00 23 00 01 75 C0"),
                                 QStringLiteral("TX ") + show(frame("01 03 02 00 00")),
                                 QStringLiteral("RX ") + show(frame("01 04 00 28 00 01")),
                                 QStringLiteral("TX ") + show(frame("01 84 01")),
                             }));
}

void TestSimProgram::refusesBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--stop 3") << QStringList{QStringLiteral("--stop"), QStringLiteral("3")};
    QTest::newRow("--baud 1234") << QStringList{QStringLiteral("--baud"), QStringLiteral("1234")};
    QTest::newRow("--baud fast") << QStringList{QStringLiteral("--baud"), QStringLiteral("fast")};
    // Stations run from 1 to 247. This row and the next are the nearest values outside: 0 is the
    // one the module answers in addition to its own, and 248 is one too many.
    QTest::newRow("--address 0") << QStringList{QStringLiteral("--address"), QStringLiteral("0")};
    QTest::newRow("--address 248")
        << QStringList{QStringLiteral("--address"), QStringLiteral("248")};
    QTest::newRow("--address 5 --address 5")
        << QStringList{QStringLiteral("--address"), QStringLiteral("5"),
                       QStringLiteral("--address"), QStringLiteral("5")};
    // The first address is good, so this row shows that a later one is checked as well.
    QTest::newRow("--address 5 --address 300")
        << QStringList{QStringLiteral("--address"), QStringLiteral("5"),
                       QStringLiteral("--address"), QStringLiteral("300")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--parity"), QStringLiteral("E")};
    QTest::newRow("stray argument") << QStringList{QStringLiteral("COM1")};
    QTest::newRow("--seed -1") << QStringList{QStringLiteral("--seed"), QStringLiteral("-1")};
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number holds. Cut to 32
    // bits it would quietly become seed 0.
    QTest::newRow("--seed 4294967296")
        << QStringList{QStringLiteral("--seed"), QStringLiteral("4294967296")};
    QTest::newRow("--open-channel 9")
        << QStringList{QStringLiteral("--open-channel"), QStringLiteral("9")};
    QTest::newRow("--step-ms 0") << QStringList{QStringLiteral("--step-ms"), QStringLiteral("0")};
    QTest::newRow("--restart-ms -1")
        << QStringList{QStringLiteral("--restart-ms"), QStringLiteral("-1")};
    QTest::newRow("--restart-ms 60001")
        << QStringList{QStringLiteral("--restart-ms"), QStringLiteral("60001")};
    QTest::newRow("--noise -0.5") << QStringList{QStringLiteral("--noise"), QStringLiteral("-0.5")};
    QTest::newRow("--noise loud") << QStringList{QStringLiteral("--noise"), QStringLiteral("loud")};
}

void TestSimProgram::refusesBadArguments()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(TQM_SIM_EXECUTABLE), arguments);
    // A simulator that accepted the arguments would go on serving, so the wait would run out and
    // the row would fail here.
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 2);
    // The line on standard output tells a caller that the port is ready, so a refused run must not
    // print anything there; the reason goes to standard error.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(process.readAllStandardError().startsWith("tqm5516-sim: "));
}

void TestSimProgram::servesSeveralStations()
{
    const QString link = path("COM1");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--baud"),
                       QStringLiteral("19200"), QStringLiteral("--address"), QStringLiteral("1"),
                       QStringLiteral("--address"), QStringLiteral("100"),
                       QStringLiteral("--address"), QStringLiteral("247")}));
    // Each station answers as itself with its own ID; no other station answers at all.
    int id = 23101;
    for (int station : {1, 100, 247}) {
        // The fields not named keep their defaults: one stop bit and a timeout of 5 seconds.
        const Line line{station, 19200};
        const Poll poll = readRegs(link, line, reg::kStationAddress, 6);
        QVERIFY2(poll.finished && poll.exitCode == 0, qPrintable(describe(poll)));
        QCOMPARE(poll.values.size(), 6);
        QList<int> fixed = poll.values;
        fixed[2] = 0; // the module temperature is measured: it moves
        // Code 6 is the 19200 baud given on the command line. The IDs follow the order of the
        // addresses: 23101, 23102, 23103. QCOMPARE evaluates its arguments once, so id moves on by
        // one per station.
        QCOMPARE(fixed, (QList<int>{station, 6, 0, id++, 0, 0}));
    }
    // Station 50 was not among the addresses given. Half a second is enough to wait for an answer
    // that must not come.
    const Poll nobody = readRegs(link, Line{50, 19200, 1, 0.5}, reg::kId);
    QVERIFY(nobody.finished);
    QVERIFY2(nobody.exitCode != 0 && nobody.values.isEmpty(), qPrintable(describe(nobody)));
    // Writes reach their station only.
    VERIFY_POLL(writeRegs(link, Line{100, 19200}, reg::kKBase, {1234}));
    const Poll k100 = readRegs(link, Line{100, 19200}, reg::kKBase);
    const Poll k1 = readRegs(link, Line{1, 19200}, reg::kKBase);
    QCOMPARE(k100.values, QList<int>{1234});
    // Station 1 still holds its starting value, so the write to station 100 did not land in
    // registers shared by the stations.
    QCOMPARE(k1.values, QList<int>{1000});
    QCOMPARE(sim.stop(), 0);
}

void TestSimProgram::singleReadsOption()
{
    const QString link = path("COM1");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link, QStringLiteral("--single-reads")}));
    Poll poll = readRegs(link, {}, reg::kTemperatureBase, 8);
    // The same block of eight is readable without the option. With it the module refuses the
    // count, exception 03, and not the address; the read of one register after this still works.
    QVERIFY2(poll.finished && poll.exitCode != 0 &&
                 poll.err.contains(QStringLiteral("Illegal data value")),
             qPrintable(describe(poll)));
    VERIFY_POLL(readRegs(link, {}, reg::kStationAddress, 1));
    QCOMPARE(sim.stop(), 0);
}

void TestSimProgram::refusesStateFileThatDoesNotLoad_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file of notes") << QStringLiteral("notes");
    QTest::newRow("a link to another program's file") << QStringLiteral("link");
    QTest::newRow("a link to nothing") << QStringLiteral("dangling");
}

// A typo in --state must never cost the file it names: the run is refused and the file, or the
// file behind the link, stays byte for byte.
void TestSimProgram::refusesStateFileThatDoesNotLoad()
{
    QFETCH(QString, kind);
    const QByteArray notes("meeting at 10\nbuy milk\n");
    const QString target = path("notes.txt");
    QString state = target;
    // Two conditions make the three cases. "notes" has the file and passes it directly, "link" has
    // the file and a link to it, "dangling" has only the link, whose target does not exist.
    if (kind != QLatin1String("dangling")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(notes);
    }
    if (kind != QLatin1String("notes")) {
        state = path("module.json");
        QVERIFY(QFile::link(target, state));
    }
    QProcess sim;
    // Started directly, because SimProcess waits for a line that must not come and does not give
    // access to standard error.
    sim.start(QStringLiteral(TQM_SIM_EXECUTABLE),
              {QStringLiteral("--link"), path("COM1"), QStringLiteral("--state"), state});
    QVERIFY(sim.waitForFinished(kWaitMs));
    // A crash would leave a nonzero code as well. This makes sure that the program ended by its
    // own decision.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.exitCode() != 0);
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(err.contains(state) && err.contains(QStringLiteral("state file")), qPrintable(err));
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // it never served
    QVERIFY(!QFileInfo(path("COM1")).isSymLink());
    if (kind == QLatin1String("dangling")) {
        // Writing through a dangling link would create the file it points to, so the target must
        // still be missing.
        QVERIFY(!QFileInfo::exists(target));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), notes);
    }
}

// A program that dies holding the port in exclusive use (as a killed tool does) must not lock
// out the next user: the simulator keeps the terminal alive, so it clears the mode itself. Root
// ignores exclusive use, so the next user is nobody.
void TestSimProgram::portOpensAgainAfterAKilledUser()
{
    // Root is needed to start a process as another user. Without it, or without setpriv, the test
    // is reported as skipped and not as passed.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root to open the port as another user");
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QString device = sim.device();
    // Opens the terminal to everybody. If nobody lacked the permission, the opening would fail for
    // that reason and say nothing about exclusive use.
    QVERIFY(QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::WriteGroup | QFile::ReadOther |
                                              QFile::WriteOther));
    // The shell's exit code, 0 when the device opened; -1 when it did not end. A loaded machine
    // may take seconds to start a process: the limit is far above that.
    constexpr int kProcessMs = 60000;
    auto openAsNobody = [&] {
        QProcess open;
        // The shell opens the device for reading and writing and ends at once, with a nonzero code
        // if that failed. The path is passed as $0 and quoted, so the shell does not interpret it
        // as part of the script.
        open.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("sh"),
                    QStringLiteral("-c"), QStringLiteral("exec 3<>\"$0\""), device});
        if (!open.waitForFinished(kProcessMs) || open.exitStatus() != QProcess::NormalExit)
            return -1;
        return open.exitCode();
    };
    // The starting point: setpriv, the user and the permissions work. Only because of this can a
    // failure further down be put down to the exclusive mode.
    QCOMPARE(openAsNobody(), 0);

    // TIOCEXCL, as a serial program sets it on open; then the program is killed.
    QProcess holder;
    // "held" is printed after the ioctl, so reading it means that the mode is set. $| = 1 turns
    // buffering off; otherwise the text would sit in perl's buffer during the sleep, since
    // standard output is a pipe.
    holder.start(QStringLiteral("perl"),
                 {QStringLiteral("-e"),
                  QStringLiteral("open(F, '+<', $ARGV[0]) or die $!; ioctl(F, 0x540C, 0) or die "
                                 "$!; $| = 1; print \"held\\n\"; sleep 100"),
                  device});
    QVERIFY(holder.waitForReadyRead(kProcessMs));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
    // More than 0 and not merely unequal to 0: -1 would mean that the helper did not end, which
    // does not show a refusal.
    QVERIFY(openAsNobody() > 0); // exclusive use holds while its owner lives
    holder.kill();
    QVERIFY(holder.waitForFinished(kProcessMs));

    // The simulator needs a moment to notice that the holder is gone, so the opening is tried
    // again until it works or the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(openAsNobody(), 0, kProcessMs);
    QCOMPARE(sim.stop(), 0);
}

namespace
{
// Resident memory of a process in kB, from /proc.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line looks like "VmRSS:     5123 kB". Six characters are the label, and the first
        // word of the trimmed rest is the number, here 5123.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
} // namespace

// 20 MB of frames sent without a pause, as a runaway master would: the simulator keeps what a
// real module's receive buffer holds and a bounded history, so its memory stays where it was.
void TestSimProgram::memoryStaysFlatUnderAFlood()
{
    QProcess sim;
    sim.start(QStringLiteral(TQM_SIM_EXECUTABLE), {QStringLiteral("--link"), path("COM1")});
    QVERIFY(sim.waitForReadyRead(kWaitMs));
    const QString device =
        QString::fromLocal8Bit(sim.readAllStandardOutput()).trimmed().section(u' ', 2);
    // Blocking writes: the flood goes exactly as fast as the simulator takes it.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // Closes the descriptor on the early return of a failed check too.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // Raw mode keeps the terminal from treating the frames as text. With output processing on, a
    // byte 0A in a frame could become 0D 0A.
    termios raw{};
    QVERIFY(::tcgetattr(fd, &raw) == 0);
    ::cfmakeraw(&raw);
    QVERIFY(::tcsetattr(fd, TCSANOW, &raw) == 0);

    // Requests for another station: nothing is answered, everything is received.
    QByteArray chunk;
    // A request is 8 bytes with its CRC, so the chunk ends at exactly 4096 bytes, 512 whole
    // frames, and chunks can follow each other without splitting one.
    while (chunk.size() < 4096)
        chunk += frame("07 03 00 1E 00 01");
    auto flood = [&](qint64 bytes) {
        for (qint64 sent = 0; sent < bytes; sent += chunk.size()) {
            // write() may take only part of the chunk; the loop goes on from where it stopped. An
            // interrupted call returns -1, which counts as 0 bytes and is tried again.
            for (qsizetype done = 0; done < chunk.size();) {
                const ssize_t n = ::write(fd, chunk.constData() + done, chunk.size() - done);
                if (n < 0 && errno != EINTR)
                    return false;
                done += std::max<ssize_t>(n, 0);
            }
        }
        return true;
    };
    // A first megabyte before the baseline lets buffers and the bounded history grow to their
    // working size, so the growth measured later comes from the flood and not from the warm-up.
    QVERIFY(flood(1 << 20));
    // Gives the simulator time to work off what is still in the terminal's buffer before its
    // memory is read.
    QTest::qWait(500);
    const qint64 before = residentKb(sim.processId());
    QVERIFY(before > 0);
    QVERIFY(flood(20 << 20));
    QTest::qWait(500);
    const qint64 after = residentKb(sim.processId());
    qInfo("simulator resident memory: %lld kB before, %lld kB after 20 MB", before, after);
    // 4096 kB is a fifth of the 20 MB sent. A simulator that kept the bytes would grow by at least
    // the full amount, while ordinary allocator noise stays below the limit.
    QVERIFY2(after - before < 4096, qPrintable(QStringLiteral("%1 kB more").arg(after - before)));
    sim.terminate();
    QVERIFY(sim.waitForFinished(kWaitMs));
}

namespace
{
// A client of the simulator's TCP side on a plain socket, sharing nothing with its code.
class RawClient
{
public:
    ~RawClient() { close(); }
    bool connectTo(int port)
    {
        // Overwrites m_fd, so the client must not be connected yet; an earlier socket would stay
        // open with nobody to close it.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Sends a short request at once instead of letting the system hold it back to join it with
        // later data.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The system completes a connection from its listen queue, so true does not mean that the
        // simulator is serving this client yet.
        return m_fd >= 0 &&
               ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close() harmless, as when the destructor runs after a test has closed the
        // client itself.
        m_fd = -1;
    }
    bool send(const QByteArray &bytes)
    {
        // Without MSG_NOSIGNAL, writing to a connection the simulator has closed would raise
        // SIGPIPE and end the test program. Here it just returns false, as does a send that took
        // only part of the bytes.
        return ::send(m_fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    }
    // At most `count` bytes, waiting up to `waitMs` for them all.
    QByteArray receive(qsizetype count, int waitMs = kWaitMs)
    {
        QByteArray got;
        QElapsedTimer waited;
        waited.start();
        while (got.size() < count && waited.elapsed() < waitMs) {
            pollfd p{m_fd, POLLIN, 0};
            // The remaining time can reach zero or below between the loop's check and this call,
            // and poll() takes a negative timeout as endless. The minimum of 1 ms prevents that.
            if (::poll(&p, 1, static_cast<int>(std::max<qint64>(1, waitMs - waited.elapsed()))) <=
                0)
                continue;
            char buffer[256];
            // Asks for no more than is still missing, so bytes beyond the count stay in the socket
            // for the next call.
            const ssize_t n = ::recv(m_fd, buffer,
                                     static_cast<std::size_t>(std::min<qsizetype>(
                                         count - got.size(), qsizetype(sizeof buffer))),
                                     0);
            // 0 means that the far end closed the connection. What has arrived so far is returned,
            // and the caller's comparison shows what is missing.
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }
    // Sends without pause until `limit` bytes are gone or the far end has taken nothing for
    // `stalledMs`; the bytes sent.
    qint64 flood(qint64 limit, int stalledMs)
    {
        const QByteArray chunk(65536, '\x55');
        qint64 sent = 0;
        while (sent < limit) {
            pollfd p{m_fd, POLLOUT, 0};
            // The socket stays unwritable once the buffers on both sides are full and the
            // simulator reads no more. That is the expected end of this flood, not an error.
            if (::poll(&p, 1, stalledMs) <= 0)
                break;
            // poll() promises room for some bytes, not for 64 KiB. MSG_DONTWAIT makes send() take
            // what fits; a blocking send would hang on the rest and the stall would go unnoticed.
            const ssize_t n =
                ::send(m_fd, chunk.constData(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            sent += std::max<ssize_t>(n, 0);
        }
        // Can exceed the limit by less than one chunk, since the limit is checked only between
        // sends.
        return sent;
    }

private:
    int m_fd = -1;
};

// Reads register 001E, the station address. The answer is 1 on a module started without options,
// so the reply is known in full and a served client can be recognised by it.
const QByteArray kReadStation = frame("01 03 00 1E 00 01");
const QByteArray kStationReply = frame("01 03 02 00 01");
} // namespace

// One client at a time, the others served in turn: one that left while it waited is forgotten,
// so the next is served when the first goes (once, the simulator then never served again).
void TestSimProgram::queuedClientThatLeavesIsForgotten()
{
    SimProcess sim;
    // Port 0 lets the system choose a free one, so runs side by side do not collide. The number is
    // then taken from the simulator's first line.
    QVERIFY(sim.start({QStringLiteral("--tcp"), QStringLiteral("0")}));
    RawClient a;
    QVERIFY(a.connectTo(sim.tcpPort()));
    QVERIFY(a.send(kReadStation));
    // The finished exchange makes sure that A is the client being served before B connects;
    // otherwise B might not be the one that waits.
    QCOMPARE(show(a.receive(kStationReply.size())), show(kStationReply));

    RawClient b;
    QVERIFY(b.connectTo(sim.tcpPort()));
    b.close();
    // An exchange after B's leaving: the simulator has seen it go by the time A gets its reply.
    QVERIFY(a.send(kReadStation));
    QCOMPARE(show(a.receive(kStationReply.size())), show(kStationReply));
    a.close();

    RawClient c;
    QVERIFY(c.connectTo(sim.tcpPort()));
    QVERIFY(c.send(kReadStation));
    // The reply proves that C got its turn: with B still in the queue, the simulator would have
    // gone on to a client that is no longer there.
    QCOMPARE(show(c.receive(kStationReply.size())), show(kStationReply));
    c.close();
    QCOMPARE(sim.stop(), 0);
}

// A waiting client that sends without pause: the simulator holds what a module's receive
// buffer would and leaves the rest to the system, which stops the sender. Run with its
// address space limited, so that a regression ends the simulator instead of the machine.
void TestSimProgram::queuedClientFloodingIsBounded()
{
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("needs prlimit (util-linux) to bound the simulator's memory");
    SimProcess sim;
    // A Qt program maps far more than it uses; 1 GiB of address space is room for it, not for
    // the 512 MB the flood offers.
    QVERIFY(sim.start({QStringLiteral("--tcp"), QStringLiteral("0")},
                      testsupport::memoryCapped(qint64(1) << 30)));
    RawClient a;
    QVERIFY(a.connectTo(sim.tcpPort()));
    QVERIFY(a.send(kReadStation));
    QCOMPARE(show(a.receive(kStationReply.size())), show(kStationReply));
    // Taken after an exchange, so the memory for a connection in use is already part of the
    // baseline.
    const qint64 before = residentKb(sim.pid());
    QVERIFY(before > 0);

    RawClient b;
    QVERIFY(b.connectTo(sim.tcpPort()));
    // Offers 512 MB and stops earlier once nothing has been taken for two seconds, which is how a
    // bounded simulator ends the flood.
    const qint64 sent = b.flood(qint64(512) << 20, 2000);
    QVERIFY2(sim.running(), "the simulator died under the flood");
    // B is still connected with its data pending. A must be answered all the same, so a flooding
    // client in the queue may not hold up the one being served.
    QVERIFY(a.send(kReadStation));
    QCOMPARE(show(a.receive(kStationReply.size())), show(kStationReply));
    const qint64 after = residentKb(sim.pid());
    qInfo("a waiting client sent %lld bytes; simulator resident memory %lld kB, then %lld kB", sent,
          before, after);
    // 5 MB against the 512 MB offered: room for buffers and allocator noise, but not for storing
    // the stream.
    QVERIFY2(after - before < 5 * 1024,
             qPrintable(QStringLiteral("%1 kB more").arg(after - before)));

    // Both leave; the next client is served as if nothing had happened.
    b.close();
    a.close();
    RawClient c;
    QVERIFY(c.connectTo(sim.tcpPort()));
    QVERIFY(c.send(kReadStation));
    QCOMPARE(show(c.receive(kStationReply.size())), show(kStationReply));
    QCOMPARE(sim.stop(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code that a Q_OBJECT class defined in a .cpp file depends on.
QTEST_GUILESS_MAIN(TestSimProgram)
#include "test_sim_program.moc"
