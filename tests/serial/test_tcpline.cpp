// The network port's connection on loopback: the simulator behind it, a port where nothing
// listens, a listener that never answers a connect, a name that does not resolve (through the
// lookup the tool lets tests replace) and a server that closes in the middle of a reply.

#include "serial/global.h"
#include "serial/portmap.h"
#include "serial/sio.h"
#include "serial/tcpline.h"
#include "sim/module_simulator.h"
#include "tests/sim/frames.h"
#include "tests/support/tcpfixtures.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

constexpr int kWaitMs = 15000;

// Only names the test knows; anything else "does not exist". Never the system's resolver.
HostLookup fakeLookup(QStringList *asked = nullptr)
{
    return [asked](const QString &host, std::function<void(const HostLookupResult &)> done) {
        if (asked)
            *asked << host;
        const QHostAddress literal(host);
        if (!literal.isNull())
            done({{literal.toString()}, QString()});
        else if (host == QLatin1String("server.plant"))
            QTimer::singleShot(10, [done] { done({{QStringLiteral("127.0.0.1")}, QString()}); });
        else
            QTimer::singleShot(10, [done] { done({{}, QStringLiteral("Host not found")}); });
    };
}

QByteArray readFor(TcpLine &line, int count)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    char buffer[256];
    while (got.size() < count && clock.elapsed() < kWaitMs) {
        const qint64 n = line.read(buffer, sizeof buffer);
        if (n < 0)
            break;
        got.append(buffer, n);
        if (got.size() < count)
            QTest::qWait(5);
    }
    return got;
}

} // namespace

class TestTcpLine : public QObject
{
    Q_OBJECT
private slots:
    void framesPassBothWays();
    void bytesWaitingAtConnectAreDropped();
    void nameThroughTheLookup();
    void refused();
    void nameNotFound();
    void connectTimesOutWhileTimersRun();
    void serverClosesMidReply();
    void behindTheSerialCalls();
    void serialCallsTellTheFailures();
};

void TestTcpLine::framesPassBothWays()
{
    sim::ModuleSimulator::Options options;
    options.tcpPort = 0;
    options.baud = 115200; // the server's setting; nothing on our side says so
    sim::ModuleSimulator module(options);
    QVERIFY2(module.start(), qPrintable(module.errorString()));

    TcpLine line(fakeLookup());
    QVERIFY2(line.open({QStringLiteral("127.0.0.1"), quint16(module.tcpPort())}),
             qPrintable(line.failureText()));
    QVERIFY(line.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(module.clientConnected(), kWaitMs);
    const QByteArray request = simtest::frame("01 03 00 1E 00 02");
    QCOMPARE(line.write(request.constData(), request.size(), 1000ms), request.size());
    const QByteArray expected = simtest::frame("01 03 04 00 01 00 0B"); // code 11: 115200
    QCOMPARE(simtest::show(readFor(line, int(expected.size()))), simtest::show(expected));
    QCOMPARE(module.receivedFrames(), QList<QByteArray>{request});

    line.close();
    QVERIFY(!line.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!module.clientConnected(), kWaitMs);
}

// A server that hands a new connection what it still held for an earlier one (a reply to a
// program that has gone) at once: it is waiting on the socket at connect and belongs to nobody.
// The server accepts and sends from the connect's own event loop, before the connect is seen.
void TestTcpLine::bytesWaitingAtConnectAreDropped()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 1) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const QByteArray stale = simtest::frame("01 03 02 12 34");
    int client = -1;
    QSocketNotifier incoming(listener, QSocketNotifier::Read);
    connect(&incoming, &QSocketNotifier::activated, this, [&] {
        client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            QCOMPARE(::send(client, stale.constData(), stale.size(), 0), ssize_t(stale.size()));
        incoming.setEnabled(false);
    });

    TcpLine line(fakeLookup());
    QVERIFY2(line.open({QStringLiteral("127.0.0.1"), ntohs(address.sin_port)}),
             qPrintable(line.failureText()));
    const bool acceptedInTheConnect = client >= 0;
    QTRY_VERIFY_WITH_TIMEOUT(client >= 0, kWaitMs);
    const QByteArray reply = simtest::frame("01 03 02 FF 6A");
    QCOMPARE(::send(client, reply.constData(), reply.size(), 0), ssize_t(reply.size()));
    QCOMPARE(simtest::show(readFor(line, int(reply.size()))), simtest::show(reply));
    line.close();
    ::close(client);
    ::close(listener);
    // Otherwise the test proved nothing about bytes waiting at connect.
    QVERIFY(acceptedInTheConnect);
}

void TestTcpLine::nameThroughTheLookup()
{
    sim::ModuleSimulator::Options options;
    options.tcpPort = 0;
    sim::ModuleSimulator module(options);
    QVERIFY(module.start());
    QStringList asked;
    TcpLine line(fakeLookup(&asked));
    QVERIFY2(line.open({QStringLiteral("server.plant"), quint16(module.tcpPort())}),
             qPrintable(line.failureText()));
    QCOMPARE(asked, QStringList{QStringLiteral("server.plant")});
}

void TestTcpLine::refused()
{
    const quint16 port = tcptest::closedPort();
    QVERIFY(port != 0);
    TcpLine line(fakeLookup());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!line.open({QStringLiteral("127.0.0.1"), port}));
    // Told at once, not when the connect's 3 s ran out (the kind says so as well).
    QVERIFY2(clock.elapsed() < 2900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(line.failure(), TcpLine::Failure::Refused);
    QVERIFY(!line.isOpen());
    const QString text = line.failureText();
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("拒绝连接")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Connection refused"), Qt::CaseInsensitive),
             qPrintable(text));
    // The same object opens again once there is someone to talk to.
    sim::ModuleSimulator::Options options;
    options.tcpPort = 0;
    sim::ModuleSimulator module(options);
    QVERIFY(module.start());
    QVERIFY(line.open({QStringLiteral("127.0.0.1"), quint16(module.tcpPort())}));
}

void TestTcpLine::nameNotFound()
{
    QStringList asked;
    TcpLine line(fakeLookup(&asked));
    QVERIFY(!line.open({QStringLiteral("nowhere.plant"), 4001}));
    QCOMPARE(asked, QStringList{QStringLiteral("nowhere.plant")});
    QCOMPARE(line.failure(), TcpLine::Failure::NameNotFound);
    const QString text = line.failureText();
    QVERIFY2(text.contains(QStringLiteral("找不到主机名 nowhere.plant")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("nowhere.plant:4001")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Host not found")), qPrintable(text));
}

// Nothing answers the connect: it gives up after its 3 s, and meanwhile timers fire on time.
void TestTcpLine::connectTimesOutWhileTimersRun()
{
    tcptest::FullListener listener;
    if (!listener.ready())
        QSKIP("the system answered every connect to a full listener");

    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    QTimer::singleShot(200, Qt::PreciseTimer, this, [&] { firedAt = clock.elapsed(); });
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(100);

    TcpLine line(fakeLookup());
    const bool opened = line.open({QStringLiteral("127.0.0.1"), listener.port()});
    const qint64 took = clock.elapsed();
    QVERIFY(!opened);
    QCOMPARE(line.failure(), TcpLine::Failure::TimedOut);
    QVERIFY2(took >= 2900 && took < 10000, qPrintable(QString::number(took)));
    // Fired while the connect was waiting, not after it: a blocked event loop fires neither
    // before open() returns. A loaded machine may stall a second or two of the 3 s, so the
    // ticks are counted against a third of what the time would hold.
    QVERIFY2(firedAt >= 200 && firedAt < took, qPrintable(QString::number(firedAt)));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    const QString text = line.failureText();
    QVERIFY2(text.contains(QStringLiteral("超时")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1").arg(listener.port())), qPrintable(text));
}

// The server goes in the middle of a reply: what came is read, then the loss is told.
void TestTcpLine::serverClosesMidReply()
{
    const QByteArray reply = simtest::frame("01 03 04 00 01 00 05");
    tcptest::ScriptedServer server([&reply](QTcpSocket &client, const QByteArray &) {
        client.write(reply.left(4));
        client.flush();
        client.disconnectFromHost();
    });
    TcpLine line(fakeLookup());
    int activity = 0;
    line.setActivityHandler([&activity] { ++activity; });
    QVERIFY(line.open({QStringLiteral("127.0.0.1"), server.port()}));
    const QByteArray request = simtest::frame("01 03 00 1E 00 02");
    QCOMPARE(line.write(request.constData(), request.size(), 1000ms), request.size());
    QTRY_VERIFY_WITH_TIMEOUT(line.lost(), kWaitMs);
    QVERIFY(activity > 0);
    QCOMPARE(line.failure(), TcpLine::Failure::Lost);
    QCOMPARE(readFor(line, 4), reply.left(4));
    char byte = 0;
    QCOMPARE(line.read(&byte, 1), qint64(-1));
    QCOMPARE(line.write(request.constData(), request.size(), 100ms), qint64(-1));
    QVERIFY(line.failureText().contains(QStringLiteral("已断开")));
}

// The same line as the port object meets it: below the serial calls of its own layer.
void TestTcpLine::behindTheSerialCalls()
{
    sim::ModuleSimulator::Options options;
    options.tcpPort = 0;
    sim::ModuleSimulator module(options);
    QVERIFY(module.start());
    PortMap ports;
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{7, QStringLiteral("tcp://server.plant:%1").arg(module.tcpPort())}});
    ports.setHostLookup(fakeLookup());
    Sio sio(ports);
    QCOMPARE(sio.sio_open(7), int(SIO_OK));
    // Kept and reported, changing nothing: the server's settings decide.
    QCOMPARE(sio.sio_ioctl(7, Global::GetBaudCode(115200), kSioData7 | kSioParityEven | kSioStop2),
             int(SIO_OK));
    QCOMPARE(sio.sio_getbaud(7), 115200);
    QCOMPARE(sio.sio_DTR(7, 0), int(SIO_OK));
    QCOMPARE(sio.sio_RTS(7, 1), int(SIO_OK));
    QCOMPARE(sio.sio_flowctrl(7, kSioFlowHardware), int(SIO_OK));
    int activity = 0;
    sio.sio_setActivityHandler(7, [&activity] { ++activity; });
    const QByteArray request = simtest::frame("01 03 00 22 00 02");
    QCOMPARE(sio.sio_write(7, request.constData(), int(request.size())), int(request.size()));
    const QByteArray expected = simtest::frame("01 03 04 00 00 00 00");
    QByteArray got;
    char buffer[64];
    QVERIFY(QTest::qWaitFor(
        [&] {
            const int n = sio.sio_read(7, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            return got.size() >= expected.size();
        },
        kWaitMs));
    QCOMPARE(simtest::show(got), simtest::show(expected));
    QVERIFY(activity > 0);

    // The server goes: the number reads as lost, as an unplugged adapter's does.
    module.stop();
    QVERIFY(QTest::qWaitFor([&] { return sio.sio_read(7, buffer, sizeof buffer) == SIO_PORT_LOST; },
                            kWaitMs));
    QCOMPARE(sio.sio_lastError(7).kind, SioErrorKind::Lost);
    QCOMPARE(sio.sio_close(7), int(SIO_OK));
}

void TestTcpLine::serialCallsTellTheFailures()
{
    const quint16 closed = tcptest::closedPort();
    PortMap ports;
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{1, QStringLiteral("tcp://127.0.0.1:%1").arg(closed)},
                       {2, QStringLiteral("tcp://nowhere.plant:4001")},
                       {3, QStringLiteral("tcp://127.0.0.1")}});
    ports.setHostLookup(fakeLookup());
    Sio sio(ports);
    QCOMPARE(sio.sio_open(1), int(SIO_OPEN_FAILED));
    QCOMPARE(sio.sio_lastError(1).kind, SioErrorKind::Network);
    QVERIFY(sio.sio_lastError(1).text.contains(QStringLiteral("拒绝连接")));
    QCOMPARE(sio.sio_open(2), int(SIO_OPEN_FAILED));
    QCOMPARE(sio.sio_lastError(2).kind, SioErrorKind::Network);
    QVERIFY(sio.sio_lastError(2).text.contains(QStringLiteral("找不到主机名 nowhere.plant")));
    QCOMPARE(sio.sio_open(3), int(SIO_OPEN_FAILED));
    QCOMPARE(sio.sio_lastError(3).kind, SioErrorKind::BadParameter);
    QVERIFY(sio.sio_lastError(3).text.contains(QStringLiteral("缺少端口号")));
}

QTEST_GUILESS_MAIN(TestTcpLine)
#include "test_tcpline.moc"
