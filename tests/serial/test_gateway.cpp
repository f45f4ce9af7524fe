// Modbus TCP gateways on loopback: the MBAP framing, the port entries, and the port object with
// its scheduler against the simulator's gateway, against pymodbus's own server (an independent
// peer) and against a hostile gateway that answers with late, foreign or broken frames.

#include "line/linescheduler.h"
#include "line/trafficlog.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "modbus/mbap.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "serial/portoptions.h"
#include "session/blockread.h"
#include "sim/module_simulator.h"
#include "tests/sim/frames.h"
#include "tests/support/tcpfixtures.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using modbus::Outcome;
using modbus::ReplyFault;
using modbus::Result;
using modbus::Transaction;
using simtest::frame;
using simtest::hex;
using simtest::show;

namespace
{

// Upper bound of a wait, not a delay: the waits poll their condition and go on as soon as it
// holds.
constexpr int kWaitMs = 20000;

// Addresses only; the tests never ask the system's resolver.
HostLookup literalLookup()
{
    return [](const QString &host, std::function<void(const HostLookupResult &)> done) {
        const QHostAddress literal(host);
        if (literal.isNull())
            done({{}, QStringLiteral("Host not found")});
        else
            done({{literal.toString()}, QString()});
    };
}

// COM1 on a port entry, its port object and scheduler.
struct Gateway {
    // Declaration order matters here: comm is built on ports and the scheduler on comm, and
    // destruction runs backwards, so the scheduler goes first and the port map last.
    PortMap ports;
    QTimer poll;
    cComm comm{ports};
    std::unique_ptr<modbus::LineScheduler> scheduler;

    // Wires the chain from map entry to scheduler and opens it. The result is kept in opened
    // instead of being checked here, so that each test can fail on it by itself. The rate stays
    // meaningful on a network port, because the reply timeout is computed from it.
    explicit Gateway(const QString &entry, int rate = 9600)
    {
        // With the system's ports off, number 1 can stand for nothing but the entry set below.
        ports.setSystemPortsEnabled(false);
        ports.setExplicit({{1, entry}});
        ports.setHostLookup(literalLookup());
        poll.setTimerType(Qt::PreciseTimer);
        comm.InitObject(&poll);
        scheduler = std::make_unique<modbus::LineScheduler>(&comm);
        // Opened last, when the timer, the host lookup and the scheduler are all in place.
        opened = comm.OpenComm(1, rate, 0, 0) == cComm::Opened;
    }

    // Submits one request and spins the event loop until its outcome is there. The scheduler, the
    // sockets and the servers living in this process share that loop, so a blocking wait would
    // stop them too. replyLength counts the RTU form, CRC included: 7 for one register, although
    // the same reply takes 11 bytes on the wire.
    Result run(const QByteArray &request, int replyLength,
               modbus::Sender sender = modbus::Sender::Live)
    {
        Transaction t;
        t.request = request;
        t.expectedReplyLength = replyLength;
        t.sender = sender;
        std::optional<Result> result;
        // Set before submit(), and the optional is tested by qWaitFor, so the outcome is seen no
        // matter how early the callback runs.
        t.done = [&](const Result &r) { result = r; };
        scheduler->submit(std::move(t));
        if (!QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs))
            qWarning("no outcome");
        // Without an outcome in time the caller gets a default Result after the warning, and its
        // own comparisons have to tell.
        return result.value_or(Result{});
    }

    bool opened = false;
};

// Builds an MBAP frame, with protocol and length open to falsification. By default adu(1, "01 03
// 02 00 01") gives 00 01 00 00 00 05 01 03 02 00 01. No CRC is added, since Modbus TCP has none.
QByteArray adu(std::uint16_t transaction, const char *unitAndPdu, std::uint16_t protocol = 0,
               std::optional<std::uint16_t> length = std::nullopt)
{
    const QByteArray body = hex(unitAndPdu);
    // The length field counts from the unit byte on, so the body's size is the honest value: 5 for
    // a unit byte and a PDU of four.
    const std::uint16_t n = length.value_or(static_cast<std::uint16_t>(body.size()));
    QByteArray out;
    for (std::uint16_t word : {transaction, protocol, n}) {
        // MBAP words go out high byte first, unlike the CRC of an RTU frame.
        out.append(static_cast<char>(word >> 8));
        out.append(static_cast<char>(word & 0xFF));
    }
    return out + body;
}

std::uint16_t transactionOf(const QByteArray &adu)
{
    // Bytes without a readable header yield the default Header's transaction instead of a failure,
    // so callers pass whole ADUs.
    return modbus::mbap::header(adu).value_or(modbus::mbap::Header{}).transaction;
}

// Whole ADUs out of what a server received, as they were sent.
QList<QByteArray> adusIn(QByteArray stream)
{
    // Works on its own copy of the stream. It stops at 0, an ADU still incomplete, and at -1, a
    // length that can't be right; either way the unread tail is left out of the list. Server
    // handlers therefore remove just the returned sizes from their buffer and keep the rest for
    // the next chunk.
    QList<QByteArray> out;
    while (modbus::mbap::aduSize(stream) > 0) {
        const int n = modbus::mbap::aduSize(stream);
        out << stream.left(n);
        stream.remove(0, n);
    }
    return out;
}

sim::ModuleSimulator::Options gatewayOptions()
{
    sim::ModuleSimulator::Options options;
    // Port 0 leaves the choice of a free port to the system, so tests take the address from
    // endpoint() once the module has started.
    options.tcpPort = 0;
    options.modbusTcp = true;
    options.measurementInterval = 0ms;
    return options;
}

// Holds no CRC; frame() adds it where the RTU form is needed.
const QString kStationReply = QStringLiteral("01 03 02 00 01"); // station register: 1

} // namespace

// Each test builds its own server and Gateway as locals, server first, so the client side is torn
// down before its peer. Apart from the settings directory, nothing is shared between tests, and
// transaction identifiers start again at 1 with each Gateway.
class TestGateway : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void framing_data();
    void framing();
    void streamSizes_data();
    void streamSizes();
    void entries_data();
    void entries();
    void requestsAndRepliesThroughTheSimulator();
    void eachRequestItsOwnTransaction();
    void stationZeroIsUnitZeroAndTakesAnyUnit();
    void gatewayExceptionsAreNoReply_data();
    void gatewayExceptionsAreNoReply();
    void replyTimeoutHasTheNetworkMargin();
    void hostileGateway_data();
    void hostileGateway();
    void lateReplyIsHandedToNobody();
    void blockReadsAgainstPymodbus_data();
    void blockReadsAgainstPymodbus();

private:
    // Lives as long as the test object, so the redirected settings stay valid through all the
    // tests and the directory is deleted at the end.
    QTemporaryDir m_settings;
};

void TestGateway::initTestCase()
{
    // Never the user's own settings: the scheduler reads its margins from them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // setPath() affects only QSettings objects made afterwards, so both formats are redirected in
    // initTestCase(), which Qt Test runs before the first test.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

// Rows from the Modbus TCP framing: the header of a request is its transaction identifier, 0,
// the count of unit and PDU bytes, the unit; the RTU form adds the CRC (low byte first).
void TestGateway::framing_data()
{
    QTest::addColumn<QString>("rtu");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<QString>("adu");
    QTest::newRow("01 03 00 1E 00 01, id 1")
        << show(frame("01 03 00 1E 00 01")) << 1
        << QStringLiteral("00 01 00 00 00 06 01 03 00 1E 00 01");
    // An identifier with two different bytes shows their order: 0x1234 must appear as 12 34.
    QTest::newRow("station 0 read of 8, id 0x1234")
        << show(frame("00 03 00 28 00 08")) << 0x1234
        << QStringLiteral("12 34 00 00 00 06 00 03 00 28 00 08");
    // The shortest body in these rows: unit, function with its top bit set, and code make length
    // 3. The identifier is the largest that 16 bits hold.
    QTest::newRow("exception 0B of station 7, id 0xFFFF")
        << show(frame("07 83 0B")) << 0xFFFF << QStringLiteral("FF FF 00 00 00 03 07 83 0B");
    // Length 0x17 is 23: unit 1, function 1, address 2, register count 2, byte count 1 and 16 data
    // bytes for eight registers.
    QTest::newRow("write of K to all, id 9")
        << show(frame("01 10 06 04 00 08 10 27 10 27 10 27 10 27 10 27 10 27 10 27 10 27 10")) << 9
        << QStringLiteral("00 09 00 00 00 17 01 10 06 04 00 08 10 27 10 27 10 27 10 27 10 27 10 27 "
                          "10 27 10 27 10");
}

// Checks the conversion both ways: the RTU frame loses its CRC and gains the header, and toRtu()
// has to compute the same CRC again, since the ADU doesn't carry it.
void TestGateway::framing()
{
    QFETCH(QString, rtu);
    QFETCH(int, transaction);
    QFETCH(QString, adu);
    const QByteArray rtuBytes = hex(rtu.toLatin1().constData());
    const std::optional<QByteArray> made =
        modbus::mbap::fromRtu(rtuBytes, static_cast<std::uint16_t>(transaction));
    QVERIFY(made.has_value());
    QCOMPARE(show(*made), adu);
    QCOMPARE(show(modbus::mbap::toRtu(*made)), rtu);
    // A frame whose CRC is wrong is no request to hand on.
    QByteArray broken = rtuBytes;
    // One flipped bit in the last CRC byte is enough; the rest of the frame is still well formed,
    // so the refusal can come from nothing but the CRC.
    broken[broken.size() - 1] = static_cast<char>(broken.at(broken.size() - 1) ^ 0x01);
    QVERIFY(!modbus::mbap::fromRtu(broken, 1));
}

// The three kinds of answer: 0 means wait for more bytes, a positive number is the size of the
// first whole ADU, and -1 means the length field can't belong to a valid frame.
void TestGateway::streamSizes_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("header begun") << QStringLiteral("00 01 00 00 00") << 0;
    // Length 5 asks for 6 + 5 = 11 bytes and 9 are there.
    QTest::newRow("body missing") << QStringLiteral("00 01 00 00 00 05 01 03 02") << 0;
    QTest::newRow("whole") << QStringLiteral("00 01 00 00 00 05 01 03 02 00 01") << 11;
    // The two extra bytes begin another ADU and must not count towards the first.
    QTest::newRow("whole and more")
        << QStringLiteral("00 01 00 00 00 05 01 03 02 00 01 00 02") << 11;
    // The bad lengths are refused with just seven bytes present, without waiting for a body.
    // Length 1 would leave a unit with no function code, and 255 exceeds the 254 that a unit byte
    // and the largest Modbus PDU of 253 bytes can fill.
    QTest::newRow("length 0") << QStringLiteral("00 01 00 00 00 00 01") << -1;
    QTest::newRow("length 1") << QStringLiteral("00 01 00 00 00 01 01") << -1;
    QTest::newRow("length 255") << QStringLiteral("00 01 00 00 00 FF 01") << -1;
}

void TestGateway::streamSizes()
{
    QFETCH(QString, stream);
    QFETCH(int, size);
    QCOMPARE(modbus::mbap::aduSize(hex(stream.toLatin1().constData())), size);
}

void TestGateway::entries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // Compared word for word with the parser's message; empty means the entry is valid. In rows
    // with a problem the host and port columns are fillers that entries() doesn't compare.
    QTest::addColumn<QString>("problem");
    QTest::newRow("default port 502") << "modbus-tcp://192.168.1.60"
                                      << "192.168.1.60" << 502 << "";
    QTest::newRow("port given") << "modbus-tcp://gw.plant:1502"
                                << "gw.plant" << 1502 << "";
    // Blanks around the entry, capitals in the scheme and a closing slash must all leave the same
    // host and default port.
    QTest::newRow("any case, slash") << " MODBUS-TCP://gw.plant/ "
                                     << "gw.plant" << 502 << "";
    // The brackets mark where the address ends and are not part of the host.
    QTest::newRow("IPv6") << "modbus-tcp://[fd00::60]:503"
                          << "fd00::60" << 503 << "";
    QTest::newRow("IPv6, default port") << "modbus-tcp://[::1]"
                                        << "::1" << 502 << "";
    // Without brackets the colons of the address can't be told from the one before a port, so this
    // is refused rather than guessed.
    QTest::newRow("IPv6 without brackets")
        << "modbus-tcp://fd00::60"
        << "" << 0 << "IPv6 地址须写在 [] 内, 如 modbus-tcp://[::1]:502";
    QTest::newRow("no host") << "modbus-tcp://:502"
                             << "" << 0 << "缺少主机名或地址 (应为 modbus-tcp://主机[:端口])";
    QTest::newRow("port 0") << "modbus-tcp://gw:0"
                            << "" << 0 << "端口号 0 超出范围 1..65535";
    QTest::newRow("port text") << "modbus-tcp://gw:x"
                               << "" << 0 << "端口号 \"x\" 不是整数";
}

void TestGateway::entries()
{
    QFETCH(QString, entry);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, problem);
    // The kind of an entry is decided by its scheme, so these hold for the malformed rows as well.
    // isTcpEntry() must say no, which keeps a gateway apart from a plain TCP port.
    QVERIFY(isModbusTcpEntry(entry));
    QVERIFY(isNetworkEntry(entry));
    QVERIFY(!isTcpEntry(entry));
    QString why;
    const std::optional<TcpAddress> address = parseNetworkAddress(entry, &why);
    QCOMPARE(why, problem);
    // An address and a message exclude each other: a parse gives one or the other.
    QCOMPARE(address.has_value(), problem.isEmpty());
    if (address) {
        QCOMPARE(address->host, host);
        QCOMPARE(int(address->port), port);
    }
    // The port map takes it as an explicit network port with the gateway's tool tip.
    const auto assigned = PortMap::assign({{3, entry}}, {});
    if (address)
        QVERIFY(assigned.value(3).description.contains(QStringLiteral("Modbus TCP")));
}

// The layers above speak RTU; the gateway sees MBAP frames; the history keeps both forms and
// shows the wire's.
void TestGateway::requestsAndRepliesThroughTheSimulator()
{
    sim::ModuleSimulator module(gatewayOptions());
    QVERIFY2(module.start(), qPrintable(module.errorString()));
    // The endpoint carries the scheme, so it can serve as the port entry as it stands.
    QVERIFY(module.endpoint().startsWith(QStringLiteral("modbus-tcp://127.0.0.1:")));
    Gateway line(module.endpoint());
    QVERIFY(line.opened);
    QVERIFY(line.comm.NetworkPort());
    QVERIFY(line.comm.GatewayPort());
    QVERIFY(line.comm.echoKnown()); // a gateway never echoes: no settling read first

    const QByteArray request = frame("01 03 00 1E 00 01");
    // The 7 bytes are station, function, byte count, two data bytes and the CRC.
    const Result r = line.run(request, 7);
    QCOMPARE(r.outcome, Outcome::Reply);
    QCOMPARE(show(r.reply), show(frame("01 03 02 00 01")));
    QVERIFY(r.gateway);
    // The module behind the gateway had the RTU frame, CRC included.
    QCOMPARE(module.receivedFrames(), QList<QByteArray>{request});

    const std::deque<modbus::TrafficEntry> history = line.scheduler->history();
    QCOMPARE(int(history.size()), 2);
    // Entry 0 is the request and entry 1 the reply. wire holds what crossed the socket, bytes the
    // RTU form the upper layers used.
    QCOMPARE(show(history[0].wire), QStringLiteral("00 01 00 00 00 06 01 03 00 1E 00 01"));
    QCOMPARE(show(history[0].bytes), show(request));
    QCOMPARE(show(history[1].wire), QStringLiteral("00 01 00 00 00 05 01 03 02 00 01"));
    QCOMPARE(show(history[1].bytes), show(r.reply));
    const QStringList log = modbus::trafficLog(history, {});
    QVERIFY2(log.at(0).contains(QStringLiteral("TX  00 01 00 00 00 06 01 03 00 1E 00 01")),
             qPrintable(log.at(0)));
    QVERIFY2(log.at(1).contains(QStringLiteral("RX  00 01 00 00 00 05 01 03 02 00 01")),
             qPrintable(log.at(1)));

    // A write and a block read the same way.
    const Result write = line.run(frame("01 06 01 F4 00 0A"), 8);
    QCOMPARE(write.outcome, Outcome::Reply);
    QCOMPARE(module.reg(0x01F4), std::uint16_t(10));
    // Eight registers make 3 + 16 + 2 = 21 bytes.
    const Result block = line.run(frame("01 03 00 28 00 08"), 21);
    QCOMPARE(block.outcome, Outcome::Reply);
    QCOMPARE(block.reply.size(), 21);
}

void TestGateway::eachRequestItsOwnTransaction()
{
    QByteArray stream;
    // TCP keeps no message borders, so chunks are gathered in stream until an ADU is whole. The
    // loop runs over a separate list, which makes it possible to shorten stream inside it.
    tcptest::ScriptedServer server([&stream](QTcpSocket &client, const QByteArray &bytes) {
        stream += bytes;
        for (const QByteArray &request : adusIn(stream)) {
            stream.remove(0, request.size());
            client.write(adu(transactionOf(request), "01 03 02 00 01"));
        }
    });
    Gateway line(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(server.port()));
    QVERIFY(line.opened);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(line.run(frame("01 03 00 1E 00 01"), 7).outcome, Outcome::Reply);
    // Parsed again from the server's full record, so a request that was repeated or sent unasked
    // would spoil the count of 3.
    const QList<QByteArray> sent = adusIn(server.received());
    QCOMPARE(sent.size(), 3);
    QCOMPARE(transactionOf(sent[0]), std::uint16_t(1));
    QCOMPARE(transactionOf(sent[1]), std::uint16_t(2));
    QCOMPARE(transactionOf(sent[2]), std::uint16_t(3));
    // Skipping the two identifier bytes leaves what must be equal in all three requests.
    for (const QByteArray &one : sent)
        QCOMPARE(show(one.mid(2)), QStringLiteral("00 00 00 06 01 03 00 1E 00 01"));
}

void TestGateway::stationZeroIsUnitZeroAndTakesAnyUnit()
{
    sim::ModuleSimulator::Options options = gatewayOptions();
    // An address other than 0 and 1 makes the reply's unit differ from the one asked for: unit 0
    // goes out and 05 comes back, which has to be accepted.
    options.address = 5;
    sim::ModuleSimulator module(options);
    QVERIFY(module.start());
    Gateway line(module.endpoint());
    QVERIFY(line.opened);
    const QByteArray request = frame("00 03 00 1E 00 01");
    const Result r = line.run(request, 7);
    QCOMPARE(r.outcome, Outcome::Reply);
    QCOMPARE(show(r.reply), show(frame("05 03 02 00 05")));
    QCOMPARE(module.receivedFrames(), QList<QByteArray>{request});
    // The unit is byte 6 of the ADU, after three words of header.
    QCOMPARE(show(line.scheduler->history()[0].wire.mid(6, 1)), QStringLiteral("00"));
}

void TestGateway::gatewayExceptionsAreNoReply_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("exception");   // the module's own answer; 0: it stays silent
    QTest::addColumn<int>("gatewayCode"); // what the result carries
    QTest::addColumn<bool>("broadcastNote");
    QTest::newRow("0A path unavailable") << 1 << 0x0A << 0x0A << false;
    // The simulated module answers to station 1 in these tests, so nobody behind the gateway takes
    // a request for 7 and the gateway itself replies with 0B.
    QTest::newRow("0B for a station not on the line") << 7 << 0 << 0x0B << false;
    // Minus 1 mutes the module. Station 0 would otherwise get an answer, as the test of unit zero
    // shows, and there would be no 0B to look at.
    QTest::newRow("0B for station 0") << 0 << -1 << 0x0B << true;
}

// Codes 0A and 0B come from the gateway and say that the station wasn't reached, so the outcome is
// NoReply although a frame arrived. The test follows this through the result, the counters, the
// wording, the history and the block reader.
void TestGateway::gatewayExceptionsAreNoReply()
{
    QFETCH(int, station);
    QFETCH(int, exception);
    QFETCH(int, gatewayCode);
    QFETCH(bool, broadcastNote);
    sim::ModuleSimulator module(gatewayOptions());
    QVERIFY(module.start());
    if (exception > 0)
        module.setExceptionReply(static_cast<std::uint8_t>(exception));
    if (exception < 0)
        module.setMuted(true);
    Gateway line(module.endpoint());
    QVERIFY(line.opened);
    const QByteArray request = device::readRequest(static_cast<std::uint8_t>(station), 0x001E, 1);
    const Result r = line.run(request, 7);
    QCOMPARE(r.outcome, Outcome::NoReply);
    QCOMPARE(int(r.gatewayException), gatewayCode);
    // The frame is kept in the result: station, function with its top bit set, then the code at
    // index 2.
    QCOMPARE(int(static_cast<std::uint8_t>(r.reply.at(2))), gatewayCode);
    // Each request is counted once, under its outcome and not under the kind of frame that came.
    QCOMPARE(line.scheduler->stats().noReplies, 1);
    QCOMPARE(line.scheduler->stats().exceptions, 0);
    // The gateway's words, and for station 0 what that may mean.
    const QString words = modbus::outcomeWords(r, modbus::Wording::Detailed);
    QVERIFY2(words.contains(modbus::exceptionMeaning(static_cast<std::uint8_t>(gatewayCode))),
             qPrintable(words));
    QCOMPARE(modbus::gatewayMayBroadcast(r), broadcastNote);
    QCOMPARE(words.contains(modbus::gatewayBroadcastText()), broadcastNote);
    // Kept in the history as the exception frame it was.
    const modbus::TrafficEntry last = line.scheduler->history().back();
    QCOMPARE(last.note, std::optional<Outcome>(Outcome::Exception));
    QCOMPARE(transactionOf(last.wire), std::uint16_t(1));

    // Block reads take it as no reply too: a station behind a silent path is no module that
    // reads one register at a time.
    device::BlockReader reader(line.scheduler.get(), modbus::Sender::Live);
    std::optional<device::BlockOutcome> outcome;
    reader.readChannels(
        static_cast<std::uint8_t>(station), device::ChannelRegister::Temperature,
        [&](const device::ChannelValues &, const device::BlockOutcome &o) { outcome = o; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), kWaitMs);
    QCOMPARE(outcome->kind(), Outcome::NoReply);
    // If this were taken for a refused block, the scheduler would mark the station for single
    // reads and later reads would cost one request per register.
    QVERIFY(!line.scheduler->singleReads(static_cast<std::uint8_t>(station)));
}

void TestGateway::replyTimeoutHasTheNetworkMargin()
{
    // Written before the Gateway exists, because its scheduler takes the margin from the settings
    // when it is built.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tqm5516"),
              QStringLiteral("tqm5516"))
        .setValue(QStringLiteral("Line/NetworkMarginMs"), 700);
    tcptest::ScriptedServer server({});
    Gateway line(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(server.port()), 1200);
    // Removed before the first check, since a failing QVERIFY leaves the function at once and the
    // 700 ms would stay for the tests that follow. The margin must still count below.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tqm5516"),
              QStringLiteral("tqm5516"))
        .remove(QStringLiteral("Line"));
    QVERIFY(line.opened);
    // 8 + 21 bytes of 10 bits at the panel's 1200 bit/s: the gateway's serial side.
    const auto expected = 242ms + modbus::LineScheduler::kFrameEndRule +
                          modbus::LineScheduler::kDefaultReplyMargin + 700ms;
    QCOMPARE(line.scheduler->replyTimeout(8, 21).count(), expected.count());
}

// A gateway that answers the first request with a frame of its own making: each is a wrong
// reply of its own fault, handed to no decoder; the next request has its reply as usual.
void TestGateway::hostileGateway_data()
{
    // A keyword by which the server's handler in hostileGateway() picks the frame to send.
    QTest::addColumn<QString>("answer"); // %1: the request's transaction identifier
    QTest::addColumn<int>("fault");
    QTest::newRow("another transaction") << "other" << int(ReplyFault::OtherTransaction);
    QTest::newRow("protocol 1") << "protocol" << int(ReplyFault::OtherProtocol);
    QTest::newRow("length field beyond the PDU") << "long" << int(ReplyFault::HeaderLength);
    QTest::newRow("length field 0") << "zero" << int(ReplyFault::HeaderLength);
    QTest::newRow("cut short") << "short" << int(ReplyFault::HeaderLength);
}

void TestGateway::hostileGateway()
{
    QFETCH(QString, answer);
    QFETCH(int, fault);
    QByteArray stream;
    int requests = 0;
    tcptest::ScriptedServer server([&](QTcpSocket &client, const QByteArray &bytes) {
        stream += bytes;
        for (const QByteArray &request : adusIn(stream)) {
            stream.remove(0, request.size());
            const std::uint16_t id = transactionOf(request);
            // Spoils the first request alone; later ones get a proper reply with their own
            // identifier, which shows that the line recovers without being reopened.
            if (++requests > 1) {
                client.write(adu(id, "01 03 02 00 01"));
                continue;
            }
            if (answer == QLatin1String("other"))
                client.write(adu(id + 7, "01 03 02 00 01"));
            else if (answer == QLatin1String("protocol"))
                client.write(adu(id, "01 03 02 00 01", 1));
            else if (answer == QLatin1String("long"))
                client.write(adu(id, "01 03 02 00 01 00 00"));
            else if (answer == QLatin1String("zero"))
                client.write(adu(id, "01 03 02 00 01", 0, 0));
            else
                client.write(adu(id, "01 03 02 00 01", 0, 12)); // 7 promised bytes never come
        }
    });
    Gateway line(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(server.port()));
    QVERIFY(line.opened);
    const Result wrong = line.run(frame("01 03 00 1E 00 01"), 7);
    QCOMPARE(wrong.outcome, Outcome::WrongReply);
    QCOMPARE(int(wrong.fault), fault);
    // Groups these faults as ones of the header, apart from faults within the RTU frame.
    QVERIFY(modbus::isHeaderFault(wrong.fault));
    QVERIFY2(modbus::outcomeWords(wrong).contains(modbus::faultWords(wrong.fault)),
             qPrintable(modbus::outcomeWords(wrong)));
    // Logged as the bytes that came, with its remark.
    const modbus::TrafficEntry logged = line.scheduler->history().back();
    QCOMPARE(logged.note, std::optional<Outcome>(Outcome::WrongReply));
    QVERIFY(!logged.wire.isEmpty());

    // Sent on the same connection: anything left of the bad frame, above all the one cut short,
    // would be joined to this reply and ruin it.
    const Result next = line.run(frame("01 03 00 1E 00 01"), 7);
    QCOMPARE(next.outcome, Outcome::Reply);
    QCOMPARE(show(next.reply), show(frame(kStationReply.toLatin1().constData())));
}

// The reply to a request that had its outcome comes while the next one waits: logged as late,
// handed to nobody, and the waiting request takes its own reply.
void TestGateway::lateReplyIsHandedToNobody()
{
    QByteArray stream;
    QList<std::uint16_t> ids;
    tcptest::ScriptedServer server([&](QTcpSocket &client, const QByteArray &bytes) {
        stream += bytes;
        for (const QByteArray &request : adusIn(stream)) {
            stream.remove(0, request.size());
            ids << transactionOf(request);
            if (ids.size() == 1)
                continue; // the first has no reply in its time
            // Both replies go out on the second request, the stale one first, so it arrives while
            // that request is waiting. Its value 0x63 is 99 against 1, so a mix-up would show in
            // the data too.
            client.write(adu(ids.first(), "01 03 02 00 63"));
            client.write(adu(ids.last(), "01 03 02 00 01"));
        }
    });
    Gateway line(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(server.port()));
    QVERIFY(line.opened);
    // Connected before the first request so that no signal is missed.
    QSignalSpy late(line.scheduler.get(), &modbus::LineScheduler::lateReply);
    Transaction quick;
    quick.request = frame("01 03 00 1E 00 01");
    quick.expectedReplyLength = 7;
    // A short timeout of its own ends the first request quickly; the handler leaves it unanswered
    // on purpose.
    quick.timeout = 300ms;
    quick.sender = modbus::Sender::Live;
    std::optional<Result> first;
    quick.done = [&](const Result &r) { first = r; };
    line.scheduler->submit(quick);
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), kWaitMs);
    QCOMPARE(first->outcome, Outcome::NoReply);

    const Result second = line.run(frame("01 03 00 1E 00 01"), 7);
    QCOMPARE(second.outcome, Outcome::Reply);
    QCOMPARE(show(second.reply), show(frame("01 03 02 00 01")));
    QCOMPARE(ids.size(), 2);
    // The two requests are otherwise the same, so the identifier is all that tells their replies
    // apart.
    QVERIFY(ids[0] != ids[1]);
    QTRY_COMPARE_WITH_TIMEOUT(late.count(), 1, kWaitMs);
    // The signal carries the RTU form, while the history below is searched by the identifier in
    // the wire form.
    QCOMPARE(show(late.first().at(0).toByteArray()), show(frame("01 03 02 00 63")));
    bool loggedLate = false;
    for (const modbus::TrafficEntry &e : line.scheduler->history())
        if (e.late && transactionOf(e.wire) == ids[0])
            loggedLate = true;
    QVERIFY(loggedLate);
}

// pymodbus's own Modbus TCP server, with the module's registers: block reads, and with every
// block refused (exception 02), the fall-back to one register per request.
void TestGateway::blockReadsAgainstPymodbus_data()
{
    QTest::addColumn<bool>("singleReads");
    QTest::newRow("blocks") << false;
    QTest::newRow("blocks refused with 02") << true;
}

void TestGateway::blockReadsAgainstPymodbus()
{
    QFETCH(bool, singleReads);
    // The port is chosen here because both sides need it: the server as an argument and the
    // Gateway in its entry.
    const quint16 port = tcptest::closedPort();
    QProcess server;
    // Passes the server's error output through to the test's own, where a failed start can be
    // read.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral(TQM_PYMODBUS_SERVER), QString::number(port)};
    if (singleReads)
        arguments << QStringLiteral("--single-reads");
    server.start(QStringLiteral("/usr/bin/python3"), arguments);
    QVERIFY(server.waitForStarted(kWaitMs));
    // waitForStarted() tells that the process runs, not that it listens. The macro evaluates the
    // lambda anew at each try, so each probe has a fresh socket and 200 ms to connect.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        }(),
        kWaitMs);
    Gateway line(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port));
    QVERIFY(line.opened);
    device::BlockReader reader(line.scheduler.get(), modbus::Sender::Live);
    std::optional<device::BlockOutcome> outcome;
    device::ChannelValues values;
    reader.readChannels(1, device::ChannelRegister::Temperature,
                        [&](const device::ChannelValues &v, const device::BlockOutcome &o) {
                            values = v;
                            outcome = o;
                        });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), kWaitMs);
    QVERIFY2(outcome->ok, qPrintable(outcome->error));
    QCOMPARE(values[0].text, QStringLiteral("23.5"));
    QCOMPARE(values[7].text, QStringLiteral("错误"));
    // The choice is remembered per station in the scheduler. In the refused row the values above
    // were therefore read register by register, with the same result.
    QCOMPARE(line.scheduler->singleReads(1), singleReads);
    std::optional<device::ModuleValues> module;
    // Cleared so that the next wait sees the second read's outcome and not the first one's.
    outcome.reset();
    reader.readModule(
        1, [&](const std::optional<device::ModuleValues> &m, const device::BlockOutcome &o) {
            module = m;
            outcome = o;
        });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), kWaitMs);
    QVERIFY(module.has_value());
    QCOMPARE(module->id, std::uint16_t(4242));
    // A register outside the map: the server's own refusal, an exception of the module's kind.
    const Result refused = line.run(frame("01 03 07 00 00 01"), 7);
    QCOMPARE(refused.outcome, Outcome::Exception);
    QCOMPARE(int(refused.exceptionCode), 2);
    // Closed from this side first, so the server's end is not met as a lost connection.
    line.comm.CloseComm();
    server.terminate();
    QVERIFY(server.waitForFinished(kWaitMs));
}

// Runs on QCoreApplication: sockets and timers get their event loop, and no display is needed.
QTEST_GUILESS_MAIN(TestGateway)
#include "test_gateway.moc"
