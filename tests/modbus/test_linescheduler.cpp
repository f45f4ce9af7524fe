// The line scheduler and the block reads on a real pseudo-terminal, against the simulated module
// in this process.
#include "session/blockread.h"
#include "device/describe.h"
#include "device/registerio.h"
#include "device/registers.h"
#include "modbus/codec.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "base/settingsstore.h"
#include "sim/module_simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using modbus::LineScheduler;
using modbus::Outcome;
using modbus::ReplyFault;
using modbus::Result;
using modbus::Transaction;
using namespace std::chrono_literals;

// The data tables below carry these types through QVariant, as addColumn and QFETCH do, so Qt's
// type system has to know them. The macro specialises a global template and therefore stands
// outside the anonymous namespace.
Q_DECLARE_METATYPE(modbus::Outcome)
Q_DECLARE_METATYPE(modbus::ReplyFault)
Q_DECLARE_METATYPE(modbus::Transaction::Completion)

namespace
{
// A ceiling, not a delay: the waits that use it return as soon as their condition holds. Tests
// that expect a reply set half of it, 10 s, as the reply margin, so that the scheduler's own
// no-reply still comes before the test stops waiting.
constexpr int kWaitMs = 20000;

// Lets a frame be written byte by byte with spaces between: "01 03 02" gives three bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Appends the checksum as Modbus RTU sends it, low byte first. For 01 03 02 00 EB the CRC is
// 0x0BF8, so the frame ends in F8 0B.
QByteArray withCrc(QByteArray bytes)
{
    const std::uint16_t crc = codec::crc16(bytes.constData(), bytes.size());
    bytes.append(static_cast<char>(crc & 0xFF));
    bytes.append(static_cast<char>(crc >> 8));
    return bytes;
}

// A simulated module on a pseudo-terminal as COM1, and a port object with its scheduler on it.
struct Line {
    // The order of these members is the order of their lifetimes, and they go in reverse. The
    // scheduler is destroyed first, while the port it works on still exists; the port goes before
    // the timer and the port map it was given; the directory that holds the simulator's link goes
    // last.
    QTemporaryDir dir;
    std::unique_ptr<sim::ModuleSimulator> module;
    PortMap ports;
    QTimer poll;
    cComm comm{ports};
    std::unique_ptr<LineScheduler> scheduler;

    // Brings the line up from the far end: simulator, port map, port object, scheduler, and then
    // the open port. The link path is known only once the simulator has started, and the scheduler
    // is attached before the port opens. A failure here is fatal, because no test could go on
    // without the line.
    explicit Line(sim::ModuleSimulator::Options options = {})
    {
        options.measurementInterval = 0ms;
        module = std::make_unique<sim::ModuleSimulator>(options);
        if (!module->start(dir.filePath(QStringLiteral("com1"))))
            qFatal("simulator: %s", qPrintable(module->errorString()));
        // With the system's ports off and one explicit entry, number 1 leads to the simulator's
        // link, and that is the port opened below.
        ports.setSystemPortsEnabled(false);
        ports.setExplicit({{1, module->linkPath()}});
        poll.setTimerType(Qt::PreciseTimer);
        comm.InitObject(&poll);
        scheduler = std::make_unique<LineScheduler>(&comm);
        // OpenComm takes a code for the stop bits, not their number: 0 for one stop bit, 1 for
        // two. Speed and stop bits come from the same options the simulator was built with, so
        // both ends agree.
        if (comm.OpenComm(1, options.baud, options.stopBits == 2 ? 1 : 0, 0) != cComm::Opened)
            qFatal("port did not open");
    }

    // Submits and waits for the outcome.
    Result run(Transaction t)
    {
        // Stays empty until the outcome comes, which tells "no outcome yet" apart from whatever
        // outcome a Result may hold.
        std::optional<Result> result;
        // This takes the place of a done the caller may have set. Tests that need their own
        // handler submit to the scheduler directly.
        t.done = [&](const Result &r) { result = r; };
        scheduler->submit(std::move(t));
        // qWaitFor keeps the event loop turning, which the port, the timers and the scheduler need
        // to get on with the transaction.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
            qWarning("no outcome");
        // When nothing came, the default Result goes back. Its outcome is "unfinished", not a
        // no-reply, so the caller's comparison fails instead of passing by chance.
        return result.value_or(Result{});
    }
};

// Makes a read of holding registers with the reply length that goes with it: 5 bytes of frame plus
// 2 for each register, so 7 for one register and 21 for eight. Timeout, completion and done keep
// their defaults; a test changes them on the returned transaction before it submits it.
Transaction read(std::uint8_t station, std::uint16_t address, std::uint16_t count,
                 modbus::Sender sender = modbus::Sender::Live)
{
    Transaction t;
    t.request = device::readRequest(station, address, count);
    t.expectedReplyLength = device::readReplyLength(count);
    t.sender = sender;
    return t;
}
} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. Tests that need a port build a Line of their own, so history, statistics and a
// remembered collision do not pass from one to the next. The settings file is shared by the whole
// run, so a test that writes to it has to clear up after itself.
class TestLineScheduler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void replyMatches_data();
    void replyMatches();
    void replyTimeoutFollowsTheLine_data();
    void replyTimeoutFollowsTheLine();
    void replyMarginFromSettings();

    void outcomes_data();
    void outcomes();
    void outcomeWords_data();
    void outcomeWords();
    void writeConfirmed_data();
    void writeConfirmed();
    void replyTakenOnArrival();
    void noReplyAfterTheTimeout();
    void lateReplyIsNotTakenForTheNext();
    void frameCompleteTooEarlyIsNobodys_data();
    void frameCompleteTooEarlyIsNobodys();
    void tooEarlyFrameEndingAfterTheTimeoutIsNoReply();
    void lateReplyIsPutDownToItsSender_data();
    void lateReplyIsPutDownToItsSender();
    void buttonQueuedBehindARunningTransaction();
    void buttonReplacesItsOwnRunningRequest();
    void holdAndRelease();
    void cancelQueuedAndRunning();
    void closingThePortCancelsEverything();
    void statsCountEachOutcome();
    void deadlineEndsABabblingLine_data();
    void deadlineEndsABabblingLine();
    void transactionHoldsOneFrame();
    void historyKeepsEachFrameWithItsTime();

    void historyBounds_data();
    void historyBounds();

    void blockReads_data();
    void blockReads();
    void moduleRegisters();
    void fallbackToSingleReads();
    void blockReaderCancel();

    void collisionAtStationZero_data();
    void collisionAtStationZero();
    void scanOfSeveralModulesIsACollision();
};

void TestLineScheduler::initTestCase()
{
    // Done in initTestCase, which QtTest runs before the tables and tests, so that a Result can
    // already travel in a QVariant when the first of them needs it.
    qRegisterMetaType<modbus::Result>();
}

void TestLineScheduler::replyMatches_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<ReplyFault>("fault");

    // Asks for one register at 0x0028. The right reply therefore has 7 bytes: station, function,
    // byte count, two of data and two of CRC.
    const QByteArray readTemp = withCrc(hex("01 03 00 28 00 01"));
    QTest::newRow("01 03 02 00 EB: its reply")
        << readTemp << withCrc(hex("01 03 02 00 EB")) << 7 << true << ReplyFault::None;
    // The right ending is F8 0B. Station, function and length are all as awaited, so the checksum
    // alone decides this row.
    QTest::newRow("CRC bytes swapped")
        << readTemp << hex("01 03 02 00 EB 0B F8") << 7 << false << ReplyFault::Crc;
    // The CRC is right for this frame, so the fault has to name the station and not the checksum.
    QTest::newRow("from station 2")
        << readTemp << withCrc(hex("02 03 02 00 EB")) << 7 << false << ReplyFault::OtherStation;
    // A request to station 0 does not know who will answer: the reply carries the module's real
    // address, and that must not count as another station's.
    QTest::newRow("station 0 takes station 2's")
        << withCrc(hex("00 03 00 28 00 01")) << withCrc(hex("02 03 02 00 EB")) << 7 << true
        << ReplyFault::None;
    QTest::newRow("function 04") << readTemp << withCrc(hex("01 04 02 00 EB")) << 7 << false
                                 << ReplyFault::OtherFunction;
    // A well-formed reply of 9 bytes where 7 are awaited: the CRC is right, yet the length rules
    // it out.
    QTest::newRow("two registers for one")
        << readTemp << withCrc(hex("01 03 04 00 EB 00 EC")) << 7 << false << ReplyFault::Length;
    // 83 is function 03 with its top bit set. The frame has 5 bytes, not 7, so replyMatches
    // reports a length fault; it is the scheduler that turns such a frame into Outcome::Exception,
    // as outcomes() shows.
    QTest::newRow("exception is not the reply")
        << readTemp << withCrc(hex("01 83 02")) << 7 << false << ReplyFault::Length;
    QTest::newRow("three bytes") << readTemp << hex("01 03 02") << 7 << false << ReplyFault::Length;
    // Function 06 is answered by an echo, so request and reply are the same 8 bytes.
    QTest::newRow("write echo") << withCrc(hex("01 06 06 04 00 0A"))
                                << withCrc(hex("01 06 06 04 00 0A")) << 8 << true
                                << ReplyFault::None;
}

void TestLineScheduler::replyMatches()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    QFETCH(bool, matches);
    QFETCH(ReplyFault, fault);
    // The fault comes back through a pointer, beside the yes or no of the return value. Both are
    // compared, so a refusal for the wrong reason fails too.
    ReplyFault seen = ReplyFault::None;
    QCOMPARE(modbus::replyMatches(request, reply, expected, &seen), matches);
    QCOMPARE(seen, fault);
}

void TestLineScheduler::replyTimeoutFollowsTheLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    // Time on the wire alone, before the frame-end silence and the margin are added. At 9600 baud
    // the 29 bytes of 10 bits are 290 bits, which take 30.2 ms and count as 31.
    QTest::addColumn<int>("lineMs");
    // 8 + 21 bytes of 10 or 11 bits, rounded up.
    QTest::newRow("9600 8N1") << 9600 << 1 << 31;
    // The second stop bit makes 11 bits a byte: 319 bits at 1200 baud take 265.8 ms, so 266.
    QTest::newRow("1200 8N2") << 1200 << 2 << 266;
    // 290 bits take 2.5 ms here, rounded up to 3.
    QTest::newRow("115200 8N1") << 115200 << 1 << 3;
}

void TestLineScheduler::replyTimeoutFollowsTheLine()
{
    QFETCH(int, baud);
    QFETCH(int, stopBits);
    QFETCH(int, lineMs);
    // Cleared before the Line is built, so that its scheduler works with the default margin, the
    // 500 ms in the sum below, and not with a stored one.
    openAppSettings()->remove(QStringLiteral("Line"));
    sim::ModuleSimulator::Options options;
    options.baud = baud;
    options.stopBits = stopBits;
    Line line(options);
    // The timeout has three parts: the time request and reply need on the wire, the silence that
    // ends a frame, and the margin left to the module. 8 and 21 are the bytes of a request for
    // eight registers and of its reply.
    QCOMPARE(line.scheduler->replyTimeout(8, 21),
             std::chrono::milliseconds(lineMs) + LineScheduler::kFrameEndRule + 500ms);
}

void TestLineScheduler::replyMarginFromSettings()
{
    {
        // The inner block lets go of the settings before the Line below is built, and sync()
        // writes the value out, so the scheduler's own look at the settings finds it.
        const auto settings = openAppSettings();
        settings->setValue(QStringLiteral("Line/ReplyMarginMs"), 120);
        settings->sync();
    }
    Line line;
    // 8 and 7 bytes of 10 bits are 150 bits, 15.6 ms at 9600 baud, hence the 16 ms. The stored 120
    // ms takes the place of the default 500 ms.
    QCOMPARE(line.scheduler->replyTimeout(8, 7), 16ms + LineScheduler::kFrameEndRule + 120ms);
    // The file outlives this test; left there, the short margin would apply to the lines of the
    // tests that follow.
    openAppSettings()->remove(QStringLiteral("Line"));
}

void TestLineScheduler::outcomes_data()
{
    // The fault is a word that outcomes() turns into a setting of the simulator; empty means that
    // the module behaves. The station is the one put into the request, not the one that answers.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("station");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<ReplyFault>("replyFault");
    QTest::addColumn<int>("exceptionCode");
    QTest::newRow("right reply") << "" << 1 << Outcome::Reply << ReplyFault::None << 0;
    QTest::newRow("station 0, module answers as 1")
        << "" << 0 << Outcome::Reply << ReplyFault::None << 0;
    // The module does answer, with exception code 2, illegal data address. That is an outcome of
    // its own and not a wrong reply.
    QTest::newRow("unmapped register")
        << "unmapped" << 1 << Outcome::Exception << ReplyFault::None << 2;
    QTest::newRow("CRC fault") << "crc" << 1 << Outcome::WrongReply << ReplyFault::Crc << 0;
    QTest::newRow("another station answers")
        << "station" << 1 << Outcome::WrongReply << ReplyFault::OtherStation << 0;
    // With silence there is no frame to find fault with, so the reply fault stays None.
    QTest::newRow("silent") << "mute" << 1 << Outcome::NoReply << ReplyFault::None << 0;
}

void TestLineScheduler::outcomes()
{
    QFETCH(QString, fault);
    QFETCH(int, station);
    QFETCH(Outcome, outcome);
    QFETCH(ReplyFault, replyFault);
    QFETCH(int, exceptionCode);
    Line line;
    line.module->setReg(reg::kTemperatureBase, 235);
    line.module->setCorruptReplyCrc(fault == QLatin1String("crc"));
    line.module->setMuted(fault == QLatin1String("mute"));
    // The module still hears the request for station 1 but signs its reply as station 7.
    if (fault == QLatin1String("station"))
        line.module->setReplyAddress(7);
    const std::uint16_t address =
        fault == QLatin1String("unmapped") ? 0x7000 : reg::kTemperatureBase;
    // A reply must not become a no-reply because the machine stalled: a margin far above any
    // stall where one is expected, the line's own where none is.
    if (outcome != Outcome::NoReply)
        line.scheduler->setReplyMargin(std::chrono::milliseconds(kWaitMs / 2));
    // Made before the transaction runs, so that the signal is counted whenever it comes. One
    // transaction must give exactly one.
    QSignalSpy finished(line.scheduler.get(), &LineScheduler::transactionFinished);

    const Result r = line.run(read(static_cast<std::uint8_t>(station), address, 1));
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.fault, replyFault);
    QCOMPARE(int(r.exceptionCode), exceptionCode);
    // The result carries the request it belongs to, which lets a receiver name the register in a
    // message, as the exception words do.
    QCOMPARE(r.request, device::readRequest(static_cast<std::uint8_t>(station), address, 1));
    QCOMPARE(finished.size(), 1);
    // A reply that cannot be decoded becomes an empty list here, so it shows as a failed
    // comparison instead of an access to an empty optional.
    if (outcome == Outcome::Reply)
        QCOMPARE(device::readValues(r.reply, 1).value_or(std::vector<std::uint16_t>{}),
                 std::vector<std::uint16_t>{235});
    // Wrong replies and exceptions keep their frame as well: what the result holds is byte for
    // byte what the module sent, bad CRC included. Only silence leaves it empty.
    if (outcome == Outcome::NoReply)
        QVERIFY(r.reply.isEmpty());
    else
        QCOMPARE(r.reply, line.module->sentFrames().value(0));
}

void TestLineScheduler::outcomeWords_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<QString>("brief");
    QTest::addColumn<QString>("detailed");
    // Builds a Result with the given outcome and lets the row fill in just the fields its words
    // depend on.
    const auto with = [](Outcome outcome, auto change) {
        Result r;
        r.outcome = outcome;
        change(r);
        return r;
    };
    // For outcomes whose words need no further field.
    const auto none = [](Result &) {};
    // A result nobody gave an outcome is no no-reply.
    QTest::newRow("default") << Result{} << "未完成"
                             << "未完成";
    // A good reply has nothing to report: both wordings are empty.
    QTest::newRow("reply") << with(Outcome::Reply, none) << ""
                           << "";
    // The waiting time belongs to the detailed wording alone; the brief one stays the same however
    // long the wait was.
    QTest::newRow("no reply") << with(Outcome::NoReply, [](Result &r) { r.waited = 731ms; })
                              << "无应答"
                              << "无应答（等待731 ms）";
    // Getting one's own request back from the adapter is still a no-reply. The detailed wording
    // adds the echo, which shows that the adapter works while the module is silent.
    QTest::newRow("echo only") << with(Outcome::NoReply,
                                       [](Result &r) {
                                           r.waited = 640ms;
                                           r.echoOnly = true;
                                       })
                               << "无应答"
                               << "无应答，只收到适配器回显（等待640 ms）";
    // The request is set because the words for an exception depend on the register that was
    // refused, not on the code alone; the row for the reset register has the same code 2 and
    // longer words. The detailed wording gives the code in two digits, 02.
    QTest::newRow("exception") << with(Outcome::Exception,
                                       [](Result &r) {
                                           r.request = device::readRequest(1, reg::kId, 1);
                                           r.exceptionCode = 2;
                                       })
                               << "异常应答: 非法数据地址"
                               << "异常02（非法数据地址）";
    // The module's own meaning comes from device/.
    QTest::newRow("reset refused")
        << with(Outcome::Exception,
                [](Result &r) {
                    r.request = device::writeRequest(1, reg::kCommReset, reg::kResetKey);
                    r.exceptionCode = 2;
                })
        << "异常应答: 非法数据地址: 只在模块上电后 2 秒内有效"
        << "异常02（非法数据地址: 只在模块上电后 2 秒内有效）";
    QTest::newRow("crc") << with(Outcome::WrongReply, [](Result &r) { r.fault = ReplyFault::Crc; })
                         << "应答错误 (CRC 校验错)"
                         << "应答错误 (CRC 校验错)";
    QTest::newRow("other station")
        << with(Outcome::WrongReply, [](Result &r) { r.fault = ReplyFault::OtherStation; })
        << "应答错误 (其他站的应答)"
        << "应答错误 (其他站的应答)";
    // A collision has its own sentence, without the general "wrong reply" in front, and the same
    // one in both wordings.
    QTest::newRow("collision") << with(Outcome::WrongReply,
                                       [](Result &r) { r.fault = ReplyFault::Collision; })
                               << "多个模块同时回答站地址 0"
                               << "多个模块同时回答站地址 0";
    // The words take the number from received, the count of bytes that came in, so they do not
    // depend on a stored reply.
    QTest::newRow("line noise") << with(Outcome::WrongReply,
                                        [](Result &r) {
                                            r.fault = ReplyFault::LineNoise;
                                            r.received = 900;
                                        })
                                << "线路有干扰: 收到 900 字节, 不是应答"
                                << "线路有干扰: 收到 900 字节, 不是应答";
    // Withdrawn, closed and lost are three different endings to the user, though none of them says
    // anything about the module.
    QTest::newRow("withdrawn") << with(Outcome::Withdrawn, none) << "已取消"
                               << "已取消";
    QTest::newRow("line closed") << with(Outcome::LineClosed, none) << "串口已关闭"
                                 << "串口已关闭";
    QTest::newRow("line lost") << with(Outcome::LineLost, none) << "串口已断开"
                               << "串口已断开";
}

void TestLineScheduler::outcomeWords()
{
    QFETCH(Result, result);
    QFETCH(QString, brief);
    QFETCH(QString, detailed);
    // Without a second argument the wording is the brief one.
    QCOMPARE(device::outcomeWords(result), brief);
    QCOMPARE(device::outcomeWords(result, modbus::Wording::Detailed), detailed);
}

// One judgement of a write's reply for the configuration window and the CLI.
void TestLineScheduler::writeConfirmed_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("confirmed");
    const QByteArray single = device::writeRequest(1, reg::kKBase, 1000);
    // Three registers, so the count field that a function 16 reply has to repeat is 3.
    const QByteArray block = device::writeBlockRequest(1, reg::kKBase, {1000, 1001, 1002});
    QTest::newRow("06 echo") << single << single << true;
    // The echo has to match in its value too: 1001 for 1000 means that something else was written.
    QTest::newRow("06 other value")
        << single << device::writeRequest(1, reg::kKBase, 1001) << false;
    QTest::newRow("06 other register")
        << single << device::writeRequest(1, reg::kBBase, 1000) << false;
    // As with reads, a write to station 0 may be answered under the module's real address; the
    // other fields still have to agree.
    QTest::newRow("06 to station 0, answered by 5")
        << device::writeRequest(0, reg::kKBase, 1000) << device::writeRequest(5, reg::kKBase, 1000)
        << true;
    // A function 16 reply: station, function, first register and count, then its CRC.
    const QByteArray blockReply = block.left(6) + QByteArray(2, '\0');
    QByteArray otherCount = blockReply;
    // Byte 5 is the low byte of the count, so the reply now confirms two registers where three
    // were written.
    otherCount[5] = 2;
    QTest::newRow("16 reply") << block << blockReply << true;
    QTest::newRow("16 other count") << block << otherCount << false;
    // Apart from the function, and the CRC that follows from it, this frame is laid out like the
    // right reply: same station, same register, and a 3 where the count would be. The function
    // code is what must refuse it.
    QTest::newRow("16 reply with function 06")
        << block << device::writeRequest(1, reg::kKBase, 3) << false;
}

void TestLineScheduler::writeConfirmed()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, confirmed);
    QCOMPARE(device::writeConfirmed(request, reply), confirmed);
}

void TestLineScheduler::replyTakenOnArrival()
{
    sim::ModuleSimulator::Options options;
    // At this speed the 8 bytes of the request and the 21 of the reply take about 2.5 ms, so the
    // time measured below is nearly all waiting and not transmission.
    options.baud = 115200;
    Line line(options);
    // The frame-end rule alone would take more than 100 ms of silence; a reply of the expected
    // length with its CRC right is complete when its last byte is read. Waiting for silence
    // would slow every one of them; a stall of a loaded machine slows some: the quickest of
    // each kind tells.
    line.scheduler->setReplyMargin(std::chrono::milliseconds(kWaitMs / 2));
    // Starts at the largest value, so the first measured time replaces it.
    auto quickest = std::chrono::milliseconds::max();
    auto quickestException = std::chrono::milliseconds::max();
    for (int i = 0; i < 5; ++i) {
        // Eight registers make a reply of 21 bytes, longer than the shortest ones, which may still
        // reach the reader in several pieces.
        const Result r = line.run(read(1, reg::kTemperatureBase, 8));
        QCOMPARE(r.outcome, Outcome::Reply);
        quickest = std::min(quickest, r.waited);
        // An exception reply is complete at its five bytes too.
        const Result e = line.run(read(1, 0x7000, 8));
        QCOMPARE(e.outcome, Outcome::Exception);
        quickestException = std::min(quickestException, e.waited);
    }
    // 90 ms lies below the 100 ms of silence that a frame end needs, so a scheduler that waited
    // for silence could not pass even in its quickest round.
    QVERIFY2(quickest < 90ms, qPrintable(QString::number(quickest.count())));
    QVERIFY2(quickestException < 90ms, qPrintable(QString::number(quickestException.count())));
}

void TestLineScheduler::noReplyAfterTheTimeout()
{
    Line line;
    line.module->setMuted(true);
    // Long against a stall of a loaded machine, so that the transaction's own shorter timeout
    // below is told from it.
    line.scheduler->setReplyMargin(2000ms);
    // For a request of 8 bytes and a reply of 7, the size of the read of one register below.
    const auto timeout = line.scheduler->replyTimeout(8, 7);
    // A second clock beside the scheduler's: waited is what the scheduler claims, elapsed is what
    // really passed around it.
    QElapsedTimer clock;
    clock.start();
    const Result r = line.run(read(1, reg::kId, 1));
    const auto elapsed = std::chrono::milliseconds(clock.elapsed());
    QCOMPARE(r.outcome, Outcome::NoReply);
    QVERIFY(r.waited >= timeout);
    QVERIFY(elapsed >= timeout);
    // The upper bound is wide, so that a slow machine does not fail it; it only has to show that
    // the wait does end with the timeout.
    QVERIFY2(r.waited < timeout + 10s, qPrintable(QString::number(r.waited.count())));
    // The frames the module heard: the request only.
    QCOMPARE(line.module->rawFrames().size(), 1);

    // A transaction's own timeout wins over the line's.
    Transaction t = read(1, reg::kId, 1);
    t.timeout = 50ms;
    clock.restart();
    const Result quick = line.run(t);
    QCOMPARE(quick.outcome, Outcome::NoReply);
    QVERIFY(quick.waited >= 50ms);
    // The line's timeout is more than 2 s because of the margin set above. Ending below it shows
    // that the transaction's 50 ms were used.
    QVERIFY(quick.waited < timeout);
}

void TestLineScheduler::lateReplyIsNotTakenForTheNext()
{
    Line line;
    // Two different values in two registers: the data in a reply tells which request it answers.
    line.module->setReg(reg::kKBase, 0x1111);
    line.module->setReg(reg::kBBase, 0x2222);
    QSignalSpy late(line.scheduler.get(), &LineScheduler::lateReply);
    // The module answers 100 ms after a 60 ms timeout has given up.
    line.module->setExtraReplyDelay(140ms);
    Transaction k = read(1, reg::kKBase, 1);
    k.timeout = 60ms;
    std::optional<Result> first;
    // The delay is lifted only when the first request has been given up, so that its reply alone
    // comes late and the second request is answered at once.
    k.done = [&](const Result &r) {
        first = r;
        line.module->setExtraReplyDelay(0ms);
    };
    line.scheduler->submit(std::move(k));
    // Submitted while the first still runs, so it waits in the queue and goes out only after the
    // no-reply. This is where the late frame could be mistaken for its reply: same station,
    // function and length, and a right CRC.
    const Result second = line.run(read(1, reg::kBBase, 1));
    QVERIFY(first);
    QCOMPARE(first->outcome, Outcome::NoReply);
    QCOMPARE(second.outcome, Outcome::Reply);
    QCOMPARE(device::readValues(second.reply, 1).value(), std::vector<std::uint16_t>{0x2222});
    // The late frame is not thrown away: the signal carries it, and its data are the first
    // register's 0x1111.
    QTRY_COMPARE_WITH_TIMEOUT(late.size(), 1, kWaitMs);
    QCOMPARE(device::readValues(late.first().at(0).toByteArray(), 1).value(),
             std::vector<std::uint16_t>{0x1111});
    // The history keeps it as well, marked late and received, so a reader of the log does not take
    // it for the second request's reply.
    const auto history = line.scheduler->history();
    QVERIFY(std::any_of(history.begin(), history.end(),
                        [](const modbus::TrafficEntry &e) { return e.late && !e.sent; }));
}

// A frame whose last byte came before the request and it can have crossed the line (here the
// answer to a program that has gone, arriving as the module hears the request) belongs to
// nobody, whether complete on arrival or at its frame end: logged as handed to nobody, and the
// module's own reply is taken.
void TestLineScheduler::frameCompleteTooEarlyIsNobodys_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<int>("replyDelayMs"); // the module's own reply comes this much later
    // Station, function, length and CRC are all what the request asks for. Only the time of its
    // arrival gives it away, and its value 0x1234 tells it from the module's own 0x0096.
    const QByteArray awaited = withCrc(hex("01 03 02 12 34"));
    // At 1200 baud the 8 bytes of the request and the 7 of the reply need 125 ms, a wide window in
    // which no true reply can be complete.
    QTest::newRow("awaited length, 1200") << 1200 << awaited << 0;
    // Its end is signalled long before the module's reply comes.
    QTest::newRow("other length, at its frame end, 1200")
        << 1200 << withCrc(hex("01 03 04 00 01 00 02")) << 300;
}

void TestLineScheduler::frameCompleteTooEarlyIsNobodys()
{
    QFETCH(int, baud);
    QFETCH(QByteArray, stale);
    QFETCH(int, replyDelayMs);
    sim::ModuleSimulator::Options options;
    options.baud = baud;
    Line line(options);
    line.module->setReg(reg::kOffsetBase, 0x0096);
    line.module->setExtraReplyDelay(std::chrono::milliseconds(replyDelayMs));
    // The simulator signals a request as it hears it, before its own reply goes out, so the stale
    // frame comes first on the line.
    connect(line.module.get(), &sim::ModuleSimulator::frameReceived, this,
            [&] { line.module->injectRaw(stale); });
    QSignalSpy late(line.scheduler.get(), &LineScheduler::lateReply);
    const Result r = line.run(read(1, reg::kOffsetBase, 1));
    QCOMPARE(r.outcome, Outcome::Reply);
    QCOMPARE(device::readValues(r.reply, 1).value(), std::vector<std::uint16_t>{0x0096});
    // Nobody sent before: no sender is told of it.
    QCOMPARE(late.size(), 0);
    const auto history = line.scheduler->history();
    // Three entries in order: the request, the stale frame marked late, and the module's reply.
    // The stale frame neither ends the transaction nor drops out of the log.
    QCOMPARE(history.size(), 3u);
    QVERIFY(history[0].sent);
    QCOMPARE(history[1].bytes, stale);
    QVERIFY(history[1].late);
    QCOMPARE(history[2].bytes, r.reply);
    QVERIFY(!history[2].late);
}

// A search's short wait passes while such a frame is held; its end, not the clock, then ends the
// transaction: no reply, and the line goes on.
void TestLineScheduler::tooEarlyFrameEndingAfterTheTimeoutIsNoReply()
{
    sim::ModuleSimulator::Options options;
    options.baud = 1200;
    Line line(options);
    // Far beyond the 60 ms timeout below, so the module's own reply cannot be what ends this
    // transaction.
    line.module->setExtraReplyDelay(1000ms);
    // Two registers make 9 bytes where 7 are awaited. The frame is therefore not complete on
    // arrival and is held until silence marks its end.
    const QByteArray stale = withCrc(hex("01 03 04 00 01 00 02"));
    connect(line.module.get(), &sim::ModuleSimulator::frameReceived, this,
            [&] { line.module->injectRaw(stale); });
    Transaction t = read(1, reg::kOffsetBase, 1, modbus::Sender::Scan);
    // Shorter than the 125 ms that request and reply need at 1200 baud, so the clock runs out
    // while the stale frame is still being held.
    t.timeout = 60ms;
    std::optional<Result> r;
    t.done = [&](const Result &result) { r = result; };
    line.scheduler->submit(std::move(t));
    QTRY_VERIFY_WITH_TIMEOUT(r.has_value(), kWaitMs);
    QCOMPARE(r->outcome, Outcome::NoReply);
    // The held frame must not be handed over as the reply of a transaction that ended without one.
    QVERIFY(r->reply.isEmpty());
}

void TestLineScheduler::lateReplyIsPutDownToItsSender_data()
{
    // The sender and the way of completion of the request that waits in the queue. The late frame
    // must be put down to the earlier sender whichever of these comes next.
    QTest::addColumn<modbus::Sender>("next");
    QTest::addColumn<Transaction::Completion>("completion");
    QTest::newRow("the live poll next") << modbus::Sender::Live << Transaction::Completion::Arrival;
    QTest::newRow("a scan next") << modbus::Sender::Scan << Transaction::Completion::Arrival;
    QTest::newRow("a button next") << modbus::Sender::Buttons << Transaction::Completion::FrameEnd;
}

// The reply to a request that has had its no-reply comes while another sender's request waits
// its turn: the history and the late signal name the sender that asked, never the one queued.
void TestLineScheduler::lateReplyIsPutDownToItsSender()
{
    QFETCH(modbus::Sender, next);
    QFETCH(Transaction::Completion, completion);
    Line line;
    line.module->setReg(reg::kBBase, 0x2222);
    QSignalSpy late(line.scheduler.get(), &LineScheduler::lateReply);
    // Silent for the first request, so that the one late frame on the line is the one injected
    // below.
    line.module->setMuted(true);
    Transaction k = read(1, reg::kKBase, 1, modbus::Sender::Profile);
    k.timeout = 60ms;
    // Would be a perfect reply to the next request too, which also reads one register from station
    // 1. Its value 0x1111 differs from the 0x2222 that request has to get.
    const QByteArray lateFrame = withCrc(hex("01 03 02 11 11"));
    std::optional<Result> first;
    // Written at the no-reply itself, so that it comes within the quiet time after it however
    // slow the machine: the next request is queued already and goes only after that time.
    k.done = [&](const Result &r) {
        first = r;
        line.module->setMuted(false);
        line.module->injectRaw(lateFrame);
    };
    line.scheduler->submit(std::move(k));
    Transaction b = read(1, reg::kBBase, 1, next);
    b.completion = completion;
    const Result second = line.run(std::move(b));
    QVERIFY(first);
    QCOMPARE(first->outcome, Outcome::NoReply);
    QCOMPARE(second.outcome, Outcome::Reply);
    QCOMPARE(device::readValues(second.reply, 1).value(), std::vector<std::uint16_t>{0x2222});

    QTRY_COMPARE_WITH_TIMEOUT(late.size(), 1, kWaitMs);
    QCOMPARE(late.first().at(0).toByteArray(), lateFrame);
    // The signal's second argument is the sender: Profile, whose request had already had its
    // no-reply, and not the sender that is waiting.
    QCOMPARE(late.first().at(1).value<modbus::Sender>(), modbus::Sender::Profile);
    const auto history = line.scheduler->history();
    const auto isLate = [&](const modbus::TrafficEntry &e) {
        return e.late && !e.sent && e.bytes == lateFrame;
    };
    // Logged exactly once, not again when the next transaction starts.
    QCOMPARE(std::count_if(history.begin(), history.end(), isLate), 1);
    const auto lateEntry = std::find_if(history.begin(), history.end(), isLate);
    QCOMPARE(lateEntry->sender, modbus::Sender::Profile);
    // The next sender's own reply stays its own.
    const auto own = std::find_if(history.begin(), history.end(), [&](const auto &e) {
        return !e.sent && !e.late && e.bytes == second.reply;
    });
    QVERIFY(own != history.end());
    QCOMPARE(own->sender, next);
}

void TestLineScheduler::buttonQueuedBehindARunningTransaction()
{
    Line line;
    line.module->setReg(reg::kTemperatureBase, 111);
    line.module->setReg(reg::kId, 0x4321);
    // Holds the first transaction open long enough for the button's request to be submitted behind
    // it.
    line.module->setExtraReplyDelay(150ms);
    QList<modbus::Sender> order;
    std::optional<Result> live;
    std::optional<Result> button;

    Transaction poll = read(1, reg::kTemperatureBase, 8);
    poll.done = [&](const Result &r) {
        order << modbus::Sender::Live;
        live = r;
    };
    line.scheduler->submit(std::move(poll));
    // On an idle line submit() starts the transaction at once; it does not wait for the event
    // loop.
    QVERIFY(line.scheduler->busy());
    Transaction press = read(1, reg::kId, 1, modbus::Sender::Buttons);
    press.completion = Transaction::Completion::FrameEnd;
    press.done = [&](const Result &r) {
        order << modbus::Sender::Buttons;
        button = r;
    };
    line.scheduler->submit(std::move(press));
    // The count covers the waiting requests only: the running one is not among them.
    QCOMPARE(line.scheduler->queued(), 1);
    // Only the running request is on the line.
    QTest::qWait(50);
    QTRY_COMPARE_WITH_TIMEOUT(line.module->rawFrames().size(), 1, kWaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(button.has_value(), kWaitMs);
    // The button does not break into another sender's transaction. Compare
    // buttonReplacesItsOwnRunningRequest, where the running request is its own.
    QCOMPARE(order, (QList<modbus::Sender>{modbus::Sender::Live, modbus::Sender::Buttons}));
    QCOMPARE(live->outcome, Outcome::Reply);
    QCOMPARE(device::readValues(live->reply, 8)->at(0), std::uint16_t(111));
    QCOMPARE(button->outcome, Outcome::Reply);
    QCOMPARE(device::readValues(button->reply, 1).value(), std::vector<std::uint16_t>{0x4321});
    // The button's reply is taken after the frame end and its 300 ms delay.
    QVERIFY2(button->waited >= 400ms, qPrintable(QString::number(button->waited.count())));
    // Two frames, each sent once and in the order submitted: the press neither repeated nor cut
    // off the running read.
    QCOMPARE(line.module->receivedFrames(),
             (QList<QByteArray>{device::readRequest(1, reg::kTemperatureBase, 8),
                                device::readRequest(1, reg::kId, 1)}));
}

void TestLineScheduler::buttonReplacesItsOwnRunningRequest()
{
    Line line;
    line.module->setReg(reg::kKBase, 0x1111);
    line.module->setReg(reg::kBBase, 0x2222);
    std::optional<Result> k;
    std::optional<Result> b;
    Transaction first = read(1, reg::kKBase, 1, modbus::Sender::Buttons);
    first.completion = Transaction::Completion::FrameEnd;
    first.done = [&](const Result &r) { k = r; };
    line.scheduler->submit(std::move(first));
    // The port signals from the event loop, so a spy made after submit() still catches the frame
    // end of the first reply.
    QSignalSpy frameEnds(&line.comm, &cComm::OnComm);
    // From here the reply is in, but a transaction completed at the frame end is handed over only
    // after a further delay. The second request has to fall into that gap.
    QVERIFY(frameEnds.wait(kWaitMs));
    // The reply to K waits for its delay when B is asked for: B goes at once, K is dropped.
    Transaction second = read(1, reg::kBBase, 1, modbus::Sender::Buttons);
    second.completion = Transaction::Completion::FrameEnd;
    second.done = [&](const Result &r) { b = r; };
    line.scheduler->submit(std::move(second));
    // Checked before the event loop runs again: the module has heard only the first request so
    // far.
    QCOMPARE(line.module->rawFrames().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(b.has_value(), kWaitMs);
    QCOMPARE(device::readValues(b->reply, 1).value(), std::vector<std::uint16_t>{0x2222});
    // Longer than the 300 ms by which a frame-end reply is delayed, so a handover of the dropped
    // request would have shown by now.
    QTest::qWait(500);
    // A replaced request is dropped without a call of its done. That differs from a hold, which
    // ends the running transaction with Withdrawn.
    QVERIFY(!k.has_value());
}

void TestLineScheduler::holdAndRelease()
{
    Line line;
    // While held, the scheduler still accepts requests but sends none: the one below stays in the
    // queue until release().
    line.scheduler->hold();
    QVERIFY(line.scheduler->held());
    std::optional<Result> result;
    Transaction t = read(1, reg::kId, 1);
    t.done = [&](const Result &r) { result = r; };
    line.scheduler->submit(std::move(t));
    // Time enough for a request to go out if the hold did not work.
    QTest::qWait(400);
    QVERIFY(line.module->rawFrames().isEmpty());
    QVERIFY(!result);
    QCOMPARE(line.scheduler->queued(), 1);

    line.scheduler->release();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    QCOMPARE(result->outcome, Outcome::Reply);

    // A hold while a transaction runs ends it: the holder drives the port now.
    line.module->setExtraReplyDelay(300ms);
    result.reset();
    Transaction running = read(1, reg::kId, 1);
    running.done = [&](const Result &r) { result = r; };
    line.scheduler->submit(std::move(running));
    // Ends the running transaction inside the call. The checks below follow without a turn of the
    // event loop, so the holder can use the port as soon as hold() returns.
    line.scheduler->hold();
    QVERIFY(result);
    QCOMPARE(result->outcome, Outcome::Withdrawn);
    QVERIFY(!line.scheduler->busy());
    line.scheduler->release();
}

void TestLineScheduler::cancelQueuedAndRunning()
{
    Line line;
    line.module->setReg(reg::kId, 0x0102);
    line.module->setReg(reg::kStationAddress, 1);
    line.module->setExtraReplyDelay(100ms);
    int calledFirst = 0;
    int calledSecond = 0;
    std::optional<Result> third;
    Transaction a = read(1, reg::kTemperatureBase, 1);
    a.done = [&](const Result &) { ++calledFirst; };
    Transaction b = read(1, reg::kStationAddress, 1);
    b.done = [&](const Result &) { ++calledSecond; };
    Transaction c = read(1, reg::kId, 1);
    c.done = [&](const Result &r) { third = r; };
    // The numbers returned are what cancel() takes. They are positive and grow with each
    // submission.
    const int running = line.scheduler->submit(std::move(a));
    const int queued = line.scheduler->submit(std::move(b));
    line.scheduler->submit(std::move(c));
    QVERIFY(running > 0 && queued > running);
    // The queued request is simply taken out. The running one is already on the line: it loses its
    // done, but the line stays taken until its reply has been dealt with, so that the next request
    // cannot receive it.
    line.scheduler->cancel(queued);
    line.scheduler->cancel(running);
    QTRY_VERIFY_WITH_TIMEOUT(third.has_value(), kWaitMs);
    // The running one's reply was still awaited: the next got its own.
    QCOMPARE(device::readValues(third->reply, 1).value(), std::vector<std::uint16_t>{0x0102});
    // A cancelled transaction gets no call at all, not even one with an outcome.
    QCOMPARE(calledFirst, 0);
    QCOMPARE(calledSecond, 0);
    // The read of the station address was cancelled in the queue and so never reached the module.
    QCOMPARE(line.module->receivedFrames(),
             (QList<QByteArray>{device::readRequest(1, reg::kTemperatureBase, 1),
                                device::readRequest(1, reg::kId, 1)}));

    // By sender.
    int calls = 0;
    // The first of the three runs at once and the other two wait, so cancelSender() meets both
    // cases.
    for (int i = 0; i < 3; ++i) {
        Transaction t = read(1, reg::kId, 1, modbus::Sender::Scan);
        t.done = [&](const Result &) { ++calls; };
        line.scheduler->submit(std::move(t));
    }
    line.scheduler->cancelSender(modbus::Sender::Scan);
    QCOMPARE(line.scheduler->queued(), 0);
    // The queue is empty at once, but the request already sent still keeps the line busy until its
    // reply or its timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!line.scheduler->busy(), kWaitMs);
    // Gives a stray call of done time to arrive before the count is checked.
    QTest::qWait(200);
    QCOMPARE(calls, 0);
}

void TestLineScheduler::closingThePortCancelsEverything()
{
    Line line;
    line.module->setExtraReplyDelay(300ms);
    QSignalSpy closed(line.scheduler.get(), &LineScheduler::lineClosed);
    QList<Outcome> outcomes;
    for (int i = 0; i < 3; ++i) {
        Transaction t = read(1, reg::kId, 1);
        t.done = [&](const Result &r) { outcomes << r.outcome; };
        line.scheduler->submit(std::move(t));
    }
    line.comm.CloseComm();
    // CloseComm() itself hands out the outcomes, to the running transaction and to the two behind
    // it, before it returns. Closing is no silent cancel: each sender is told why.
    QCOMPARE(outcomes,
             (QList<Outcome>{Outcome::LineClosed, Outcome::LineClosed, Outcome::LineClosed}));
    // One signal for the line, however many transactions it ended.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!line.scheduler->busy());

    // A closed port: LineClosed, from the event loop.
    Transaction t = read(1, reg::kId, 1);
    t.done = [&](const Result &r) { outcomes << r.outcome; };
    line.scheduler->submit(std::move(t));
    // Still three right after submit(): on a closed port the outcome is not delivered from within
    // the call, so a caller can finish its own bookkeeping before done runs.
    QCOMPARE(outcomes.size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 4, kWaitMs);
    QCOMPARE(outcomes.last(), Outcome::LineClosed);

    // A lost port: told apart from a closed one.
    QVERIFY(line.comm.OpenComm(1, 9600, 0, 0) == cComm::Opened);
    Transaction u = read(1, reg::kId, 1);
    u.done = [&](const Result &r) { outcomes << r.outcome; };
    line.scheduler->submit(std::move(u));
    // Stopping the simulator takes away the far end of the pseudo-terminal, which the port sees as
    // a device that has gone.
    line.module->stop();
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 5, kWaitMs);
    QCOMPARE(outcomes.last(), Outcome::LineLost);
    // A loss also gives lineClosed; the outcome LineLost tells the two apart.
    QCOMPARE(closed.size(), 2);
}

void TestLineScheduler::statsCountEachOutcome()
{
    Line line;
    QSignalSpy changed(line.scheduler.get(), &LineScheduler::statsChanged);
    QCOMPARE(line.run(read(1, reg::kId, 1)).outcome, Outcome::Reply);
    QCOMPARE(line.run(read(1, 0x7000, 1)).outcome, Outcome::Exception);
    line.module->setCorruptReplyCrc(true);
    QCOMPARE(line.run(read(1, reg::kId, 1)).outcome, Outcome::WrongReply);
    line.module->setCorruptReplyCrc(false);
    line.module->setMuted(true);
    Transaction silent = read(1, reg::kId, 1);
    silent.timeout = 100ms;
    QCOMPARE(line.run(silent).outcome, Outcome::NoReply);
    const modbus::LineStats s = line.scheduler->stats();
    // Four requests with four different endings, one in each counter. The CRC fault is counted
    // apart from silence and is not a reply either.
    QCOMPARE(s.requests, 4);
    QCOMPARE(s.replies, 1);
    QCOMPARE(s.exceptions, 1);
    QCOMPARE(s.crcFaults, 1);
    QCOMPARE(s.noReplies, 1);
    QVERIFY(s.lastReplyTime.has_value());
    QVERIFY(*s.lastReplyTime < 500ms);
    // At least two changes for each of the four transactions, so a display that follows the signal
    // sees both the request and its outcome.
    QVERIFY(changed.size() >= 8);

    // Counted since the port was opened.
    line.comm.CloseComm();
    line.module->setMuted(false);
    QCOMPARE(line.comm.OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    QCOMPARE(line.scheduler->stats().requests, 0);
    // The time of the last reply goes back to "none", not to zero, which would read as a very
    // quick reply.
    QVERIFY(!line.scheduler->stats().lastReplyTime);
}

void TestLineScheduler::deadlineEndsABabblingLine_data()
{
    // Both ways of completion are tried, because each could wait for something that does not come
    // on this line: a frame of the right length, or a silence.
    QTest::addColumn<Transaction::Completion>("completion");
    QTest::newRow("taken on arrival") << Transaction::Completion::Arrival;
    QTest::newRow("form's frame end") << Transaction::Completion::FrameEnd;
}

// One byte every 20 ms never leaves the 100 ms of silence a frame end needs: the transaction
// ends at its deadline all the same, on line noise.
void TestLineScheduler::deadlineEndsABabblingLine()
{
    QFETCH(Transaction::Completion, completion);
    Line line;
    line.module->setMuted(true);
    // Keeps the timeout short; the transaction has to run its full length here.
    line.scheduler->setReplyMargin(100ms);
    const auto timeout = line.scheduler->replyTimeout(8, 7);
    QTimer trickle;
    trickle.setInterval(20);
    connect(&trickle, &QTimer::timeout, this, [&] { line.module->injectRaw(hex("A5")); });
    Transaction t = read(1, reg::kId, 1, modbus::Sender::Buttons);
    t.completion = completion;
    const QByteArray request = t.request;
    QSignalSpy sent(line.scheduler.get(), &LineScheduler::frameSent);
    // The noise begins only once the request has gone out, so it falls into this transaction.
    // qOverload<> picks the start() without an argument, which uses the interval set above.
    connect(line.scheduler.get(), &LineScheduler::frameSent, &trickle, qOverload<>(&QTimer::start));
    const Result r = line.run(t);
    trickle.stop();
    QCOMPARE(r.outcome, Outcome::WrongReply);
    QCOMPARE(r.fault, ReplyFault::LineNoise);
    QVERIFY(r.received > 0);
    // Single bytes at this pace stay within what a transaction may hold, so nothing is thrown
    // away. transactionHoldsOneFrame covers the other case.
    QCOMPARE(r.dropped, 0);
    // Once the timeout has passed while bytes still arrive, the scheduler grants a further grace
    // period before it gives up. The wait must therefore cover both.
    QVERIFY2(r.waited >= timeout + LineScheduler::kDeadlineGrace,
             qPrintable(QString::number(r.waited.count())));
    QVERIFY2(r.waited < timeout + LineScheduler::kDeadlineGrace + 10s,
             qPrintable(QString::number(r.waited.count())));
    QCOMPARE(line.scheduler->stats().lineNoise, 1);
    const auto history = line.scheduler->history();
    QVERIFY(!history.empty());
    // Noise leaves one entry that gives the number of bytes and the outcome but not the bytes
    // themselves, so a babbling line does not fill the history.
    QVERIFY(history.back().noise);
    QCOMPARE(history.back().note, std::optional<Outcome>(Outcome::WrongReply));
    QCOMPARE(history.back().received, r.received);
    QVERIFY(history.back().bytes.isEmpty());
}

// A burst far longer than a frame: the transaction keeps one frame's worth and counts the rest
// as dropped, in its result, the line's statistics and the history.
void TestLineScheduler::transactionHoldsOneFrame()
{
    Line line;
    line.module->setMuted(true);
    QByteArray burst(100000, Qt::Uninitialized);
    // Each byte has its top bit set and lies between 0x80 and 0xFE: index 1 gives 0x87, index 18
    // gives 0xFE, index 19 gives 0x86. The station's 01 does not occur, so no stretch of the burst
    // can pass for the start of a reply.
    for (qsizetype i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(0x80 | (i * 7 % 127));
    // Once request and reply could have been on the line: a burst complete before that is
    // nobody's, not this transaction's.
    connect(line.scheduler.get(), &LineScheduler::frameSent, this, [&] {
        // Request and reply of this read need 16 ms at 9600 baud, so 100 ms is well past the point
        // from which a frame counts as this transaction's.
        QTimer::singleShot(100ms, this, [&] { line.module->injectRaw(burst); });
    });
    const Result r = line.run(read(1, reg::kId, 1));
    QCOMPARE(r.outcome, Outcome::WrongReply);
    QVERIFY2(r.reply.size() <= LineScheduler::kMaxReplyBytes,
             qPrintable(QString::number(r.reply.size())));
    // Under load the deadline may come before the whole burst is read.
    QVERIFY(r.received > LineScheduler::kMaxReplyBytes);
    QVERIFY(r.received <= burst.size());
    // No byte is lost from the count: what came in is what was kept plus what was dropped.
    QCOMPARE(r.dropped, r.received - r.reply.size());
    QVERIFY(line.scheduler->stats().droppedBytes >= r.dropped);
    const auto history = line.scheduler->history();
    QVERIFY(!history.empty());
    QVERIFY(history.back().noise);
    QCOMPARE(history.back().dropped, r.dropped);
}

void TestLineScheduler::historyKeepsEachFrameWithItsTime()
{
    Line line;
    // Together with the time taken after the last transaction this brackets the run; the time
    // stamp of each entry has to lie between the two.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(line.run(read(1, reg::kId, 1)).outcome, Outcome::Reply);
    QCOMPARE(line.run(read(1, 0x7000, 1)).outcome, Outcome::Exception);
    line.module->setMuted(true);
    Transaction silent = read(1, reg::kId, 1, modbus::Sender::Scan);
    silent.timeout = 80ms;
    QCOMPARE(line.run(silent).outcome, Outcome::NoReply);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const auto h = line.scheduler->history();
    // Two entries for each of the three transactions: the request, and then the reply or the note
    // that none came.
    QCOMPARE(int(h.size()), 6);
    const QList<QByteArray> sent = line.module->sentFrames();
    QCOMPARE(h[0].bytes, device::readRequest(1, reg::kId, 1));
    QVERIFY(h[0].sent);
    // A sent frame has no request before it to measure from, and -1 stands for that.
    QCOMPARE(h[0].sinceRequestMs, -1);
    QCOMPARE(h[1].bytes, sent.at(0));
    QVERIFY(!h[1].sent);
    // A plain reply carries no note. The exception and the silence below do, since their entries
    // need an explanation.
    QVERIFY(!h[1].note);
    QVERIFY(h[1].sinceRequestMs >= 0 && h[1].sinceRequestMs < 500);
    QCOMPARE(h[3].bytes, sent.at(1));
    QCOMPARE(h[3].note, std::optional<Outcome>(Outcome::Exception));
    QCOMPARE(h[4].sender, modbus::Sender::Scan);
    // Nothing came in, so the entry has no bytes. It exists for its note and for the time waited,
    // at least the 80 ms of the timeout.
    QVERIFY(h[5].bytes.isEmpty());
    QCOMPARE(h[5].note, std::optional<Outcome>(Outcome::NoReply));
    QVERIFY(h[5].sinceRequestMs >= 80);
    for (std::size_t i = 0; i < h.size(); ++i) {
        QVERIFY(h[i].when.toMSecsSinceEpoch() >= before);
        QVERIFY(h[i].when.toMSecsSinceEpoch() <= after);
        if (i > 0)
            QVERIFY(h[i].when >= h[i - 1].when);
    }
    QCOMPARE(h[1].sender, modbus::Sender::Live);
}

void TestLineScheduler::historyBounds_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("kept");
    // The history has two limits, on the number of frames and on their bytes. Small frames reach
    // the first before the second.
    QTest::newRow("150,000 short frames: the count bounds")
        << 8 << 150000 << modbus::TrafficHistory::kMaxFrames;
    // 40,000 frames of 256 bytes are 10,240,000 bytes. The number kept is the byte limit divided
    // by the frame size and rounded down, since an entry is kept whole or not at all.
    QTest::newRow("long frames: the bytes bound")
        << 256 << 40000 << int(modbus::TrafficHistory::kMaxBytes / 256);
    QTest::newRow("floods of 20480 bytes")
        << 20480 << 400 << int(modbus::TrafficHistory::kMaxBytes / 20480);
}

void TestLineScheduler::historyBounds()
{
    QFETCH(int, frameSize);
    QFETCH(int, frames);
    QFETCH(int, kept);
    modbus::TrafficHistory history;
    QByteArray frame(frameSize, '\0');
    for (int i = 0; i < frames; ++i) {
        // Writes the running number into the start of the frame, so that each stored frame can be
        // told from the others. The smallest frame, 8 bytes, has room for it.
        std::memcpy(frame.data(), &i, sizeof i);
        // Time, direction, sender and time since the request all follow from i, so the loop below
        // can work out what each entry must hold. A mix-up between entries would show in more than
        // one field.
        history.append(1000 + i, i % 2 == 0, frame,
                       i % 3 ? modbus::Sender::Live : modbus::Sender::Nobody, i, std::nullopt,
                       false);
    }
    QCOMPARE(history.size(), kept);
    QVERIFY(history.bytesHeld() <= modbus::TrafficHistory::kMaxBytes);
    // Counts more than the bytes of the frames: the bookkeeping of many short frames has to stay
    // within the bound as well.
    QVERIFY(history.memory() <= 10u * 1000 * 1000);
    const auto entries = history.entries();
    QCOMPARE(int(entries.size()), kept);
    // The newest are kept, in order, each whole.
    for (int j = 0; j < kept; j += std::max(1, kept / 1000)) {
        // The oldest were dropped, so entry 0 is frame number frames - kept: with 400 appended and
        // 100 kept it would be frame 300. In a long history the loop looks at about a thousand
        // entries spread over its whole length.
        const int i = frames - kept + j;
        const modbus::TrafficEntry &e = entries[static_cast<std::size_t>(j)];
        // -1 is no frame number, so a copy that did not happen cannot pass.
        int stored = -1;
        std::memcpy(&stored, e.bytes.constData(), sizeof stored);
        QCOMPARE(stored, i);
        QCOMPARE(int(e.bytes.size()), frameSize);
        QCOMPARE(e.when.toMSecsSinceEpoch(), qint64(1000 + i));
        QCOMPARE(e.sent, i % 2 == 0);
        QCOMPARE(e.sinceRequestMs, i);
        QCOMPARE(e.sender, i % 3 ? modbus::Sender::Live : modbus::Sender::Nobody);
    }
}

void TestLineScheduler::blockReads_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QList<int>>("raw");
    QTest::addColumn<QStringList>("texts");
    // Temperatures are signed tenths of a degree: 235 reads 23.5, -5 reads -0.5, and 1000 reads
    // 100 without a trailing zero. The value -2048 is not shown as -204.8 but as the word for an
    // error.
    QTest::newRow("temperatures, CH3 sensor fault")
        << int(reg::kTemperatureBase) << QList<int>{235, -5, -2048, 0, 1000, 1, 2, 3}
        << QStringList{"23.5", "-0.5", "错误", "0", "100", "0.1", "0.2", "0.3"};
    // Signed as well, but shown as they are: -150 travels as 0xFF6A and must not come out as
    // 65386.
    QTest::newRow("offsets, signed")
        << int(reg::kOffsetBase) << QList<int>{-150, 0, 25, 1, 2, 3, 4, 5}
        << QStringList{"-150", "0", "25", "1", "2", "3", "4", "5"};
    // Codes become names, and the row is out of numerical order, so a name taken by channel
    // instead of by code would be noticed.
    QTest::newRow("sensor types by name")
        << int(reg::kSensorTypeBase) << QList<int>{0x00, 0x01, 0x10, 0x11, 0x23, 0x1E, 0x1F, 0x17}
        << QStringList{"PT100", "PT1000", "K", "J", "+-100mV", "RES", "NTC", "N"};
    QTest::newRow("enable") << int(reg::kEnableBase) << QList<int>{1, 0, 1, 1, 0, 0, 1, 0}
                            << QStringList{"开启", "关闭", "开启", "开启",
                                           "关闭", "关闭", "开启", "关闭"};
    // The counterpart to the offsets: 65535 must stay positive and not become -1.
    QTest::newRow("K, unsigned") << int(reg::kKBase) << QList<int>{65535, 10000, 1, 2, 3, 4, 5, 6}
                                 << QStringList{"65535", "10000", "1", "2", "3", "4", "5", "6"};
}

void TestLineScheduler::blockReads()
{
    QFETCH(int, which);
    QFETCH(QList<int>, raw);
    QFETCH(QStringList, texts);
    Line line;
    // The cast stores a negative value as its 16-bit pattern, as it stands in a register: -5
    // becomes 0xFFFB.
    for (int i = 0; i < reg::kChannelCount; ++i)
        line.module->setReg(static_cast<std::uint16_t>(which + i),
                            static_cast<std::uint16_t>(raw.at(i)));
    device::BlockReader reader(line.scheduler.get(), modbus::Sender::Live);
    // Empty until the callback has run; that is what the wait below looks at.
    std::optional<device::ChannelValues> values;
    device::BlockOutcome outcome;
    reader.readChannels(1, static_cast<device::ChannelRegister>(which),
                        [&](const device::ChannelValues &v, const device::BlockOutcome &o) {
                            values = v;
                            outcome = o;
                        });
    QTRY_VERIFY_WITH_TIMEOUT(values.has_value(), kWaitMs);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    for (int i = 0; i < reg::kChannelCount; ++i) {
        // The raw register is handed over beside its text, unsigned, whatever sign the text gives
        // it.
        QCOMPARE(values->at(i).raw, std::optional<std::uint16_t>(std::uint16_t(raw.at(i))));
        QCOMPARE(values->at(i).text, texts.at(i));
    }
    // One request of eight registers.
    QCOMPARE(line.module->receivedFrames(),
             QList<QByteArray>{device::readRequest(1, static_cast<std::uint16_t>(which), 8)});
}

void TestLineScheduler::moduleRegisters()
{
    Line line;
    // Stored as 0xFFE7. The check for -25 below shows that the reader gives this register its sign
    // back.
    line.module->setReg(reg::kModuleTemperature, static_cast<std::uint16_t>(-25));
    line.module->setReg(reg::kId, 0xBEEF);
    device::BlockReader reader(line.scheduler.get(), modbus::Sender::Profile);
    // Two levels with different meanings: the outer one says whether the callback has come, the
    // inner one whether it brought values.
    std::optional<std::optional<device::ModuleValues>> result;
    reader.readModule(
        1, [&](const std::optional<device::ModuleValues> &v, const device::BlockOutcome &o) {
            QVERIFY(o.ok);
            result = v;
        });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    QVERIFY(result->has_value());
    const device::ModuleValues m = **result;
    QCOMPARE(m.station, std::uint16_t(1));
    QCOMPARE(m.baudCode, std::uint16_t(reg::kModuleBaud9600Code));
    QCOMPARE(m.moduleTemperature, std::int16_t(-25));
    QCOMPARE(m.id, std::uint16_t(0xBEEF));
    QCOMPARE(m.stopCode, std::uint16_t(0));
    QCOMPARE(m.parityCode, std::uint16_t(0));
    // The module's own settings come in one request too, six registers from the station address
    // on.
    QCOMPARE(line.module->receivedFrames(),
             QList<QByteArray>{device::readRequest(1, reg::kStationAddress, 6)});

    // A silent module: no values, and the reason.
    line.module->setMuted(true);
    // The module will not answer now, so a short margin saves waiting for the default one.
    line.scheduler->setReplyMargin(50ms);
    result.reset();
    device::BlockOutcome outcome;
    reader.readModule(
        1, [&](const std::optional<device::ModuleValues> &v, const device::BlockOutcome &o) {
            // An empty v still fills the outer optional, and so the wait below ends on a failed
            // read as well.
            result = v;
            outcome = o;
        });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    QVERIFY(!result->has_value());
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, QStringLiteral("无应答"));
    // The kind travels with the words: nothing needs to read them to decide.
    QCOMPARE(outcome.kind(), Outcome::NoReply);
}

void TestLineScheduler::fallbackToSingleReads()
{
    sim::ModuleSimulator::Options options;
    // The simulated module refuses a read of several registers and answers single ones.
    options.singleReads = true;
    Line line(options);
    for (int i = 0; i < reg::kChannelCount; ++i)
        line.module->setReg(static_cast<std::uint16_t>(reg::kTemperatureBase + i),
                            static_cast<std::uint16_t>(100 + i));
    QSignalSpy fellBack(line.scheduler.get(), &LineScheduler::fellBackToSingleReads);
    device::BlockReader live(line.scheduler.get(), modbus::Sender::Live);
    device::BlockReader profile(line.scheduler.get(), modbus::Sender::Profile);

    // Two readers for two senders, one after the other. What the first learns about the module is
    // kept in the scheduler, so the second does not try the block again.
    for (device::BlockReader *reader : {&live, &profile}) {
        std::optional<device::ChannelValues> values;
        device::BlockOutcome outcome;
        reader->readChannels(1, device::ChannelRegister::Temperature,
                             [&](const device::ChannelValues &v, const device::BlockOutcome &o) {
                                 values = v;
                                 outcome = o;
                             });
        QTRY_VERIFY_WITH_TIMEOUT(values.has_value(), kWaitMs);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        for (int i = 0; i < reg::kChannelCount; ++i)
            QCOMPARE(values->at(i).text, device::temperatureText(std::int16_t(100 + i)));
    }
    // The first read tried the block once; every read after it, of any sender, went single.
    QList<QByteArray> expected{device::readRequest(1, reg::kTemperatureBase, 8)};
    // With the refused block that makes 1 + 2 × 8 = 17 requests, in the order of the channels.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < reg::kChannelCount; ++i)
            expected << device::readRequest(
                1, static_cast<std::uint16_t>(reg::kTemperatureBase + i), 1);
    QCOMPARE(line.module->receivedFrames(), expected);
    QCOMPARE(fellBack.size(), 1);
    QCOMPARE(fellBack.first().at(0).value<std::uint8_t>(), std::uint8_t(1));
    // Remembered for each station on its own: another module on the same line may well take
    // blocks.
    QVERIFY(line.scheduler->singleReads(1));
    QVERIFY(!line.scheduler->singleReads(2));

    // The module registers too; and the port opened again forgets it.
    std::optional<device::ModuleValues> module;
    // This read also asks for several registers, so it has to be put together from single ones
    // here.
    live.readModule(
        1, [&](const std::optional<device::ModuleValues> &v, const device::BlockOutcome &o) {
            QVERIFY(o.ok);
            module = v;
        });
    QTRY_VERIFY_WITH_TIMEOUT(module.has_value(), kWaitMs);
    QCOMPARE(module->station, std::uint16_t(1));
    line.comm.CloseComm();
    QCOMPARE(line.comm.OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    QVERIFY(!line.scheduler->singleReads(1));
}

void TestLineScheduler::blockReaderCancel()
{
    sim::ModuleSimulator::Options options;
    options.singleReads = true;
    Line line(options);
    int calls = 0;
    {
        // The reader's life ends with this block, while its last request may still be on the line.
        // No callback may come after that.
        device::BlockReader reader(line.scheduler.get(), modbus::Sender::Live);
        reader.readChannels(
            1, device::ChannelRegister::Temperature,
            [&](const device::ChannelValues &, const device::BlockOutcome &) { ++calls; });
        // Past the refused block read, into the single reads.
        QTRY_VERIFY_WITH_TIMEOUT(line.module->receivedFrames().size() >= 3, kWaitMs);
        reader.cancel();
    }
    // One more frame is allowed below, for a request that was already on its way when the reader
    // was cancelled. Any beyond that would mean that the chain of single reads went on.
    const int heard = int(line.module->receivedFrames().size());
    // Long enough for several more single reads to follow if the cancel had not stopped them.
    QTest::qWait(600);
    QCOMPARE(calls, 0);
    QVERIFY(line.module->receivedFrames().size() <= heard + 1);
    QVERIFY(!line.scheduler->busy());
}

int main(int argc, char **argv)
{
    // Static, so that the directory stays until the program ends and outlives the application
    // object and the tests that use the settings in it.
    static QTemporaryDir settings;
    // Set before the application and the first use of the settings, so that the tests read and
    // write in the temporary directory and leave the user's own configuration alone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqm5516"));
    TestLineScheduler test;
    return QTest::qExec(&test, argc, argv);
}

void TestLineScheduler::collisionAtStationZero_data()
{
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<bool>("collides");
    QTest::addColumn<int>("secondLateMs"); // the second module answers this much later
    QTest::newRow("two modules, taken on arrival") << QList<int>{1, 2} << false << true << 0;
    QTest::newRow("two modules, the buttons' frame end") << QList<int>{1, 2} << true << true << 0;
    // 600 ms puts the second reply well behind the first one and the silence after it, so the
    // first transaction is over when it arrives.
    QTest::newRow("two modules, the second after the frame end")
        << QList<int>{1, 2} << false << true << 600;
    // The rows with one module guard the other side: a lone module that answers station 0 under
    // its own address must not be reported as a collision.
    QTest::newRow("one module, taken on arrival") << QList<int>{1} << false << false << 0;
    QTest::newRow("one module, the buttons' frame end") << QList<int>{1} << true << false << 0;
}

// Every module on the line answers station 0; the simulator's replies stay apart, so each
// arrives with its CRC right, one after the other.
void TestLineScheduler::collisionAtStationZero()
{
    QFETCH(QList<int>, stations);
    QFETCH(bool, buttons);
    QFETCH(bool, collides);
    QFETCH(int, secondLateMs);
    sim::ModuleSimulator::Options options;
    // One simulator plays all the stations in the list on the same pseudo-terminal.
    options.addresses = stations;
    Line line(options);
    // Only the late row comes here, and it names two stations, so at(1) exists.
    if (secondLateMs > 0)
        line.module->station(stations.at(1))
            ->setExtraReplyDelay(std::chrono::milliseconds(secondLateMs));
    QSignalSpy found(line.scheduler.get(), &LineScheduler::collisionFound);
    // Makes a fresh transaction for each call, since run() consumes the one it is given. The
    // buttons differ in their completion as well as in their sender.
    const auto broadcast = [buttons] {
        Transaction t = read(0, reg::kTemperatureBase, 1,
                             buttons ? modbus::Sender::Buttons : modbus::Sender::Live);
        if (buttons)
            t.completion = Transaction::Completion::FrameEnd;
        return t;
    };

    QSignalSpy late(line.scheduler.get(), &LineScheduler::lateReply);
    // The outcome depends on how the frames fall. Taken on arrival, the first module's reply may
    // be complete before the second's comes; at the frame end both may be held together.
    const Result first = line.run(broadcast());
    // Two stations' frames held as one reply are told as a collision, not as a CRC fault.
    if (first.outcome == Outcome::WrongReply)
        QCOMPARE(first.fault, ReplyFault::Collision);
    if (secondLateMs > 0) {
        // The first reply had its outcome; the other station's frame comes on an idle line.
        QCOMPARE(first.outcome, Outcome::Reply);
        // The frame may have come in before this line is reached. The spy's wait() looks only for
        // new signals, so the count is checked first.
        QVERIFY(late.size() > 0 || late.wait(kWaitMs));
        QVERIFY(line.scheduler->collision());
    }
    // The next request takes whatever the first one's outcome left on the line.
    const Result second = line.run(broadcast());
    // With one module both requests must end in plain replies, and the line must show no trace of
    // a collision or a CRC fault.
    if (!collides) {
        QCOMPARE(first.outcome, Outcome::Reply);
        QCOMPARE(second.outcome, Outcome::Reply);
        QVERIFY(!line.scheduler->collision());
        QCOMPARE(found.size(), 0);
        QCOMPARE(line.scheduler->stats().crcFaults, 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(line.scheduler->collision(), kWaitMs);
    QCOMPARE(found.size(), 1); // told once
    // Two good frames run together do not have a valid CRC as a whole. They must not count as a
    // checksum fault, which would point to bad wiring.
    QCOMPARE(line.scheduler->stats().crcFaults, 0);
    // Remembered until the port closes.
    line.comm.CloseComm();
    QVERIFY(!line.scheduler->collision());
}

void TestLineScheduler::scanOfSeveralModulesIsACollision()
{
    Line line;
    QSignalSpy found(line.scheduler.get(), &LineScheduler::collisionFound);
    // One module is the normal case, so it sets nothing; from two on, station 0 would be answered
    // more than once.
    line.scheduler->noteModulesFound(1);
    QVERIFY(!line.scheduler->collision());
    line.scheduler->noteModulesFound(2);
    QVERIFY(line.scheduler->collision());
    // The scan's table shows them: nothing is told, but a write at station 0 will ask.
    QCOMPARE(found.size(), 0);
    line.comm.CloseComm();
    QVERIFY(!line.scheduler->collision());
}

#include "test_linescheduler.moc"
