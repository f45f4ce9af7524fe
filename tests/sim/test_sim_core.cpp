// The simulator's core class in-process, on its own pseudo-terminal, talked to by a client that
// holds the slave side with termios as a serial tool would.

#include "device/registers.h"
#include "frames.h"
#include "pty_client.h"
#include "sim/module_simulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using sim::Disposition;
using sim::LineSettings;
using sim::ModuleSimulator;
using simtest::frame;
using simtest::hex;
using simtest::show;
using simtest::withCrc;

// The test tables carry a Disposition as a column, which means it passes through QVariant in
// addColumn and QFETCH.
Q_DECLARE_METATYPE(sim::Disposition)

namespace
{

// Limit for one wait in milliseconds. The waits end as soon as their condition holds, so only a
// failing test uses it up.
constexpr int kWaitMs = 10000;

// Keeps what the caller has set and overrides the interval alone. Without a timer behind them the
// registers can be read twice, once on the line and once through reg(), and still agree.
ModuleSimulator::Options stillOptions(ModuleSimulator::Options options = {})
{
    options.measurementInterval = 0ms; // readings change only when a test says so
    return options;
}

int stopCodeOf(const LineSettings &line)
{
    return line.twoStopBits ? 2 : 0;
}

// The block write of one value to the eight registers of a channel parameter.
QByteArray allChannels(int station, std::uint16_t base, std::uint16_t value)
{
    QByteArray pdu;
    pdu.append(static_cast<char>(station));
    pdu.append('\x10');
    pdu.append(static_cast<char>(base >> 8));
    pdu.append(static_cast<char>(base & 0xFF));
    // Register count 0008 and byte count 0x10, both fixed for eight channels of two bytes each;
    // they have to agree with the loop over kChannelCount below.
    pdu.append(QByteArray::fromHex("000810"));
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        pdu.append(static_cast<char>(value >> 8));
        pdu.append(static_cast<char>(value & 0xFF));
    }
    return withCrc(pdu);
}

// Registers are unsigned words, while temperatures and offsets are two's complement: 0xF800 is
// 63488 as a word and 63488 - 65536 = -2048 here.
std::int16_t asSigned(std::uint16_t value)
{
    return static_cast<std::int16_t>(value);
}

} // namespace

// Each test starts its own module with startModule() and then talks to it through exchange(), when
// a reply is due, or unanswered(), when silence is. The simulator lives in this process and works
// from the event loop, so nothing is received or sent while a test runs straight on; the waits
// inside these helpers are what let it work. rawFrames() also lists frames the module refused,
// with the reason, while receivedFrames() leaves out damaged ones and those for other stations.
class TestSimCore : public QObject
{
    Q_OBJECT

private:
    bool startModule(const ModuleSimulator::Options &options = stillOptions(),
                     const LineSettings &clientLine = {9600, false});
    // Sends a request and gives every byte the client has once the module's reply is in.
    QByteArray exchange(const QByteArray &request);
    // Sends a request the module must not answer; gives what it made of it.
    std::optional<Disposition> unanswered(const QByteArray &request);

    // Declared before the module so that it outlives it: a state file or a link of the module may
    // lie in this directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModuleSimulator> m_sim;
    PtyClient m_client;
    // Time shown to the module by the tests that install a clock with setClock(). It moves only
    // when a test adds to it.
    std::chrono::milliseconds m_now{0};

private slots:
    void init();
    void cleanup();

    void readsEveryGroup_data();
    void readsEveryGroup();
    void singleWriteIsEchoedAndStored_data();
    void singleWriteIsEchoedAndStored();
    void blockWriteGetsTheStandardReply_data();
    void blockWriteGetsTheStandardReply();
    void exceptionReplies_data();
    void exceptionReplies();
    void stationsAndDamagedFrames_data();
    void stationsAndDamagedFrames();
    void answersTheDetectionProbe();
    void silentAtAForeignLine_data();
    void silentAtAForeignLine();
    void pacesRepliesAtItsRate_data();
    void pacesRepliesAtItsRate();
    void restartAppliesWrittenLineSettings();
    void restartTakesItsTime();
    void noiseScattersTheReadings_data();
    void noiseScattersTheReadings();
    void resetOnlyWithinTwoSecondsOfPowerUp_data();
    void resetOnlyWithinTwoSecondsOfPowerUp();
    void stateFileKeepsRegistersAcrossRuns();
    void brokenStateFileStartsFromFactory_data();
    void brokenStateFileStartsFromFactory();
    void liveValuesArePlausible();
    void offsetShiftsTheReading();
    void driftingReadings_data();
    void driftingReadings();
    void faultInjection_data();
    void faultInjection();
    void linkFollowsTheRun();
    void nothingReachesAClosedFarEnd();
    void farEndCountsEveryProgramThatHoldsIt();
    void echoingAdapter_data();
    void echoingAdapter();
    void severalStationsEachAnswerAsThemselves_data();
    void severalStationsEachAnswerAsThemselves();
    void severalStationsShareOneLine();
    void singleReadsRefusesBlockReads_data();
    void singleReadsRefusesBlockReads();
    void singleWritesRefusesBlockWrites_data();
    void singleWritesRefusesBlockWrites();
    void historyAndInputAreBounded();
};

// Qt Test calls this before each test function and each data row, so a row never sees the files of
// the row before.
void TestSimCore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Also runs after a failed check, which returns early from the test. The client lets go of the
// port first, then the module ends, and the directory goes last because the module may still use
// files in it.
void TestSimCore::cleanup()
{
    m_client.close();
    m_sim.reset();
    m_dir.reset();
}

// Replaces any earlier module and opens the client on the new one's slave side. The default client
// line, 9600 with 1 stop bit, matches the module's factory settings; a test that changes
// options.baud or options.stopBits has to pass a matching line, unless the mismatch is what it
// tests. Failure is only returned, so callers wrap it in QVERIFY.
bool TestSimCore::startModule(const ModuleSimulator::Options &options,
                              const LineSettings &clientLine)
{
    m_sim = std::make_unique<ModuleSimulator>(options);
    if (!m_sim->start()) {
        qWarning("start: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    return m_client.open(m_sim->slavePath(), clientLine);
}

// Waits first for the module to record one more sent frame, then for as many bytes as that frame
// has. It returns everything the client holds, so bytes left from an earlier exchange show up in
// front of the reply and break the comparison. An empty result means that the request did not go
// out or no reply was recorded in time.
QByteArray TestSimCore::exchange(const QByteArray &request)
{
    const qsizetype before = m_sim->sentFrames().size();
    if (!m_client.send(request))
        return {};
    if (!QTest::qWaitFor([&] { return m_sim->sentFrames().size() > before; }, kWaitMs))
        return {};
    // Only the first new frame sets the length to wait for. When several stations answer one
    // request, the later replies may still be under way, so such a test has to wait for the bytes
    // itself.
    const qsizetype expected = m_sim->sentFrames().at(before).size();
    (void)QTest::qWaitFor([&] { return m_client.pull().size() >= expected; }, kWaitMs);
    return m_client.take();
}

// Returns once the module has classed the request, with nullopt if it could not be sent or was not
// seen in time. It does not prove the silence by itself: callers look at pendingReplies() and
// sentFrames(), or let the next exchange() reveal stray bytes.
std::optional<Disposition> TestSimCore::unanswered(const QByteArray &request)
{
    const qsizetype before = m_sim->rawFrames().size();
    if (!m_client.send(request) ||
        !QTest::qWaitFor([&] { return m_sim->rawFrames().size() > before; }, kWaitMs))
        return std::nullopt;
    return m_sim->rawFrames().at(before).disposition;
}

// A firstValue of -1 leaves the reading to the comparison with the module's own registers; other
// values are fixed here, so a changed factory setting fails too.
void TestSimCore::readsEveryGroup_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstValue"); // a factory value, or -1

    QTest::newRow("temperatures CH1..CH8") << int(reg::kTemperatureBase) << 8 << -1;
    QTest::newRow("temperature CH5 alone") << reg::kTemperatureBase + 4 << 1 << -1;
    QTest::newRow("resistances CH1..CH8") << int(reg::kResistanceBase) << 8 << -1;
    QTest::newRow("K CH1..CH8") << int(reg::kKBase) << 8 << -1;
    QTest::newRow("B CH1..CH8") << int(reg::kBBase) << 8 << -1;
    QTest::newRow("offset CH1..CH8") << int(reg::kOffsetBase) << 8 << 0;
    QTest::newRow("sensor type CH1..CH8") << int(reg::kSensorTypeBase) << 8 << 0;
    QTest::newRow("enable CH1..CH8") << int(reg::kEnableBase) << 8 << 1;
    QTest::newRow("digital inputs") << int(reg::kDigitalInputs) << 1 << -1;
    // Station address, baud code, module temperature, ID, stop bits, parity.
    QTest::newRow("module block 001E..0023") << int(reg::kStationAddress) << 6 << 1;
    QTest::newRow("baud code") << int(reg::kBaudCode) << 1 << reg::kModuleBaud9600Code;
    QTest::newRow("stop-bits code") << int(reg::kStopBitsCode) << 1 << 0;
    QTest::newRow("parity code") << int(reg::kParityCode) << 1 << 0;
    QTest::newRow("module temperature") << int(reg::kModuleTemperature) << 1 << -1;
    QTest::newRow("ID") << int(reg::kId) << 1 << -1;
}

void TestSimCore::readsEveryGroup()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, firstValue);
    QVERIFY(startModule());

    QByteArray request;
    request.append('\x01');
    request.append('\x03');
    request.append(static_cast<char>(start >> 8));
    request.append(static_cast<char>(start & 0xFF));
    request.append('\x00');
    // The count fills only the low byte, which is enough for the rows here, with 8 registers at
    // most.
    request.append(static_cast<char>(count));
    const QByteArray reply = exchange(withCrc(request));

    // The expected reply is built from reg(), so the line and the registers are held against each
    // other. For 8 registers it has 3 + 16 + 2 = 21 bytes: station, function, byte count, data and
    // CRC.
    QByteArray expected = QByteArray::fromHex("0103");
    expected.append(static_cast<char>(2 * count));
    for (int i = 0; i < count; ++i) {
        const std::uint16_t v = m_sim->reg(static_cast<std::uint16_t>(start + i));
        expected.append(static_cast<char>(v >> 8));
        expected.append(static_cast<char>(v & 0xFF));
    }
    QCOMPARE(show(reply), show(withCrc(expected)));
    // The first data word starts at byte 3, behind station, function and byte count.
    if (firstValue >= 0)
        QCOMPARE(simtest::word(reply, 3), firstValue);
    QCOMPARE(m_sim->rawFrames().last().disposition, Disposition::Answered);
}

void TestSimCore::singleWriteIsEchoedAndStored_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");

    QTest::newRow("K CH1 65535") << frame("01 06 06 04 FF FF") << 0x0604 << 65535;
    QTest::newRow("K CH8 0") << frame("01 06 06 0B 00 00") << 0x060B << 0;
    QTest::newRow("B CH1 -1") << frame("01 06 05 F0 FF FF") << 0x05F0 << 0xFFFF;
    // 0xFF9C is -100 in two's complement, an offset of -1.00 degree.
    QTest::newRow("offset CH1 -100") << frame("01 06 01 F4 FF 9C") << 0x01F4 << 0xFF9C;
    QTest::newRow("type CH1 K") << frame("01 06 00 DC 00 10") << 0x00DC << 0x10;
    QTest::newRow("type CH8 +-100mV") << frame("01 06 00 E3 00 23") << 0x00E3 << 0x23;
    QTest::newRow("enable CH3 off") << frame("01 06 02 5A 00 00") << 0x025A << 0;
    QTest::newRow("station address 10") << frame("01 06 00 1E 00 0A") << 0x001E << 10;
    QTest::newRow("baud 43000") << frame("01 06 00 1F 00 08") << 0x001F << 8;
    QTest::newRow("stop bits 1.5") << frame("01 06 00 22 00 01") << 0x0022 << 1;
    QTest::newRow("parity even") << frame("01 06 00 23 00 02") << 0x0023 << 2;
    // Station 0 is accepted like the module's own address, and the write is stored and answered.
    QTest::newRow("to station 0") << frame("00 06 06 05 00 07") << 0x0605 << 7;
}

void TestSimCore::singleWriteIsEchoedAndStored()
{
    QFETCH(QByteArray, request);
    QFETCH(int, address);
    QFETCH(int, value);
    QVERIFY(startModule());
    // Guards the row itself: a value equal to the factory one would let the test pass without any
    // write taking place.
    QVERIFY(m_sim->reg(static_cast<std::uint16_t>(address)) != value);

    QByteArray echo = request;
    echo[0] = '\x01'; // the module answers with its own address
    // left(6) drops the old CRC, which no longer fits once the address byte has been replaced, and
    // withCrc() computes a new one. For the row to station 0 that turns 00 06 ... into 01 06 ....
    QCOMPARE(show(exchange(request)), show(withCrc(echo.left(6))));
    QCOMPARE(int(m_sim->reg(static_cast<std::uint16_t>(address))), value);

    // Reads the register back over the line. Bytes 2 and 3 of the write are the register address
    // and bytes 4 and 5 the value, so both the second request and its expected reply come from the
    // first request.
    QByteArray read = QByteArray::fromHex("0103");
    read.append(request.mid(2, 2));
    read.append(QByteArray::fromHex("0001"));
    QByteArray readBack = QByteArray::fromHex("010302");
    readBack.append(request.mid(4, 2));
    QCOMPARE(show(exchange(withCrc(read))), show(withCrc(readBack)));
}

void TestSimCore::blockWriteGetsTheStandardReply_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("value");

    QTest::newRow("K, all channels, 1234") << int(reg::kKBase) << 1234;
    QTest::newRow("B, all channels, 65535") << int(reg::kBBase) << 65535;
    QTest::newRow("type, all channels, NTC") << int(reg::kSensorTypeBase) << 0x1F;
    QTest::newRow("enable, all channels, off") << int(reg::kEnableBase) << 0;
}

void TestSimCore::blockWriteGetsTheStandardReply()
{
    QFETCH(int, base);
    QFETCH(int, value);
    QVERIFY(startModule());

    const QByteArray request =
        allChannels(1, static_cast<std::uint16_t>(base), static_cast<std::uint16_t>(value));
    // Station, function, two bytes of address, two of count and one byte count make 7; with 16
    // data bytes that is 23, and the CRC adds 2.
    QCOMPARE(request.size(), 23 + 2);
    // The reply to function 16 repeats station, function, start address and count, the first six
    // bytes, and leaves the data out.
    QCOMPARE(show(exchange(request)), show(withCrc(request.left(6))));
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        QCOMPARE(int(m_sim->reg(static_cast<std::uint16_t>(base + ch))), value);
}

// An exception reply carries the function with its top bit set, then the code: 0x2B becomes 0xAB.
// Code 01 refuses the function, 02 the register address and 03 the value or the count.
void TestSimCore::exceptionReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("untouched"); // a register the request must leave alone, or -1

    QTest::newRow("function 01") << frame("01 01 00 00 00 08") << frame("01 81 01") << -1;
    QTest::newRow("function 04") << frame("01 04 00 28 00 01") << frame("01 84 01") << -1;
    QTest::newRow("function 2B") << frame("01 2B 0E 01 00") << frame("01 AB 01") << -1;
    QTest::newRow("read of an unknown register")
        << frame("01 03 00 24 00 01") << frame("01 83 02") << -1;
    // 0008 exists and 0009 does not, so one unknown register refuses the entire read.
    QTest::newRow("read across a gap") << frame("01 03 00 08 00 02") << frame("01 83 02") << -1;
    // 0x7E is 126, one more than the 125 registers a Modbus read may ask for. The span also covers
    // unknown registers such as 0024, yet the answer is 03 and not 02, so the count is judged
    // before the addresses.
    QTest::newRow("read of 126") << frame("01 03 00 00 00 7E") << frame("01 83 03") << -1;
    QTest::newRow("read of none") << frame("01 03 00 28 00 00") << frame("01 83 03") << -1;
    QTest::newRow("write to a temperature")
        << frame("01 06 00 28 00 64") << frame("01 86 02") << int(reg::kTemperatureBase);
    QTest::newRow("write to a resistance")
        << frame("01 06 06 68 00 64") << frame("01 86 02") << int(reg::kResistanceBase);
    QTest::newRow("write to the ID")
        << frame("01 06 00 21 00 01") << frame("01 86 02") << int(reg::kId);
    QTest::newRow("write to the digital inputs")
        << frame("01 06 00 08 00 0F") << frame("01 86 02") << int(reg::kDigitalInputs);
    QTest::newRow("write to an unknown register")
        << frame("01 06 00 24 00 01") << frame("01 86 02") << -1;
    // The four values go to 0022..0025 and the last is the valid restart key. Because 0024 is
    // unknown the block is refused with 02, the stop bits stay as they were and no restart
    // follows.
    QTest::newRow("block write over the stop bits and the restart")
        << frame("01 10 00 22 00 04 08 00 02 00 02 00 00 55 AA") << frame("01 90 02")
        << int(reg::kStopBitsCode);
    // 0x10 is a valid type for CH1 and 2 is not one for CH2. CH1 must keep its old type, so a
    // block is stored in full or not at all.
    QTest::newRow("block write with one value refused")
        << frame("01 10 00 DC 00 02 04 00 10 00 02") << frame("01 90 03")
        << int(reg::kSensorTypeBase);
    QTest::newRow("restart with a wrong key")
        << frame("01 06 00 25 12 34") << frame("01 86 03") << -1;
    // 55 AA is the key of the restart register 0025; the reset register 0109 takes A5 5A and
    // refuses this one.
    QTest::newRow("reset with a wrong key")
        << frame("01 06 01 09 55 AA") << frame("01 86 03") << int(reg::kBaudCode);
    QTest::newRow("unknown sensor type")
        << frame("01 06 00 DC 00 02") << frame("01 86 03") << int(reg::kSensorTypeBase);
    QTest::newRow("baud code that names no rate")
        << frame("01 06 00 1F 00 01") << frame("01 86 03") << int(reg::kBaudCode);
    QTest::newRow("station address 0")
        << frame("01 06 00 1E 00 00") << frame("01 86 03") << int(reg::kStationAddress);
    QTest::newRow("enable 2") << frame("01 06 02 58 00 02") << frame("01 86 03")
                              << int(reg::kEnableBase);
}

void TestSimCore::exceptionReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QFETCH(int, untouched);
    QVERIFY(startModule());
    const std::uint16_t before =
        untouched < 0 ? 0 : m_sim->reg(static_cast<std::uint16_t>(untouched));

    QCOMPARE(show(exchange(request)), show(expected));
    if (untouched >= 0)
        QCOMPARE(m_sim->reg(static_cast<std::uint16_t>(untouched)), before);
    QCOMPARE(m_sim->activeBaud(), 9600); // nothing restarted either
}

// The column disposition is what the module should make of the request. An empty reply stands for
// silence.
void TestSimCore::stationsAndDamagedFrames_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<Disposition>("disposition");
    QTest::addColumn<QByteArray>("reply");

    QByteArray badCrc = frame("01 03 00 1E 00 01");
    // Flips one bit of the last byte, so the frame keeps its length and content and only the CRC
    // is wrong.
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x01);

    QTest::newRow("own address") << frame("01 03 00 1E 00 01") << Disposition::Answered
                                 << frame("01 03 02 00 01");
    // The reply carries the module's own address 01 and not the 00 that was asked.
    QTest::newRow("station 0") << frame("00 03 00 1E 00 01") << Disposition::Answered
                               << frame("01 03 02 00 01");
    QTest::newRow("another station")
        << frame("02 03 00 1E 00 01") << Disposition::OtherStation << QByteArray();
    QTest::newRow("bad CRC") << badCrc << Disposition::BadCrc << QByteArray();
    // Too short to hold a request and a CRC; the module files it under BadCrc as well.
    QTest::newRow("three bytes") << hex("01 03 00") << Disposition::BadCrc << QByteArray();
}

void TestSimCore::stationsAndDamagedFrames()
{
    QFETCH(QByteArray, request);
    QFETCH(Disposition, disposition);
    QFETCH(QByteArray, reply);
    QVERIFY(startModule());

    // Rows with a reply finish here. receivedFrames() has to hold the request exactly as sent, CRC
    // included.
    if (!reply.isEmpty()) {
        QCOMPARE(show(exchange(request)), show(reply));
        QCOMPARE(m_sim->receivedFrames(), QList<QByteArray>{request});
        return;
    }
    // Silence is checked from both ends: nothing is queued or sent now, and the exchange at the
    // end would show a late reply in front of its own.
    QCOMPARE(unanswered(request), std::optional(disposition));
    QCOMPARE(m_sim->pendingReplies(), 0);
    QVERIFY(m_sim->sentFrames().isEmpty());
    QVERIFY(m_sim->receivedFrames().isEmpty());
    // The next request gets its own reply and nothing before it.
    QCOMPARE(show(exchange(frame("01 03 00 22 00 01"))), show(frame("01 03 02 00 00")));
}

// Asks station 0 for registers 0000..0004, so a tool can find a module whose address it does not
// know: the reply names it in byte 0. Here five registers read as zero, which gives 0x0A = 10 data
// bytes.
void TestSimCore::answersTheDetectionProbe()
{
    QVERIFY(startModule());
    const QByteArray probe = frame("00 03 00 00 00 05");
    // Pins the probe as literal bytes, so the CRC helper used throughout these tests is itself
    // held to a known result, low byte first.
    QCOMPARE(show(probe), QStringLiteral("00 03 00 00 00 05 84 18"));
    QCOMPARE(show(exchange(probe)), show(frame("01 03 0A 00 00 00 00 00 00 00 00 00 00")));
}

void TestSimCore::silentAtAForeignLine_data()
{
    QTest::addColumn<int>("moduleBaud");
    QTest::addColumn<int>("moduleStopBits");
    QTest::addColumn<int>("clientBaud");
    QTest::addColumn<bool>("clientTwoStops");

    QTest::newRow("19200 to a 9600 module") << 9600 << 1 << 19200 << false;
    QTest::newRow("4800 to a 9600 module") << 9600 << 1 << 4800 << false;
    QTest::newRow("2 stop bits to a 1 stop bit module") << 9600 << 1 << 9600 << true;
    QTest::newRow("1 stop bit to a 2 stop bits module") << 9600 << 2 << 9600 << false;
    QTest::newRow("57600 to a 115200 module") << 115200 << 1 << 57600 << false;
    // 43000 and 38400 lie close together, so the pair is tried both ways round to show that
    // neither rate passes for the other.
    QTest::newRow("38400 to a 43000 module") << 43000 << 1 << 38400 << false;
    QTest::newRow("43000 to a 38400 module") << 38400 << 1 << 43000 << false;
}

// The module compares the line settings of the far end with its own active ones. A mismatch in
// either the rate or the stop bits leaves the request unanswered, but it is still recorded as
// ForeignLine.
void TestSimCore::silentAtAForeignLine()
{
    QFETCH(int, moduleBaud);
    QFETCH(int, moduleStopBits);
    QFETCH(int, clientBaud);
    QFETCH(bool, clientTwoStops);
    ModuleSimulator::Options options = stillOptions();
    options.baud = moduleBaud;
    options.stopBits = moduleStopBits;
    const LineSettings client{clientBaud, clientTwoStops};
    QVERIFY(startModule(options, client));

    const QByteArray request = frame("01 03 00 1E 00 01");
    QCOMPARE(unanswered(request), std::optional(Disposition::ForeignLine));
    QCOMPARE(m_sim->rawFrames().first().line, client); // what the far end had set
    QCOMPARE(m_sim->pendingReplies(), 0);
    QVERIFY(m_sim->sentFrames().isEmpty());

    // At the module's own settings the same request is answered, and only it.
    QVERIFY(m_client.configure({moduleBaud, moduleStopBits == 2}));
    // exchange() hands over everything that has arrived, so a delayed reply to the first request
    // would appear twice here.
    QCOMPARE(show(exchange(request)), show(frame("01 03 02 00 01")));
}

void TestSimCore::pacesRepliesAtItsRate_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("twoStops");
    QTest::addColumn<int>("count");

    QTest::newRow("1200, 8 registers") << 1200 << false << 8;
    QTest::newRow("2400 with 2 stop bits, 8 registers") << 2400 << true << 8;
    QTest::newRow("4800, 1 register") << 4800 << false << 1;
    QTest::newRow("19200, 1 register") << 19200 << false << 1;
}

// The time from sending the request to holding the full reply must not be shorter than both frames
// take on a real line. For 8 registers that is 8 + 21 = 29 characters; at ten bits each and 1200
// baud, 290 bits need about 242 ms.
void TestSimCore::pacesRepliesAtItsRate()
{
    QFETCH(int, baud);
    QFETCH(bool, twoStops);
    QFETCH(int, count);
    ModuleSimulator::Options options = stillOptions();
    options.baud = baud;
    options.stopBits = twoStops ? 2 : 1;
    QVERIFY(startModule(options, {baud, twoStops}));

    QByteArray request = QByteArray::fromHex("0103");
    request.append(static_cast<char>(reg::kTemperatureBase >> 8));
    request.append(static_cast<char>(reg::kTemperatureBase & 0xFF));
    request.append('\x00');
    request.append(static_cast<char>(count));
    request = withCrc(request);
    // Five bytes surround the data: station, function, byte count and two for the CRC.
    const int replySize = 5 + 2 * count;

    QElapsedTimer clock;
    clock.start();
    const QByteArray reply = exchange(request);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(reply.size(), replySize);

    const auto lineTime = std::chrono::ceil<std::chrono::milliseconds>(
        sim::lineTime(request.size() + replySize, baud, twoStops ? 2 : 0));
    QVERIFY2(
        elapsed >= lineTime.count(),
        qPrintable(QStringLiteral("%1 ms, line time %2 ms").arg(elapsed).arg(lineTime.count())));
    // The generous upper bound catches a reply that hangs without failing on a busy machine.
    QVERIFY2(elapsed < lineTime.count() + 5000, qPrintable(QString::number(elapsed)));
}

// Address, rate, stop bits and parity exist twice in the module: as registers, changed at once by
// a write, and as active settings, taken over from the registers at a restart. The test writes 7,
// code 6 (19200), code 1 (1.5 stop bits) and code 2 (even) and looks at both sides before and
// after the key 55 AA goes to 0025.
void TestSimCore::restartAppliesWrittenLineSettings()
{
    QVERIFY(startModule());
    QCOMPARE(show(exchange(frame("01 06 00 1E 00 07"))), show(frame("01 06 00 1E 00 07")));
    QCOMPARE(show(exchange(frame("01 06 00 1F 00 06"))), show(frame("01 06 00 1F 00 06")));
    QCOMPARE(show(exchange(frame("01 06 00 22 00 01"))), show(frame("01 06 00 22 00 01")));
    QCOMPARE(show(exchange(frame("01 06 00 23 00 02"))), show(frame("01 06 00 23 00 02")));

    // Written, not yet in force: still station 1 at 9600 with 1 stop bit.
    QCOMPARE(show(exchange(frame("01 03 00 1E 00 01"))), show(frame("01 03 02 00 07")));
    QCOMPARE(m_sim->activeAddress(), 1);
    QCOMPARE(m_sim->activeBaud(), 9600);

    // The echo of the restart leaves at the old settings.
    QCOMPARE(show(exchange(frame("01 06 00 25 55 AA"))), show(frame("01 06 00 25 55 AA")));
    QCOMPARE(m_sim->activeAddress(), 7);
    QCOMPARE(m_sim->activeBaud(), 19200);
    QCOMPARE(m_sim->activeStopBitsCode(), 1);
    QCOMPARE(m_sim->activeParityCode(), 2);

    // The client still has 9600 with 1 stop bit, so even the right new address gets no answer.
    QCOMPARE(unanswered(frame("07 03 00 1F 00 01")), std::optional(Disposition::ForeignLine));
    // 1.5 stop bits reach the module from a port set to 2.
    QVERIFY(m_client.configure({19200, true}));
    // With the line matching again the request is judged by its address, and 01 is no longer this
    // module's.
    QCOMPARE(unanswered(frame("01 03 00 1F 00 01")), std::optional(Disposition::OtherStation));
    QCOMPARE(show(exchange(frame("07 03 00 1F 00 01"))), show(frame("07 03 02 00 06")));
}

// --restart-ms: between the restart and its power-up the module answers nothing, then it
// answers at its written settings.
void TestSimCore::restartTakesItsTime()
{
    ModuleSimulator::Options options = stillOptions();
    options.restartTime = 400ms;
    QVERIFY(startModule(options));
    QCOMPARE(show(exchange(frame("01 06 00 1E 00 07"))), show(frame("01 06 00 1E 00 07")));
    QCOMPARE(show(exchange(frame("01 06 00 25 55 AA"))), show(frame("01 06 00 25 55 AA")));
    QVERIFY(m_sim->restarting());
    // Has to be sent within the 400 ms. The request still uses address 1, which was valid until
    // the restart, and is recorded as Muted instead of answered.
    QCOMPARE(unanswered(frame("01 03 00 21 00 01")), std::optional(Disposition::Muted));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->restarting(), kWaitMs);
    QCOMPARE(m_sim->activeAddress(), 7);
    // Only the address was written, so the client's line still fits after the power-up.
    QCOMPARE(show(exchange(frame("07 03 00 1E 00 01"))), show(frame("07 03 02 00 07")));
}

void TestSimCore::noiseScattersTheReadings_data()
{
    QTest::addColumn<double>("noise"); // degrees
    QTest::newRow("none") << 0.0;
    QTest::newRow("1 degree") << 1.0;
    QTest::newRow("3 degrees") << 3.0;
}

// --noise: each read sees the reading scattered within a band that wide around its value.
void TestSimCore::noiseScattersTheReadings()
{
    // The band is centred on the still value. With 1 degree of noise a reading may lie qRound(1.0
    // * 5) = 5 tenths to either side; with 3 degrees, 15 tenths.
    QFETCH(double, noise);
    ModuleSimulator::Options options = stillOptions();
    options.noise = noise;
    QVERIFY(startModule(options));
    // A second module, never started, gives the reading without noise. This works because equal
    // options lead to equal still readings.
    const int still = ModuleSimulator(stillOptions()).reg(reg::kTemperatureBase);
    int low = still;
    int high = still;
    for (int i = 0; i < 20; ++i) {
        const QByteArray reply = exchange(frame("01 03 00 28 00 01"));
        QCOMPARE(reply.size(), 7);
        const int tenths =
            asSigned(static_cast<std::uint16_t>((static_cast<std::uint8_t>(reply.at(3)) << 8) |
                                                static_cast<std::uint8_t>(reply.at(4))));
        low = std::min(low, tenths);
        high = std::max(high, tenths);
    }
    QVERIFY2(low >= still - qRound(noise * 5) && high <= still + qRound(noise * 5),
             qPrintable(QStringLiteral("%1..%2 around %3").arg(low).arg(high).arg(still)));
    // The scatter has to be visible too: over 20 reads the distance from lowest to highest must
    // reach half the band, 5 tenths for 1 degree. Without noise all reads are equal.
    if (noise == 0.0)
        QCOMPARE(high - low, 0);
    else
        QVERIFY2(high - low >= qRound(noise * 10) / 2, qPrintable(QString::number(high - low)));
}

void TestSimCore::resetOnlyWithinTwoSecondsOfPowerUp_data()
{
    QTest::addColumn<bool>("afterRestart");
    QTest::addColumn<int>("sincePowerUpMs");
    QTest::addColumn<bool>("resets");

    QTest::newRow("at power-up") << false << 0 << true;
    QTest::newRow("1999 ms after power-up") << false << 1999 << true;
    // The limit belongs to the window: 2000 ms still resets, 2001 ms no longer does.
    QTest::newRow("2000 ms after power-up") << false << 2000 << true;
    QTest::newRow("2001 ms after power-up") << false << 2001 << false;
    QTest::newRow("a minute after power-up") << false << 60000 << false;
    QTest::newRow("1500 ms after a restart") << true << 1500 << true;
    QTest::newRow("2500 ms after a restart") << true << 2500 << false;
}

// Runs on a clock of its own, so the one millisecond between accepted and refused does not depend
// on how long the exchanges really take. The module starts away from the factory settings, at
// address 5 and 19200 with 2 stop bits, so that a reset has something to undo.
void TestSimCore::resetOnlyWithinTwoSecondsOfPowerUp()
{
    QFETCH(bool, afterRestart);
    QFETCH(int, sincePowerUpMs);
    QFETCH(bool, resets);
    ModuleSimulator::Options options = stillOptions();
    options.address = 5;
    options.baud = 19200;
    options.stopBits = 2;
    QVERIFY(startModule(options, {19200, true}));
    m_now = 100s;
    m_sim->setClock([this] { return m_now; });
    // Powers up again after the clock is installed, because the window has to be counted from a
    // time of that clock.
    m_sim->powerUp();

    // Parity is changed as well, so that all four line settings differ from the factory values
    // before the reset.
    QCOMPARE(show(exchange(frame("05 06 00 23 00 01"))), show(frame("05 06 00 23 00 01")));
    if (afterRestart) {
        // A minute closes the window of the first power-up. A reset accepted after this can only
        // belong to the window that the restart opens.
        m_now += 60s;
        QCOMPARE(show(exchange(frame("05 06 00 25 55 AA"))), show(frame("05 06 00 25 55 AA")));
    }
    m_now += std::chrono::milliseconds(sincePowerUpMs);
    const QByteArray reset = frame("05 06 01 09 A5 5A");

    if (!resets) {
        // Late resets are refused with code 02, as for an unknown register, although the key is
        // right; the four registers keep 5, 6, 2 and 1.
        QCOMPARE(show(exchange(reset)), show(frame("05 86 02")));
        QCOMPARE(m_sim->reg(reg::kStationAddress), 5);
        QCOMPARE(m_sim->reg(reg::kBaudCode), 6);
        QCOMPARE(m_sim->reg(reg::kStopBitsCode), 2);
        QCOMPARE(m_sim->reg(reg::kParityCode), 1);
        QCOMPARE(show(exchange(frame("05 03 00 1E 00 01"))), show(frame("05 03 02 00 05")));
        return;
    }
    QCOMPARE(show(exchange(reset)), show(reset)); // the echo, at the old settings
    // Unlike written line settings, the reset is in force right after its echo, with no separate
    // restart.
    QCOMPARE(m_sim->activeAddress(), 1);
    QCOMPARE(m_sim->activeBaud(), 9600);
    QCOMPARE(m_sim->activeStopBitsCode(), 0);
    QCOMPARE(m_sim->activeParityCode(), 0);
    // The client is still at 19200 with 2 stop bits, which the module has just left.
    QCOMPARE(unanswered(frame("05 03 00 1E 00 01")), std::optional(Disposition::ForeignLine));
    QVERIFY(m_client.configure({9600, false}));
    // Address 1 and baud code 5 in one read, then stop bits and parity, both 0: the registers went
    // back together with the active settings.
    QCOMPARE(show(exchange(frame("01 03 00 1E 00 02"))), show(frame("01 03 04 00 01 00 05")));
    QCOMPARE(show(exchange(frame("01 03 00 22 00 02"))), show(frame("01 03 04 00 00 00 00")));
}

// Writes reach the registers by three ways, a single write, a block write and setReg(), and all of
// them have to survive the end of the module. Measured registers must not, since they are produced
// anew in each run.
void TestSimCore::stateFileKeepsRegistersAcrossRuns()
{
    ModuleSimulator::Options options = stillOptions();
    options.statePath = m_dir->filePath(QStringLiteral("module.json"));
    QVERIFY(startModule(options));
    QVERIFY(!exchange(frame("01 06 06 06 10 E1")).isEmpty()); // K CH3 4321
    QVERIFY(!exchange(allChannels(1, reg::kSensorTypeBase, 0x1F)).isEmpty());
    QVERIFY(!exchange(frame("01 06 00 1E 00 09")).isEmpty());
    QVERIFY(m_sim->setReg(reg::kId, 777));
    const std::uint16_t temperature = m_sim->reg(reg::kTemperatureBase);
    // 999 would show up after the second start if the temperature were kept in the file.
    QVERIFY(m_sim->setReg(reg::kTemperatureBase, 999)); // measured: not kept
    // The file is read only after the module is destroyed, so nothing is still to be written to
    // it.
    m_client.close();
    m_sim.reset();

    QFile file(options.statePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject registers = QJsonDocument::fromJson(file.readAll())
                                      .object()
                                      .value(QStringLiteral("registers"))
                                      .toObject();
    // Keys are register addresses as four hex digits and values are plain numbers: 0x10E1 from the
    // write is 4321 here.
    QCOMPARE(registers.value(QStringLiteral("0606")).toInt(), 4321);
    // 0028 is a temperature, 0668 a resistance and 0020 the module temperature.
    QVERIFY(!registers.contains(QStringLiteral("0028")));
    QVERIFY(!registers.contains(QStringLiteral("0668")));
    QVERIFY(!registers.contains(QStringLiteral("0020")));

    QVERIFY(startModule(options));
    QCOMPARE(m_sim->reg(0x0606), 4321);
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        QCOMPARE(m_sim->reg(static_cast<std::uint16_t>(reg::kSensorTypeBase + ch)), 0x1F);
    QCOMPARE(m_sim->reg(reg::kId), 777);
    // The still temperature from before the 999 is back, because the same options produce it
    // again.
    QCOMPARE(m_sim->reg(reg::kTemperatureBase), temperature);
    // The kept address is the one the module powers up with.
    QCOMPARE(m_sim->activeAddress(), 9);
    QCOMPARE(show(exchange(frame("09 03 06 06 00 01"))), show(frame("09 03 02 10 E1")));
}

void TestSimCore::brokenStateFileStartsFromFactory_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("not JSON") << QByteArray("{\"registers\": ");
    QTest::newRow("no registers object") << QByteArray("{\"regs\": {}}");
    // 0028 is a measured register, so its presence is enough to refuse the file.
    QTest::newRow("a measured register") << QByteArray("{\"registers\": {\"0028\": 5}}");
    // Baud code 0 is refused, and the good value 42 for 0606 must not be taken either: the test
    // expects the factory value there.
    QTest::newRow("a refused value, beside a good one")
        << QByteArray("{\"registers\": {\"0606\": 42, \"001F\": 0}}");
    // 70000 is above 65535 and does not fit a register.
    QTest::newRow("not a 16-bit value") << QByteArray("{\"registers\": {\"0606\": 70000}}");
}

// A file that does not load is told and never written: it may be someone else's.
void TestSimCore::brokenStateFileStartsFromFactory()
{
    QFETCH(QByteArray, content);
    ModuleSimulator::Options options = stillOptions();
    options.statePath = m_dir->filePath(QStringLiteral("module.json"));
    QFile file(options.statePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // A state file that fails to load does not stop the start. The module runs on factory values
    // and reports the trouble through stateError(), apart from errorString().
    QVERIFY(startModule(options));
    QVERIFY(m_sim->stateError().contains(options.statePath));
    QVERIFY(m_sim->stateError().contains(QStringLiteral("does not load")));
    // A fresh module without a state file supplies the factory value to compare with.
    QCOMPARE(m_sim->reg(0x0606), ModuleSimulator(stillOptions()).reg(0x0606));
    QCOMPARE(m_sim->reg(reg::kBaudCode), reg::kModuleBaud9600Code);
    QCOMPARE(show(exchange(frame("01 03 00 1E 00 01"))), show(frame("01 03 02 00 01")));
    // A stored register written on the line leaves the file as it was.
    QCOMPARE(show(exchange(frame("01 06 06 06 00 2A"))), show(frame("01 06 06 06 00 2A")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestSimCore::liveValuesArePlausible()
{
    QVERIFY(startModule());
    // Reads the registers directly and not over the line, so taking a set of values costs no line
    // time.
    auto temperatures = [this] {
        QList<int> t;
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            t << asSigned(m_sim->reg(static_cast<std::uint16_t>(reg::kTemperatureBase + ch)));
        return t;
    };
    const QList<int> first = temperatures();
    bool moved = false;
    // The first pass compares the starting values with themselves, so moved can become true only
    // from the second pass on, after advanceMeasurements().
    for (int step = 0; step < 8; ++step) {
        const QList<int> t = temperatures();
        for (int ch = 0; ch < reg::kChannelCount; ++ch) {
            const std::uint16_t type =
                m_sim->reg(static_cast<std::uint16_t>(reg::kSensorTypeBase + ch));
            const std::uint16_t resistance =
                m_sim->reg(static_cast<std::uint16_t>(reg::kResistanceBase + ch));
            if (ch == reg::kChannelCount - 1) { // the open sensor
                QCOMPARE(t[ch], int(reg::kTemperatureFault));
                continue;
            }
            // Tenths of a degree: the reading has to lie between -50.0 and 150.0.
            QVERIFY2(t[ch] > -500 && t[ch] < 1500, qPrintable(QString::number(t[ch])));
            if (type <= 1) { // platinum: R = R0 (1 + 0.00385 T), kept in tenths of an ohm
                // Type 0 has 100 ohm at zero degrees and type 1 has 1000 ohm. At 23.5 degrees type
                // 0 gives 1000 * (1 + 0.00385 * 23.5) = 1090.5 tenths, and one percent allows
                // about 10.9 to either side.
                const double r0 = type == 1 ? 10000.0 : 1000.0;
                const double expected = r0 * (1.0 + 0.00385 * t[ch] / 10.0);
                QVERIFY2(
                    std::abs(resistance - expected) < expected * 0.01,
                    qPrintable(
                        QStringLiteral("CH%1: %2 at %3").arg(ch + 1).arg(resistance).arg(t[ch])));
            }
        }
        const int module = asSigned(m_sim->reg(reg::kModuleTemperature));
        QVERIFY2(module > 0 && module < 700, qPrintable(QString::number(module)));
        moved = moved || t != first;
        m_sim->advanceMeasurements();
    }
    QVERIFY(moved);

    // On the line, the open channel reads -2048, high byte first.
    QCOMPARE(show(exchange(frame("01 03 00 2F 00 01"))), show(frame("01 03 02 F8 00")));

    // Left to itself, the module moves its readings on its own.
    m_client.close();
    // These options do not come from stillOptions(), so the module's own timer moves the readings
    // here.
    ModuleSimulator::Options live;
    live.measurementInterval = 20ms;
    QVERIFY(startModule(live));
    const std::uint16_t module = m_sim->reg(reg::kModuleTemperature);
    const QList<int> start = temperatures();
    // A single step may leave a value unchanged, so a change in any channel or in the module
    // temperature is enough.
    QTRY_VERIFY_WITH_TIMEOUT(
        temperatures() != start || m_sim->reg(reg::kModuleTemperature) != module, kWaitMs);
}

// 0x01F4 stands twice in the request, once as the address of CH1's offset register and once as the
// value 500. 500 hundredths are 5.00 degrees, so the reading in tenths rises by 50, while CH2 must
// stay where a fresh module has it.
void TestSimCore::offsetShiftsTheReading()
{
    QVERIFY(startModule());
    const int before = asSigned(m_sim->reg(reg::kTemperatureBase));
    // +5.00 degrees, in hundredths.
    QCOMPARE(show(exchange(frame("01 06 01 F4 01 F4"))), show(frame("01 06 01 F4 01 F4")));
    QCOMPARE(asSigned(m_sim->reg(reg::kTemperatureBase)), before + 50);
    QCOMPARE(asSigned(m_sim->reg(reg::kTemperatureBase + 1)),
             ModuleSimulator(stillOptions()).reg(reg::kTemperatureBase + 1));
}

// openChannel counts from 1 and openIndex from 0, so channel 3 is index 2. Both 0 and no value at
// all leave every channel connected when a seed is set.
void TestSimCore::driftingReadings_data()
{
    QTest::addColumn<std::optional<int>>("openChannel");
    QTest::addColumn<int>("openIndex"); // -1: none
    QTest::newRow("none open by default") << std::optional<int>() << -1;
    QTest::newRow("--open-channel 3") << std::optional<int>(3) << 2;
    QTest::newRow("--open-channel 0") << std::optional<int>(0) << -1;
}

// Three modules are stepped side by side without being started: two share seed 7 and have to agree
// in each temperature at each step, the third has seed 8 and has to part from them.
void TestSimCore::driftingReadings()
{
    QFETCH(std::optional<int>, openChannel);
    QFETCH(int, openIndex);
    auto options = [&](std::uint32_t seed) {
        ModuleSimulator::Options o = stillOptions();
        o.seed = seed;
        o.openChannel = openChannel;
        return o;
    };
    ModuleSimulator a(options(7));
    ModuleSimulator twin(options(7));
    ModuleSimulator other(options(8));
    constexpr int kSteps = 3600;
    std::array<int, reg::kChannelCount> low{}, high{}, previous{};
    // The extremes start at the opposite ends of the range, so the first reading replaces both.
    low.fill(INT16_MAX);
    high.fill(INT16_MIN);
    int differs = 0;
    for (int step = 0; step < kSteps; ++step) {
        for (int ch = 0; ch < reg::kChannelCount; ++ch) {
            const auto address = static_cast<std::uint16_t>(reg::kTemperatureBase + ch);
            const int t = asSigned(a.reg(address));
            QCOMPARE(asSigned(twin.reg(address)), t);
            // Adds 1 for each channel and step where the other seed reads differently. Out of 3600
            // * 8 = 28800 comparisons more than 3600 must differ, so chance matches are allowed.
            differs += asSigned(other.reg(address)) != t;
            const auto resistance = a.reg(static_cast<std::uint16_t>(reg::kResistanceBase + ch));
            // An open channel shows the fault temperature and the full-scale resistance 0xFFFF at
            // each step. It skips the limits below, and its low and high are never set.
            if (ch == openIndex) {
                QCOMPARE(t, int(reg::kTemperatureFault));
                QCOMPARE(resistance, std::uint16_t(0xFFFF));
                continue;
            }
            QVERIFY2(t != reg::kTemperatureFault && t > -500 && t < 1500,
                     qPrintable(QStringLiteral("CH%1 step %2: %3").arg(ch + 1).arg(step).arg(t)));
            QVERIFY(resistance != 0xFFFF);
            // Slow: from one step to the next a reading moves by its noise, not by jumps.
            QVERIFY2(step == 0 || std::abs(t - previous[ch]) <= 15,
                     qPrintable(QStringLiteral("CH%1 step %2: %3 after %4")
                                    .arg(ch + 1)
                                    .arg(step)
                                    .arg(t)
                                    .arg(previous[ch])));
            previous[ch] = t;
            low[ch] = std::min(low[ch], t);
            high[ch] = std::max(high[ch], t);
        }
        a.advanceMeasurements();
        twin.advanceMeasurements();
        other.advanceMeasurements();
    }
    QVERIFY2(differs > kSteps, "another seed gives other readings");
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        if (ch == openIndex)
            continue;
        // An hour of steps wanders by more than a degree and stays within a few.
        QVERIFY2(high[ch] - low[ch] > 10 && high[ch] - low[ch] < 150,
                 qPrintable(QStringLiteral("CH%1: %2..%3").arg(ch + 1).arg(low[ch]).arg(high[ch])));
    }
}

// The strings select a branch in the test function; a row whose name matches none of them ends up
// in the last branch, the raw bytes.
void TestSimCore::faultInjection_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("muted") << QStringLiteral("muted");
    QTest::newRow("reply from station 9") << QStringLiteral("address");
    QTest::newRow("corrupt reply CRC") << QStringLiteral("crc");
    QTest::newRow("600 ms late") << QStringLiteral("delay");
    QTest::newRow("raw bytes") << QStringLiteral("raw");
}

void TestSimCore::faultInjection()
{
    QFETCH(QString, fault);
    QVERIFY(startModule());
    const QByteArray request = frame("01 03 00 1E 00 01");
    const QByteArray normal = frame("01 03 02 00 01");

    if (fault == QLatin1String("muted")) {
        m_sim->setMuted(true);
        QCOMPARE(unanswered(request), std::optional(Disposition::Muted));
        // A muted module has still received the request: it is listed here, unlike a damaged frame
        // or one for another station.
        QCOMPARE(m_sim->receivedFrames(), QList<QByteArray>{request});
        QVERIFY(m_sim->sentFrames().isEmpty());
        m_sim->setMuted(false);
        QCOMPARE(show(exchange(request)), show(normal));
    } else if (fault == QLatin1String("address")) {
        m_sim->setReplyAddress(9);
        // The CRC is computed over the changed address, so the frame is valid and only its sender
        // is wrong.
        QCOMPARE(show(exchange(request)), show(frame("09 03 02 00 01")));
    } else if (fault == QLatin1String("crc")) {
        m_sim->setCorruptReplyCrc(true);
        const QByteArray reply = exchange(request);
        // Station, function, byte count and data are untouched and the length is right; the error
        // lies in the last two bytes alone.
        QCOMPARE(reply.left(5), normal.left(5));
        QCOMPARE(reply.size(), normal.size());
        QVERIFY(!codec::CheckCRC(reply, static_cast<int>(reply.size())));
    } else if (fault == QLatin1String("delay")) {
        m_sim->setExtraReplyDelay(600ms);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(show(exchange(request)), show(normal));
        QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
    } else {
        // The spy has to exist before the call, because the signal comes from within injectRaw():
        // its count is 1 with no event loop turn between. The bytes go out as given, with no CRC
        // added.
        QSignalSpy sent(m_sim.get(), &ModuleSimulator::frameSent);
        m_sim->injectRaw(hex("55 AA 01"));
        QCOMPARE(sent.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(show(m_client.pull()), QStringLiteral("55 AA 01"), kWaitMs);
    }
}

void TestSimCore::linkFollowsTheRun()
{
    const QString link = m_dir->filePath(QStringLiteral("COM3"));
    m_sim = std::make_unique<ModuleSimulator>(stillOptions());
    QVERIFY(m_sim->start(link));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFile::symLinkTarget(link), m_sim->slavePath());
    QVERIFY(m_client.open(link, {9600, false}));
    QCOMPARE(show(exchange(frame("01 03 00 1E 00 01"))), show(frame("01 03 02 00 01")));

    m_sim->stop();
    // exists() follows a link and also says no when only the target is gone, so isSymLink() is
    // needed to show that the link itself was removed.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QVERIFY(m_client.hungUp());
    m_client.close();

    // A stale link is replaced; anything else at the name is left alone.
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/pts"), link));
    // The same object starts again after stop(); the link now has to lead to the slave of the new
    // run.
    QVERIFY(m_sim->start(link));
    QCOMPARE(QFile::symLinkTarget(link), m_sim->slavePath());
    m_sim->stop();

    const QString plain = m_dir->filePath(QStringLiteral("COM4"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // An ordinary file at the link's name makes the start fail, leaves the module stopped and
    // keeps its content.
    QVERIFY(!m_sim->start(plain));
    QVERIFY2(m_sim->errorString().contains(QStringLiteral("not a symbolic link")),
             qPrintable(m_sim->errorString()));
    QVERIFY(!m_sim->isRunning());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

void TestSimCore::nothingReachesAClosedFarEnd()
{
    ModuleSimulator::Options options = stillOptions();
    // At this rate a reply of 21 characters takes about 175 ms at ten bits each, which leaves the
    // test time to close the port in between.
    options.baud = 1200; // a reply well behind its request
    QVERIFY(startModule(options, {1200, false}));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->farEndOpen(), kWaitMs);
    const QByteArray request = frame("01 03 00 28 00 08");
    const QByteArray marker = frame("01 03 00 1E 00 01");
    const QByteArray markerReply = frame("01 03 02 00 01");

    // The port closes before the reply leaves: the reply is lost.
    QSignalSpy sent(m_sim.get(), &ModuleSimulator::frameSent);
    QVERIFY(m_client.send(request));
    // Waits until the request is in, so that what follows concerns the reply and not a request
    // that never arrived.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->receivedFrames().size(), 1, kWaitMs);
    m_client.close();
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->farEndOpen(), kWaitMs);
    // frameSent is expected even though nobody holds the port: for the module the reply has left,
    // and only the line has lost it.
    QVERIFY(sent.wait(kWaitMs));
    QVERIFY(m_client.open(m_sim->slavePath(), {1200, false}));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->farEndOpen(), kWaitMs);
    // The marker is a different, shorter request. Any byte left of the reply with the temperatures
    // would stand in front of the marker's reply.
    QCOMPARE(show(exchange(marker)), show(markerReply));

    // The port closes with the reply unread: the next program to open it does not get it.
    QCOMPARE(exchange(request).size(), 5 + 16);
    // This time the reply is sent while the port is open, and the client closes without having
    // pulled it.
    QVERIFY(m_client.send(request));
    QVERIFY(sent.wait(kWaitMs));
    m_client.close();
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->farEndOpen(), kWaitMs);
    QVERIFY(m_client.open(m_sim->slavePath(), {1200, false}));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->farEndOpen(), kWaitMs);
    QCOMPARE(show(exchange(marker)), show(markerReply));
}

// The system reports two opens (or two closes) that follow each other unread as one; the
// module must still know whether anybody holds the port.
void TestSimCore::farEndCountsEveryProgramThatHoldsIt()
{
    // farEndOpen() changes only when the event loop runs, which is why each change of the port is
    // followed by a wait or an exchange.
    QVERIFY(startModule());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->farEndOpen(), kWaitMs);
    const QByteArray marker = frame("01 03 00 1E 00 01");
    const QByteArray markerReply = frame("01 03 02 00 01");
    const QString path = m_sim->slavePath();

    // Two opens at once, then one of them closes: the other is still answered.
    m_client.close();
    PtyClient second;
    // Both opens follow with no event loop turn between them, so the module may learn of them as a
    // single event.
    QVERIFY(m_client.open(path, {9600, false}));
    QVERIFY(second.open(path, {9600, false}));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->farEndOpen(), kWaitMs);
    second.close();
    QCOMPARE(show(exchange(marker)), show(markerReply));
    QVERIFY(m_sim->farEndOpen());

    // Two that were seen apart close at once: nobody holds the port.
    QVERIFY(second.open(path, {9600, false}));
    // The exchange turns the event loop between this open and the two closes below, so the module
    // can take note of the second holder first.
    QCOMPARE(show(exchange(marker)), show(markerReply));
    m_client.close();
    second.close();
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->farEndOpen(), kWaitMs);
    QVERIFY(m_client.open(path, {9600, false}));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->farEndOpen(), kWaitMs);
    QCOMPARE(show(exchange(marker)), show(markerReply));
}

void TestSimCore::severalStationsEachAnswerAsThemselves_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // The first station keeps the factory ID 23101 (5A 3D); each further one is one above.
    QTest::newRow("01 ID") << frame("01 03 00 21 00 01") << frame("01 03 02 5A 3D");
    QTest::newRow("64 ID") << frame("64 03 00 21 00 01") << frame("64 03 02 5A 3E");
    QTest::newRow("F7 ID") << frame("F7 03 00 21 00 01") << frame("F7 03 02 5A 3F");
    // Twelve data bytes for 001E..0023: address 0064, baud code 5, module temperature 0138, the
    // ID, then stop bits and parity. Address and ID are the station's own.
    QTest::newRow("64 module registers")
        << frame("64 03 00 1E 00 06") << frame("64 03 0C 00 64 00 05 01 38 5A 3E 00 00 00 00");
    QTest::newRow("F7 write echoed") << frame("F7 06 06 04 00 07") << frame("F7 06 06 04 00 07");
}

void TestSimCore::severalStationsEachAnswerAsThemselves()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    ModuleSimulator::Options options = stillOptions();
    options.addresses = {1, 100, 247};
    QVERIFY(startModule(options));
    QCOMPARE(show(exchange(request)), show(reply));
    // The first station's object records the replies of the others too, which is also why
    // exchange() can wait on m_sim for a reply from 64 or F7.
    QCOMPARE(m_sim->sentFrames().size(), 1); // one station answered, the others kept silent
}

// The object in m_sim is both the first station and the owner of the line; station() returns it
// for address 1, further objects for 100 and 247, and null for an address that none of them has.
void TestSimCore::severalStationsShareOneLine()
{
    ModuleSimulator::Options options = stillOptions();
    options.addresses = {1, 100, 247};
    QVERIFY(startModule(options));
    QCOMPARE(m_sim->stations().size(), 3);
    ModuleSimulator *first = m_sim->station(1);
    ModuleSimulator *middle = m_sim->station(100);
    ModuleSimulator *last = m_sim->station(247);
    QVERIFY(first == m_sim.get() && middle && last && middle != last);
    QVERIFY(!m_sim->station(2));

    // Each has its own registers: a write reaches only its station.
    QCOMPARE(show(exchange(frame("64 06 06 04 03 E9"))), show(frame("64 06 06 04 03 E9")));
    // 0x03E9 is 1001, one more than the 1000 the other two keep.
    QCOMPARE(middle->reg(reg::kKBase), std::uint16_t(1001));
    QCOMPARE(first->reg(reg::kKBase), std::uint16_t(1000));
    QCOMPARE(last->reg(reg::kKBase), std::uint16_t(1000));
    QCOMPARE(middle->receivedFrames().size(), 1);
    QVERIFY(first->receivedFrames().isEmpty());

    // A station nobody has: silence.
    QCOMPARE(unanswered(frame("32 03 00 21 00 01")), std::optional(Disposition::OtherStation));
    // 0x32 is station 50. Pending replies are counted for each station, so all three are added up.
    QCOMPARE(m_sim->pendingReplies() + middle->pendingReplies() + last->pendingReplies(), 0);

    // Station 0 reaches every module: all of them answer, one after the other, as on a bus
    // where several modules take the broadcast address for their own.
    m_client.take();
    QVERIFY(m_client.send(frame("00 03 00 21 00 01")));
    const QString all =
        show(frame("01 03 02 5A 3D") + frame("64 03 02 5A 3E") + frame("F7 03 02 5A 3F"));
    // exchange() would wait only for the length of the first reply, so the test polls the client
    // until all three are in, in the order of options.addresses.
    QTRY_COMPARE_WITH_TIMEOUT(show(m_client.pull()), all, kWaitMs);
    m_client.take();

    // A station set to answer with an exception does so from its own address.
    middle->setExceptionReply(sim::exception::IllegalDataAddress);
    // 0x83 is function 03 with the top bit set and 02 the code that was set. Station 1 goes on
    // answering normally, so the setting belongs to one station.
    QCOMPARE(show(exchange(frame("64 03 00 21 00 01"))), show(frame("64 83 02")));
    QCOMPARE(show(exchange(frame("01 03 00 21 00 01"))), show(frame("01 03 02 5A 3D")));
    middle->setExceptionReply(std::nullopt);
    QCOMPARE(show(exchange(frame("64 03 00 21 00 01"))), show(frame("64 03 02 5A 3E")));

    // A station moved to another rate listens there only; the others stay at theirs.
    QCOMPARE(show(exchange(frame("F7 06 00 1F 00 06"))), show(frame("F7 06 00 1F 00 06")));
    QCOMPARE(show(exchange(frame("F7 06 00 25 55 AA"))), show(frame("F7 06 00 25 55 AA")));
    QCOMPARE(last->activeBaud(), 19200);
    // The line's owner records the frame as one for another station, while station 247's own
    // record says why it kept silent: the client is still at 9600.
    QCOMPARE(unanswered(frame("F7 03 00 21 00 01")), std::optional(Disposition::OtherStation));
    QCOMPARE(last->rawFrames().constLast().disposition, Disposition::ForeignLine);
    QVERIFY(m_client.configure({19200, false}));
    // At 19200 the client now matches station 247, which answers from its old address and with its
    // old ID.
    QCOMPARE(show(exchange(frame("F7 03 00 21 00 01"))), show(frame("F7 03 02 5A 3F")));
}

// With singleReads a read of more than one register gets code 03, the one for a bad count,
// although the registers exist. Writing several by function 16 is not affected.
void TestSimCore::singleReadsRefusesBlockReads_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("eight temperatures") << frame("01 03 00 28 00 08") << frame("01 83 03");
    QTest::newRow("two registers") << frame("01 03 00 1E 00 02") << frame("01 83 03");
    QTest::newRow("one register is read") << frame("01 03 00 1E 00 01") << frame("01 03 02 00 01");
    QTest::newRow("block write still taken")
        << frame("01 10 06 04 00 02 04 00 0B 00 16") << frame("01 10 06 04 00 02");
}

void TestSimCore::singleReadsRefusesBlockReads()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    ModuleSimulator::Options options = stillOptions();
    options.singleReads = true;
    QVERIFY(startModule(options));
    QCOMPARE(show(exchange(request)), show(expected));
}

// An echoing adapter hands back every byte the master put on the line, at once, answered or not;
// the module's reply follows. What the module sent stays its own reply.
void TestSimCore::echoingAdapter_data()
{
    // The client's rate is a column because the echo comes from the adapter: at a foreign rate the
    // module stays silent, yet the request still returns.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // empty: the module stays silent
    QTest::addColumn<int>("clientBaud");
    QTest::newRow("03") << frame("01 03 00 1E 00 01") << frame("01 03 02 00 01") << 9600;
    // The reply to a single write equals the request, so the client sees the same eight bytes
    // twice.
    QTest::newRow("06") << frame("01 06 01 F4 00 64") << frame("01 06 01 F4 00 64") << 9600;
    QTest::newRow("16") << allChannels(1, reg::kKBase, 10000) << frame("01 10 06 04 00 08") << 9600;
    QTest::newRow("another station") << frame("02 03 00 1E 00 01") << QByteArray() << 9600;
    QTest::newRow("a foreign rate") << frame("01 03 00 1E 00 01") << QByteArray() << 19200;
}

void TestSimCore::echoingAdapter()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, clientBaud);
    ModuleSimulator::Options options = stillOptions();
    options.echo = true;
    QVERIFY(startModule(options, {clientBaud, false}));
    // Sends directly, because exchange() needs a reply from the module and would wait only for
    // that reply's length, without the echo in front of it.
    QVERIFY(m_client.send(request));
    // With an empty reply this is the length of the echo alone. For the block write it is 25 + 8 =
    // 33 bytes.
    const qsizetype total = request.size() + reply.size();
    QVERIFY(QTest::qWaitFor([&] { return m_client.pull().size() >= total; }, kWaitMs));
    QTest::qWait(100); // nothing more comes
    QCOMPARE(show(m_client.take()), show(request + reply));
    // The echo must not count as a frame of the module, so a silent module has sent nothing.
    QCOMPARE(m_sim->sentFrames(), reply.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{reply});
}

void TestSimCore::singleWritesRefusesBlockWrites_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("k1"); // CH2's K afterwards
    // Two registers by function 16 get code 01, as if the function did not exist, and nothing is
    // stored. The next row shows that the same function is accepted for one register.
    QTest::newRow("two K values") << frame("01 10 06 04 00 02 04 00 0B 00 16") << frame("01 90 01")
                                  << 0;
    QTest::newRow("one register by function 16")
        << frame("01 10 06 05 00 01 02 00 16") << frame("01 10 06 05 00 01") << 0x16;
    QTest::newRow("function 06 is taken")
        << frame("01 06 06 05 00 21") << frame("01 06 06 05 00 21") << 0x21;
    QTest::newRow("block read still answered")
        << frame("01 03 00 1E 00 02") << frame("01 03 04 00 01 00 05") << 0;
}

void TestSimCore::singleWritesRefusesBlockWrites()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QFETCH(int, k1);
    ModuleSimulator::Options options = stillOptions();
    options.singleWrites = true;
    QVERIFY(startModule(options));
    // CH2's K is register 0605, the second one of the block 0604..0605. A k1 of 0 means that it
    // has to keep this value.
    const std::uint16_t before = m_sim->reg(reg::kKBase + 1);
    QCOMPARE(show(exchange(request)), show(expected));
    QCOMPARE(m_sim->reg(reg::kKBase + 1), k1 ? std::uint16_t(k1) : before);
}

// Days of polling must not pile up: the history keeps the latest frames, and one endless
// frame keeps what a real module's receive buffer holds.
void TestSimCore::historyAndInputAreBounded()
{
    QVERIFY(startModule(stillOptions()));
    // A fifth more frames than the history holds, so that old ones have to be dropped on the way.
    const int frames = ModuleSimulator::kFrameHistory + ModuleSimulator::kFrameHistory / 5;
    for (int i = 0; i < frames; ++i) {
        QByteArray request = frame("07 03 00 1E 00 01"); // another station's
        // Byte 5 carries the frame's number modulo 256, which tells one frame from the next. The
        // CRC is not renewed, so nearly all of them are damaged; rawFrames() lists such frames
        // too, and the module answers none.
        request[5] = static_cast<char>(i & 0xFF);
        QVERIFY(m_client.send(request));
        // Taken after the send but before the event loop turns, so the new frame can't be counted
        // yet.
        const qsizetype before = m_sim->rawFrames().size();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<sim::ReceivedFrame> raw = m_sim->rawFrames();
                // Adding a frame and dropping an old one can leave the size as it was; in that
                // case the number in the last frame shows that this one is in.
                return raw.size() != before ||
                       (!raw.isEmpty() && raw.constLast().bytes.at(5) == request.at(5));
            },
            kWaitMs));
    }
    // The history may run up to a tenth over its limit before it is cut, and a cut must leave at
    // least kFrameHistory frames.
    QVERIFY(m_sim->rawFrames().size() <= ModuleSimulator::kFrameHistory * 11 / 10);
    QVERIFY(m_sim->rawFrames().size() >= ModuleSimulator::kFrameHistory);
    QCOMPARE(static_cast<std::uint8_t>(m_sim->rawFrames().constLast().bytes.at(5)),
             static_cast<std::uint8_t>((frames - 1) & 0xFF));

    // 64 kB without a pause is one frame; only its first kReceiveBuffer bytes are kept.
    m_sim->clearFrames();
    const QByteArray flood(64 * 1024, '\x55');
    const QByteArray chunk = flood.left(512);
    // 65536 bytes go out as 128 chunks of 512. send() fails while the line is full, and qWaitFor()
    // then turns the event loop, which lets the module read, before it tries again. A chunk
    // accepted in part and then repeated does no harm, since all the bytes are alike.
    for (qsizetype at = 0; at < flood.size(); at += chunk.size())
        QVERIFY(QTest::qWaitFor([&] { return m_client.send(chunk); }, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->rawFrames().isEmpty(), kWaitMs);
    // Should a pause split the flood into several frames, the limit still has to hold for each
    // one.
    for (const sim::ReceivedFrame &f : m_sim->rawFrames())
        QVERIFY(f.bytes.size() <= ModuleSimulator::kReceiveBuffer);
}

// Provides a main with a QCoreApplication and no GUI, which is enough for the event loop that the
// waits and the simulator need.
QTEST_GUILESS_MAIN(TestSimCore)
#include "test_sim_core.moc"
