// Every sender of the line scheduler behind an adapter that echoes each request, against the
// simulated module in this process: block reads, single and block writes decoded as without the
// echo, the echo never taken for a reply, and the port's echo setting obeyed.
#include "session/blockread.h"
#include "session/profileio.h"
#include "device/registers.h"
#include "modbus/codec.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "base/settingsstore.h"
#include "sim/module_simulator.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using modbus::LineScheduler;
using modbus::Outcome;
using modbus::Result;
using modbus::Transaction;
using namespace std::chrono_literals;

namespace
{
constexpr int kWaitMs = 20000;

// A simulated module as COM1, a port object with its scheduler on it, and what they said.
struct Line {
    QTemporaryDir dir;
    std::unique_ptr<sim::ModuleSimulator> module;
    PortMap ports; // reads the port options of the settings
    QTimer poll;
    cComm comm{ports};
    std::unique_ptr<LineScheduler> scheduler;
    int echoTold = 0;
    int late = 0;
    int repliesSent = 0; // by the module

    explicit Line(bool echo)
    {
        sim::ModuleSimulator::Options options;
        options.measurementInterval = 0ms;
        options.echo = echo;
        module = std::make_unique<sim::ModuleSimulator>(options);
        if (!module->start(dir.filePath(QStringLiteral("com1"))))
            qFatal("simulator: %s", qPrintable(module->errorString()));
        QObject::connect(module.get(), &sim::ModuleSimulator::frameSent, [this] { ++repliesSent; });
        ports.setSystemPortsEnabled(false);
        ports.setExplicit({{1, module->linkPath()}});
        poll.setTimerType(Qt::PreciseTimer);
        comm.InitObject(&poll);
        QObject::connect(&comm, &cComm::AdapterEcho, [this] { ++echoTold; });
        scheduler = std::make_unique<LineScheduler>(&comm);
        // A module's reply must not turn into a no-reply on a machine that stalls for seconds;
        // the tests of a silent module set their own margin.
        scheduler->setReplyMargin(std::chrono::milliseconds(kWaitMs / 4));
        QObject::connect(scheduler.get(), &LineScheduler::lateReply, [this] { ++late; });
        if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened)
            qFatal("port did not open");
    }

    // Submits and waits for the outcome; also tells whether the module's reply had left by then.
    Result run(const QByteArray &request, int replyLength, bool *afterReply = nullptr,
               Transaction::Completion completion = Transaction::Completion::Arrival)
    {
        std::optional<Result> result;
        const int sentBefore = repliesSent;
        Transaction t;
        t.request = request;
        t.expectedReplyLength = replyLength;
        t.completion = completion;
        t.sender = completion == Transaction::Completion::FrameEnd ? modbus::Sender::Buttons
                                                                   : modbus::Sender::Profile;
        t.done = [&](const Result &r) {
            result = r;
            if (afterReply)
                *afterReply = repliesSent > sentBefore;
        };
        scheduler->submit(std::move(t));
        if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
            qWarning("no outcome");
        return result.value_or(Result{});
    }
};

void storePortSetting(const QString &key, const QString &value)
{
    const auto settings = openAppSettings();
    if (value.isEmpty())
        settings->remove(key);
    else
        settings->setValue(key, value);
    settings->sync();
}

} // namespace

class TestEchoLine : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void everySender_data();
    void everySender();
    void echoOnFromTheFirstWrite();
    void echoOffKeepsTheGluedBytes();
    void echoAloneIsNoAnswer();
    void echoAloneIsNoWrite_data();
    void echoAloneIsNoWrite();
    void firstWriteSettlesThePort_data();
    void firstWriteSettlesThePort();
    void lateReplyIsItsOwnWrites_data();
    void lateReplyIsItsOwnWrites();
    void strayByteAfterAReplyIsNoEcho();
    void profileWritesBehindAnEchoAlone_data();
    void profileWritesBehindAnEchoAlone();
};

void TestEchoLine::cleanup()
{
    storePortSetting(QStringLiteral("Ports/COM1.echo"), QString());
}

void TestEchoLine::everySender_data()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("plain line") << false;
    QTest::newRow("echoing adapter") << true;
}

void TestEchoLine::everySender()
{
    QFETCH(bool, echo);
    Line line(echo);
    const QList<int> temperatures{235, -5, -2048, 0, 1000, 1, 2, 3};
    for (int i = 0; i < reg::kChannelCount; ++i)
        line.module->setReg(static_cast<std::uint16_t>(reg::kTemperatureBase + i),
                            static_cast<std::uint16_t>(temperatures.at(i)));
    QVERIFY(line.module->setReg(reg::kId, 0x1234));

    device::BlockReader reader(line.scheduler.get(), modbus::Sender::Live);
    std::optional<std::optional<device::ModuleValues>> module;
    device::BlockOutcome outcome;
    reader.readModule(
        1, [&](const std::optional<device::ModuleValues> &v, const device::BlockOutcome &o) {
            module = v;
            outcome = o;
        });
    QTRY_VERIFY_WITH_TIMEOUT(module.has_value(), kWaitMs);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(module->has_value());
    QCOMPARE(int((*module)->station), 1);
    QCOMPARE(int((*module)->baudCode), reg::kModuleBaud9600Code);
    QCOMPARE(int((*module)->id), 0x1234);

    std::optional<device::ChannelValues> channels;
    reader.readChannels(1, device::ChannelRegister::Temperature,
                        [&](const device::ChannelValues &v, const device::BlockOutcome &o) {
                            channels = v;
                            outcome = o;
                        });
    QTRY_VERIFY_WITH_TIMEOUT(channels.has_value(), kWaitMs);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(channels->at(2).text, QStringLiteral("错误"));
    QCOMPARE(channels->at(0).text, QStringLiteral("23.5"));
    QCOMPARE(channels->at(1).text, QStringLiteral("-0.5"));

    // A single write: its reply equals its request, so only the module's own reply may end it.
    const QByteArray write = device::writeRequest(1, reg::kOffsetBase + 3, 0xFF9C);
    bool afterReply = false;
    Result r = line.run(write, int(write.size()), &afterReply);
    QCOMPARE(r.outcome, Outcome::Reply);
    QCOMPARE(r.reply, write);
    QVERIFY(afterReply);
    QCOMPARE(line.module->reg(reg::kOffsetBase + 3), std::uint16_t(0xFF9C));

    const QByteArray block = device::writeBlockRequest(1, reg::kKBase, {1, 2, 3, 4, 5, 6, 7, 8});
    r = line.run(block, 8, &afterReply);
    QCOMPARE(r.outcome, Outcome::Reply);
    QCOMPARE(r.reply, codec::buildFrame(QStringLiteral("01 10 06 04 00 08")).value());
    QVERIFY(afterReply);
    QCOMPARE(line.module->reg(reg::kKBase + 7), std::uint16_t(8));

    // An exception reply after the echo is still the module's exception.
    r = line.run(device::writeRequest(1, reg::kModuleTemperature, 1), 8);
    QCOMPARE(r.outcome, Outcome::Exception);
    QCOMPARE(int(r.exceptionCode), 2);

    QCOMPARE(line.echoTold, echo ? 1 : 0);
    QCOMPARE(line.late, 0);
    QCOMPARE(line.comm.echoing(), echo);
    QCOMPARE(line.scheduler->stats().noReplies, 0);
    QCOMPARE(line.scheduler->stats().crcFaults, 0);

    // A port opened anew knows nothing of the adapter, and tells again.
    line.comm.CloseComm();
    QVERIFY(!line.comm.echoing());
    QCOMPARE(line.comm.OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    r = line.run(device::readRequest(1, reg::kId, 1), device::readReplyLength(1));
    QCOMPARE(r.outcome, Outcome::Reply);
    QCOMPARE(line.echoTold, echo ? 2 : 0);
}

// With the echo set on, even the first request of an opened port, a single write, is not
// ended by its own copy.
void TestEchoLine::echoOnFromTheFirstWrite()
{
    storePortSetting(QStringLiteral("Ports/COM1.echo"), QStringLiteral("on"));
    Line line(true);
    QCOMPARE(line.comm.echoMode(), modbus::EchoMode::On);
    const QByteArray write = device::writeRequest(1, reg::kOffsetBase, 25);
    bool afterReply = false;
    const Result r = line.run(write, int(write.size()), &afterReply);
    QCOMPARE(r.outcome, Outcome::Reply);
    QVERIFY(afterReply);
    QCOMPARE(line.late, 0);
    QCOMPARE(line.echoTold, 1);
}

// Off: nothing is taken away, and the echo glued to the reply is no reply.
void TestEchoLine::echoOffKeepsTheGluedBytes()
{
    storePortSetting(QStringLiteral("Ports/COM1.echo"), QStringLiteral("off"));
    Line line(true);
    const QByteArray read = device::readRequest(1, reg::kStationAddress, 1);
    const Result r = line.run(read, device::readReplyLength(1));
    QCOMPARE(r.outcome, Outcome::WrongReply);
    QVERIFY(r.reply.startsWith(read));
    QCOMPARE(line.echoTold, 0);
}

// The adapter hands the probe back but no module answers: nobody reading the line, the
// searches included, is given the copy as an answer.
void TestEchoLine::echoAloneIsNoAnswer()
{
    Line line(true);
    line.module->setMuted(true);
    line.scheduler->setReplyMargin(1000ms);
    QSignalSpy frameEnds(&line.comm, &cComm::OnComm);
    const QByteArray probe = codec::buildFrame(QStringLiteral("00 03 00 00 00 05")).value();
    const Result r = line.run(probe, device::readReplyLength(5));
    QCOMPARE(r.outcome, Outcome::NoReply);
    QCOMPARE(line.module->rawFrames().size(), 1); // it did reach the line
    QCOMPARE(line.echoTold, 1);
    QCOMPARE(frameEnds.size(), 0);
    QCOMPARE(line.comm.DataLen(), 0);
    QCOMPARE(modbus::probeAnswer(probe, probe), std::nullopt);
}

void TestEchoLine::echoAloneIsNoWrite_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::newRow("CH5 offset 1") << device::writeRequest(1, reg::kOffsetBase + 4, 1);
    QTest::newRow("station 5") << device::writeRequest(1, reg::kStationAddress, 5);
    QTest::newRow("restart") << device::writeRequest(1, reg::kRestart, reg::kRestartKey);
    QTest::newRow("station 0") << device::writeRequest(0, reg::kBaudCode, 6);
}

// An adapter that hands every request back, and no module behind it: a write of a new sender
// on a port whose echo is unknown is preceded by a read, which gets the echo alone; the write
// is then not sent at all, and its outcome is no reply, echo only.
void TestEchoLine::echoAloneIsNoWrite()
{
    QFETCH(QByteArray, write);
    Line line(true);
    line.module->setMuted(true);
    // Long enough for the echo to come back on a loaded machine.
    line.scheduler->setReplyMargin(1000ms);
    const Result r = line.run(write, int(write.size()));
    QCOMPARE(r.outcome, Outcome::NoReply);
    QVERIFY(r.echoOnly);
    QCOMPARE(r.request, write);
    const QList<sim::ReceivedFrame> frames = line.module->rawFrames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.front().bytes, modbus::settlingRead(write).value());
    QVERIFY(!line.comm.echoKnown());
    QCOMPARE(line.scheduler->stats().requests, 1);
    QCOMPARE(line.scheduler->stats().noReplies, 1);
}

void TestEchoLine::firstWriteSettlesThePort_data()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("plain line") << false;
    QTest::newRow("echoing adapter") << true;
}

// With a module there, the settling read's reply tells the port's echo, and the write that
// follows is confirmed by the module's own reply, never by a copy; later writes need no read.
void TestEchoLine::firstWriteSettlesThePort()
{
    QFETCH(bool, echo);
    Line line(echo);
    const QByteArray write = device::writeRequest(1, reg::kOffsetBase + 4, 1);
    bool afterReply = false;
    Result r = line.run(write, int(write.size()), &afterReply);
    QCOMPARE(r.outcome, Outcome::Reply);
    QCOMPARE(r.reply, write);
    QVERIFY(afterReply);
    QVERIFY(line.comm.echoKnown());
    QCOMPARE(line.comm.echoing(), echo);
    QCOMPARE(line.module->reg(reg::kOffsetBase + 4), std::uint16_t(1));
    QCOMPARE(line.module->receivedFrames(),
             (QList<QByteArray>{modbus::settlingRead(write).value(), write}));

    const QByteArray second = device::writeRequest(1, reg::kOffsetBase + 5, 2);
    r = line.run(second, int(second.size()), &afterReply);
    QCOMPARE(r.outcome, Outcome::Reply);
    QVERIFY(afterReply);
    QCOMPARE(line.module->receivedFrames().size(), 3);
    QCOMPARE(line.late, 0);

    // The module falls silent: on the known port the write goes at once, and an echo alone is
    // no reply.
    line.module->setMuted(true);
    line.scheduler->setReplyMargin(1000ms);
    const QByteArray third = device::writeRequest(1, reg::kOffsetBase + 6, 3);
    r = line.run(third, int(third.size()));
    QCOMPARE(r.outcome, Outcome::NoReply);
    QCOMPARE(r.echoOnly, echo);
    QCOMPARE(line.module->rawFrames().last().bytes, third);
}

void TestEchoLine::lateReplyIsItsOwnWrites_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("50 ms after the echo") << 50;
    QTest::newRow("150 ms after the echo") << 150;
    QTest::newRow("300 ms after the echo") << 300;
}

// The module answers well after the adapter's echo: each write takes its own reply, never the
// one before it, and nothing is late.
void TestEchoLine::lateReplyIsItsOwnWrites()
{
    QFETCH(int, delayMs);
    Line line(true);
    line.module->setExtraReplyDelay(std::chrono::milliseconds(delayMs));
    // Far beyond the delay, so that a loaded machine does not turn it into a no-reply.
    line.scheduler->setReplyMargin(3000ms);
    for (int ch = 0; ch < 3; ++ch) {
        const QByteArray write =
            device::writeRequest(1, static_cast<std::uint16_t>(reg::kOffsetBase + ch),
                                 static_cast<std::uint16_t>(ch + 7));
        bool afterReply = false;
        const Result r = line.run(write, int(write.size()), &afterReply);
        QCOMPARE(r.outcome, Outcome::Reply);
        QCOMPARE(r.reply.toHex(' '), write.toHex(' '));
        QVERIFY(afterReply);
        QCOMPARE(line.module->reg(static_cast<std::uint16_t>(reg::kOffsetBase + ch)),
                 std::uint16_t(ch + 7));
    }
    QVERIFY(line.comm.echoing());
    QCOMPARE(line.late, 0);
    QCOMPARE(line.scheduler->stats().noReplies, 0);
}

// A plain module that sends one stray byte after its first write's reply: the form's writes
// after it are still answered, the port is not taken for an echoing one.
void TestEchoLine::strayByteAfterAReplyIsNoEcho()
{
    Line line(false);
    bool strayed = false;
    QObject::connect(line.module.get(), &sim::ModuleSimulator::frameSent, [&] {
        if (!std::exchange(strayed, true))
            line.module->injectRaw(QByteArray("\xff", 1));
    });
    const auto button = Transaction::Completion::FrameEnd;
    const QByteArray first = device::writeRequest(1, reg::kOffsetBase, 5);
    line.run(first, int(first.size()), nullptr, button);
    QVERIFY(strayed);
    QVERIFY(!line.comm.echoing());
    for (int ch = 1; ch < 3; ++ch) {
        const QByteArray write = device::writeRequest(
            1, static_cast<std::uint16_t>(reg::kOffsetBase + ch), static_cast<std::uint16_t>(ch));
        const Result r = line.run(write, int(write.size()), nullptr, button);
        QCOMPARE(r.outcome, Outcome::Reply);
        QCOMPARE(r.reply.toHex(' '), write.toHex(' '));
    }
    QVERIFY(!line.comm.echoing());
    // The buttons send only their own frames: no settling read for them.
    QCOMPARE(line.module->receivedFrames().size(), 3);
}

void TestEchoLine::profileWritesBehindAnEchoAlone_data()
{
    QTest::addColumn<bool>("singleWrites");
    QTest::newRow("function 06 per register") << true;
    QTest::newRow("blocks of function 16") << false;
}

// The module configuration's writes behind an adapter that echoes with no module: not one cell
// is taken as written, the message says only the echo came, and no 06 reached the line.
void TestEchoLine::profileWritesBehindAnEchoAlone()
{
    QFETCH(bool, singleWrites);
    Line line(true);
    line.module->setMuted(true);
    // Long enough for the echo to come back on a loaded machine.
    line.scheduler->setReplyMargin(1000ms);
    device::ProfileSession session(line.scheduler.get());
    QSignalSpy finished(&session, &device::ProfileSession::applyFinished);
    device::ApplyOptions options;
    options.singleWrites = singleWrites;
    session.apply(1, device::Profile{}, options);
    QVERIFY(finished.wait(60000));
    const auto result = finished.front().front().value<device::ApplyResult>();
    QVERIFY(result.written.empty());
    QVERIFY(!result.wroteAll);
    QVERIFY2(result.error.contains(QStringLiteral("只收到适配器回显")), qPrintable(result.error));
    const QList<sim::ReceivedFrame> frames = line.module->rawFrames();
    QVERIFY(!frames.isEmpty());
    for (const sim::ReceivedFrame &f : frames)
        QVERIFY2(static_cast<std::uint8_t>(f.bytes.at(1)) != 0x06, f.bytes.toHex(' ').constData());
}

int main(int argc, char **argv)
{
    QTemporaryDir settingsDir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsDir.path()));
    QCoreApplication app(argc, argv);
    TestEchoLine test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_echoline.moc"
