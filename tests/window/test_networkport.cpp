// Ports behind a network serial server, in the real window, on loopback only: listed without
// connecting, bad entries named at start, the failures of a connect, a server that never
// answers, one that closes in the middle of a reply, and a connect that times out while the
// window's timers and repaints go on.
#include "app/trafficwindow.h"
#include "line/linescheduler.h"
#include "line/trafficlog.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "modbus/mbap.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/portmap.h"
#include "tests/support/tcpfixtures.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>

using namespace testsupport;

namespace
{
// Upper limit for the polling waits. The QTRY macros go on as soon as their condition holds, so a
// long limit costs time only when a test fails.
constexpr int kWaitMs = 15000;

QString tcp(quint16 port)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port);
}

// Host names the tests know; never the system's resolver.
HostLookup knownNames()
{
    // Address literals and server.plant are answered before the call returns, other names 5 ms
    // later from a timer. The caller thus meets both an immediate and a delayed answer, and the
    // delayed one needs a running event loop. The timer's lambda holds its own copy of done, since
    // the parameter is gone by then.
    return [](const QString &host, std::function<void(const HostLookupResult &)> done) {
        // QHostAddress stays null for text that is not an IP address, which is how a literal is
        // told from a name.
        const QHostAddress literal(host);
        if (!literal.isNull())
            done({{literal.toString()}, QString()});
        else if (host == QLatin1String("server.plant"))
            done({{QStringLiteral("127.0.0.1")}, QString()});
        else
            QTimer::singleShot(5, [done] { done({{}, QStringLiteral("Host not found")}); });
    };
}

// Counts the paint events of a widget and when they came.
class PaintWatch : public QObject
{
public:
    // The clock is kept by reference, so it must outlive the watch. It may be started after the
    // watch is built, because it is read only when a paint event arrives.
    explicit PaintWatch(QWidget *widget, const QElapsedTimer &clock) : m_clock(clock)
    {
        widget->installEventFilter(this);
    }
    // Milliseconds on the shared clock, in the order the paint events came.
    QList<qint64> times;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            times << m_clock.elapsed();
        // False passes the event on; returning true would swallow the paint and the widget would
        // stop drawing itself.
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};
} // namespace

class TestNetworkPort : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test function, so each test starts with
    // empty settings, a new directory and no recorded messages.
    void init();
    void cleanup();

    void listedWithoutConnecting();
    void badEntriesNamedAtStart();
    void lineSettingsChangeNothing();
    void refusedIsNamed();
    void serverThatNeverAnswers();
    void networkMarginFromSettings();
    void serverClosesMidReply();
    void connectTimesOutWhileTheWindowLives();
    void gatewayMonitorShowsRtuTheLogsTheWire();
    void buttonsTakeNoLateOrWrongGatewayFrame();
    void buttonsAtStationZeroBehindAGateway();

private:
    // The tests store their port entries with mapPorts before calling this, because the window
    // lists its ports while it is being built.
    std::unique_ptr<frmMain> makeWindow();
    // Chooses the rate and clicks the open button. It checks nothing itself: some tests expect the
    // open to fail, so each caller looks at PortOpen.
    void open(frmMain &window, const QString &rate = QStringLiteral("9600"));

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestNetworkPort::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    // The recorder stands before any window exists, so messages shown during the window's
    // construction are caught as well.
    m_messages = std::make_unique<MessageRecorder>();
}

// Windows, servers and simulators are locals of the tests and are already gone here, so nothing
// uses the directory any more when it is removed.
void TestNetworkPort::cleanup()
{
    m_messages.reset();
    m_dir.reset();
}

// The window on a port map of the settings that looks names up among the test's own.
std::unique_ptr<frmMain> TestNetworkPort::makeWindow()
{
    auto ports = std::make_unique<PortMap>();
    // The lookup has to be set before the map is moved into the window, which resolves the names
    // at its start.
    ports->setHostLookup(knownNames());
    auto window = std::make_unique<frmMain>(std::move(ports));
    window->show();
    return window;
}

void TestNetworkPort::open(frmMain &window, const QString &rate)
{
    auto *ui = window.ui();
    ui->Combt->setCurrentIndex(ui->Combt->findText(rate));
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
}

void TestNetworkPort::listedWithoutConnecting()
{
    // An empty script gives a server that accepts and records but sends nothing back.
    tcptest::ScriptedServer server({});
    mapPorts({{2, QStringLiteral("tcp://server.plant:%1").arg(server.port())}});
    auto window = makeWindow();
    auto *ui = window->ui();
    QCOMPARE(ui->ComboPort->count(), 1);
    QCOMPARE(ui->ComboPort->itemText(0), QStringLiteral("COM2"));
    const QString tip = ui->ComboPort->itemData(0, Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("tcp://server.plant:%1").arg(server.port())),
             qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("启动时未连接")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("由服务器的串口设置决定")), qPrintable(tip));
    // The wait runs the event loop, so a connect begun during construction would have time to
    // reach the server before the count is taken.
    QTest::qWait(200);
    QCOMPARE(server.connections(), 0);
    QVERIFY(m_messages->messages().isEmpty());

    open(*window);
    QVERIFY(window->oComm()->PortOpen());
    QVERIFY(window->oComm()->NetworkPort());
    // Polled, since the server may take note of the connection later than the window reports the
    // port open.
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), 1, kWaitMs);
    QVERIFY(m_messages->messages().isEmpty());
}

void TestNetworkPort::badEntriesNamedAtStart()
{
    tcptest::ScriptedServer server({});
    // Four entries are wrong in different ways: no port, a port above 65535, an unknown name and
    // no name at all. COM4 is the good one between them, so a bad entry must not take its
    // neighbours along.
    mapPorts({{1, QStringLiteral("tcp://server.plant")},
              {2, QStringLiteral("tcp://server.plant:70000")},
              {3, QStringLiteral("tcp://nowhere.plant:4001")},
              {4, tcp(server.port())},
              {5, QStringLiteral("tcp://:4001")}});
    auto window = makeWindow();
    auto *ui = window->ui();
    QCOMPARE(ui->ComboPort->count(), 1);
    QCOMPARE(ui->ComboPort->itemText(0), QStringLiteral("COM4"));
    // One message covers all four bad entries. It is checked right after construction, so the
    // start must have waited for the delayed answer about nowhere.plant.
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    for (const QString &part :
         {QStringLiteral("COM1=tcp://server.plant: 缺少端口号"),
          QStringLiteral("COM2=tcp://server.plant:70000: 端口号 70000 超出范围 1..65535"),
          QStringLiteral("COM3=tcp://nowhere.plant:4001: 找不到该主机名 (Host not found)"),
          QStringLiteral("COM5=tcp://:4001: 缺少主机名")})
        QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("COM4")));
    QCOMPARE(server.connections(), 0);
}

// The rate chosen in the window is kept and reported, but the server's own settings decide.
void TestNetworkPort::lineSettingsChangeNothing()
{
    sim::ModuleSimulator::Options options;
    // With port 0 the system picks a free port; the entry in the port map is therefore taken from
    // endpoint() once the module has started.
    options.tcpPort = 0;
    options.measurementInterval = std::chrono::milliseconds(0);
    sim::ModuleSimulator module(options); // 9600 bit/s behind the server
    QVERIFY(module.start());
    mapPorts({{1, module.endpoint()}});
    auto window = makeWindow();
    auto *ui = window->ui();
    // Stop bits, parity and the 115200 below are set to differ from the module's line. On a real
    // serial port such a mismatch would spoil the exchange; here the read has to succeed all the
    // same.
    ui->StopBit->setCurrentIndex(1);
    ui->Parity->setCurrentIndex(2);
    open(*window, QStringLiteral("115200"));
    QVERIFY(window->oComm()->PortOpen());
    QCOMPARE(window->oComm()->lineRate(), 115200);
    ui->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(ui->Command7, Qt::LeftButton); // baud rate read
    // The text comes from the module's reply, not from the rate chosen in the window: code 5 in
    // the baud register is shown as 9600.
    QTRY_COMPARE_WITH_TIMEOUT(ui->bt->currentText(), QStringLiteral("9600"), kWaitMs);
    // A single frame means the first request was understood and not repeated.
    QCOMPARE(module.receivedFrames().size(), 1);
    QVERIFY(m_messages->messages().isEmpty());
}

void TestNetworkPort::refusedIsNamed()
{
    // A loopback port with no listener behind it, so the system refuses the connect at once
    // instead of letting it run into the timeout.
    const quint16 port = tcptest::closedPort();
    mapPorts({{1, tcp(port)}});
    auto window = makeWindow();
    auto *ui = window->ui();
    QCOMPARE(ui->ComboPort->count(), 1);
    open(*window);
    // Checked without polling: by the time the click returns, the attempt has been decided.
    QVERIFY(!window->oComm()->PortOpen());
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    QVERIFY2(text.contains(QStringLiteral("COM1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("拒绝连接")), qPrintable(text));
    // The system's reason as Qt words it, in the program's language (Qt's own translation).
    QTcpSocket probe;
    // A second connect to the same port yields the same error, and its errorString is compared
    // with the message. This avoids a fixed text, which would differ between systems and
    // languages.
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!probe.waitForConnected(10000));
    QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
    QVERIFY2(text.contains(probe.errorString()), qPrintable(text + u'/' + probe.errorString()));
    // Everything stays free for another try.
    QVERIFY(ui->cmdOpenPort->isEnabled());
    QVERIFY(ui->Combt->isEnabled());
    QVERIFY(ui->ComboPort->isEnabled());
}

// Accepted, never answered: the request is on the line, and the monitor says no reply came
// within a wait that allows for the network.
void TestNetworkPort::serverThatNeverAnswers()
{
    tcptest::ScriptedServer server({});
    mapPorts({{1, tcp(server.port())}});
    auto window = makeWindow();
    auto *ui = window->ui();
    open(*window);
    QVERIFY(window->oComm()->PortOpen());
    ui->Slaveaddr->setText(QStringLiteral("1"));
    const modbus::LineScheduler *scheduler = window->scheduler();
    // 8 and 7 are the byte counts of a one-register read: 01 03 00 1E 00 01 plus CRC goes out, and
    // station, function, byte count, two data bytes and CRC come back.
    const auto timeout = scheduler->replyTimeout(8, 7);
    QVERIFY(timeout >= modbus::LineScheduler::kDefaultReplyMargin +
                           modbus::LineScheduler::kDefaultNetworkMargin);

    QTest::mouseClick(ui->Command20, Qt::LeftButton); // station address read
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray::fromHex("0103001E0001E40C"), kWaitMs);
    QStringList noReply;
    // Each poll filters the monitor again and keeps the result in noReply, so the checks below
    // work on the same lines that ended the wait.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(noReply = monitorLines(*window).filter(QStringLiteral("无应答"))).isEmpty(), kWaitMs);
    QCOMPARE(noReply.size(), 1);
    // The third word of the line, counted from 0 as section 2, is the time waited in milliseconds.
    // If the wording changes, toInt gives 0 and the check below fails with the whole line as its
    // text.
    const int waited = noReply.first().section(QLatin1Char(' '), 2, 2).toInt();
    QVERIFY2(waited >= timeout.count(), qPrintable(noReply.first()));
    // Silence is not a lost connection: the port stays open and no message box appears.
    QVERIFY(window->oComm()->PortOpen());
    QVERIFY(m_messages->messages().isEmpty());
}

// "Line"/"NetworkMarginMs" sets what a network port adds to the reply timeout; a serial port
// adds nothing.
void TestNetworkPort::networkMarginFromSettings()
{
    tcptest::ScriptedServer server({});
    auto module = startModule(*m_dir, QStringLiteral("com2"));
    mapPorts({{1, tcp(server.port())}, {2, module->linkPath()}});
    // Each call builds a new window, so the setting is read afresh, and closes it on return, so
    // the port is free for the next call. It gives -1 when the port did not open.
    const auto timeoutOn = [this](int port) {
        auto window = makeWindow();
        window->ui()->ComboPort->setCurrentIndex(
            window->ui()->ComboPort->findText(QStringLiteral("COM%1").arg(port)));
        open(*window);
        return window->oComm()->PortOpen() ? window->scheduler()->replyTimeout(8, 7).count() : -1;
    };
    const qint64 serial = timeoutOn(2);
    const qint64 network = timeoutOn(1);
    QVERIFY(serial > 0);
    // Both timeouts are for the same 8 and 7 bytes at the same rate, so the subtraction cancels
    // what they share and leaves the network part alone.
    QCOMPARE(network - serial, modbus::LineScheduler::kDefaultNetworkMargin.count());
    storeValue(QStringLiteral("Line/NetworkMarginMs"), QStringLiteral("1000"));
    QCOMPARE(timeoutOn(1) - serial, qint64(1000));
    QCOMPARE(timeoutOn(2), serial);
}

// The server goes in the middle of a reply: handled as an unplugged adapter, told once.
void TestNetworkPort::serverClosesMidReply()
{
    // Three of the seven reply bytes: station, function and a byte count of 2, with neither data
    // nor CRC after them. The close then comes while the window is still waiting for the rest.
    tcptest::ScriptedServer server([](QTcpSocket &client, const QByteArray &) {
        client.write(QByteArray::fromHex("010302"));
        client.flush();
        client.disconnectFromHost();
    });
    mapPorts({{1, tcp(server.port())}});
    auto window = makeWindow();
    auto *ui = window->ui();
    open(*window);
    QVERIFY(window->oComm()->PortOpen());
    ui->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(ui->Command20, Qt::LeftButton);
    // Closing the port and showing the message are awaited separately, since one may come a little
    // after the other.
    QTRY_VERIFY_WITH_TIMEOUT(!window->oComm()->PortOpen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->messages().size(), 1, kWaitMs);
    const QString text = m_messages->messages().first().text;
    QVERIFY2(text.contains(QStringLiteral("COM1 已断开")), qPrintable(text));
    QVERIFY2(
        text.contains(QStringLiteral("与网络串口服务器 %1 的连接已断开").arg(tcp(server.port()))),
        qPrintable(text));
    QVERIFY(ui->cmdOpenPort->isEnabled());
    QVERIFY(!ui->cmdClosePort->isEnabled());
    QVERIFY(ui->Combt->isEnabled());
    // Nothing spins and nothing more is said.
    const double cpuBefore = processCpuMs();
    QTest::qWait(1500);
    QVERIFY2(processCpuMs() - cpuBefore < 300, "busy after the loss");
    QCOMPARE(m_messages->messages().size(), 1);
    // The half reply was no reply: nothing decoded.
    QVERIFY2(ui->fhGPRSaddr->text().trimmed().isEmpty(), qPrintable(ui->fhGPRSaddr->text()));
}

// A connect that nobody answers gives up after 3 s; meanwhile a timer fires on time and the
// window repaints.
void TestNetworkPort::connectTimesOutWhileTheWindowLives()
{
    tcptest::FullListener listener;
    // Some systems complete connects even when the backlog is full. The timeout can't be provoked
    // there, so the test is skipped and not failed.
    if (!listener.ready())
        QSKIP("the system answered every connect to a full listener");
    mapPorts({{1, tcp(listener.port())}});
    auto window = makeWindow();
    auto *ui = window->ui();
    QElapsedTimer clock;
    // A text edit draws on its viewport, so the filter sits there; on the edit itself it would
    // miss the repaints of the text area.
    PaintWatch paints(ui->txtMonitor->viewport(), clock);
    // Stays -1 if the timer doesn't fire during the connect, which then fails the lower bound of
    // 300.
    qint64 firedAt = -1;
    clock.start();
    // The lambda uses locals by reference and is tied to the window, so it is dropped with it. It
    // has to run inside open() below, while the connect is still pending.
    QTimer::singleShot(300, Qt::PreciseTimer, window.get(), [&] {
        firedAt = clock.elapsed();
        // update() only queues a repaint, so it is drawn only if the event loop keeps running
        // afterwards.
        ui->txtMonitor->viewport()->update();
    });
    open(*window);
    const qint64 took = clock.elapsed();
    QVERIFY(!window->oComm()->PortOpen());
    // The lower bound lies 100 ms under the 3 s limit to allow for timer tolerance; the upper one
    // is wide for slow machines but still catches the system's own, much longer timeout.
    QVERIFY2(took >= 2900 && took < 10000, qPrintable(QString::number(took)));
    QVERIFY2(firedAt >= 300 && firedAt < 1300, qPrintable(QString::number(firedAt)));
    bool paintedMeanwhile = false;
    // Only a paint after the timer fired and before the click returned counts. One from showing
    // the window, or after the connect had failed, would prove nothing.
    for (qint64 at : std::as_const(paints.times))
        paintedMeanwhile = paintedMeanwhile || (at >= firedAt && at < took);
    QVERIFY(paintedMeanwhile);
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1").arg(listener.port())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("超时")), qPrintable(text));
}

// Qt Test finds the slots through the class's meta object, so the tests defined below this line
// run like the others.
TQM_WINDOW_TEST_MAIN(TestNetworkPort)
// The form's monitor shows the buttons' frames as the module sees them (RTU, CRC included); the
// traffic window and the saved log show what went on the wire, MBAP header included.
void TestNetworkPort::gatewayMonitorShowsRtuTheLogsTheWire()
{
    sim::ModuleSimulator::Options options;
    options.tcpPort = 0;
    options.modbusTcp = true;
    options.measurementInterval = std::chrono::milliseconds(0);
    sim::ModuleSimulator module(options);
    QVERIFY(module.start());
    mapPorts({{1, module.endpoint()}});
    auto window = makeWindow();
    auto *ui = window->ui();
    const QString tip = ui->ComboPort->itemData(0, Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("Modbus TCP")), qPrintable(tip));
    open(*window);
    QVERIFY(window->oComm()->GatewayPort());
    // Built before the click, so it sees the exchange as it happens; the two rows awaited below
    // are the request and its reply.
    TrafficWindow traffic(window->scheduler());
    traffic.show();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(ui->Command7, Qt::LeftButton); // baud rate read
    QTRY_COMPARE_WITH_TIMEOUT(ui->bt->currentText(), QStringLiteral("9600"), kWaitMs);
    QCOMPARE(module.receivedFrames().size(), 1);
    const QByteArray request = module.receivedFrames().first();
    const QByteArray reply = module.sentFrames().first();
    // The first request on a new connection has transaction 1. The RTU request 01 03 00 1F 00 01
    // B5 CC becomes 00 01 00 00 00 06 01 03 00 1F 00 01: the CRC goes, and the length 6 counts the
    // unit and the five bytes after it.
    const QByteArray requestOnWire = *modbus::mbap::fromRtu(request, 1);
    const QByteArray replyOnWire = *modbus::mbap::fromRtu(reply, 1);

    const QString monitor = ui->txtMonitor->toPlainText();
    QVERIFY2(monitor.contains(codec::GetHEXString(request)), qPrintable(monitor));
    QVERIFY2(monitor.contains(codec::GetHEXString(reply)), qPrintable(monitor));
    // The wire form must not show up here as well, or the monitor would mix both views.
    QVERIFY2(!monitor.contains(codec::GetHEXString(requestOnWire)), qPrintable(monitor));

    QTRY_COMPARE_WITH_TIMEOUT(traffic.model()->rowCount(), 2, kWaitMs);
    const auto hexCell = [&](int row) {
        return traffic.model()->data(traffic.model()->index(row, TrafficModel::Hex)).toString();
    };
    QCOMPARE(hexCell(0), codec::GetHEXString(requestOnWire));
    QCOMPARE(hexCell(1), codec::GetHEXString(replyOnWire));

    const QString path = m_dir->filePath(QStringLiteral("traffic.txt"));
    QVERIFY(window->saveTrafficLog(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(saved.readAll());
    QVERIFY2(log.contains(QStringLiteral("TX  ") + codec::GetHEXString(requestOnWire)),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("RX  ") + codec::GetHEXString(replyOnWire)),
             qPrintable(log));
}

// A gateway that first answers with a foreign transaction identifier, then sends the first
// request's reply late before the second's: the buttons decode neither.
void TestNetworkPort::buttonsTakeNoLateOrWrongGatewayFrame()
{
    // TCP may split or join requests, so the bytes are gathered here and cut by the length in each
    // header. The buffer and the list are declared before the server, whose script refers to them.
    QByteArray stream;
    QList<QByteArray> requests;
    // Works on a copy and writes the identifier high byte first, so 0x0102 becomes 01 02 and the
    // reply templates can be used again.
    const auto withId = [](const QByteArray &adu, std::uint16_t id) {
        QByteArray out = adu;
        out[0] = static_cast<char>(id >> 8);
        out[1] = static_cast<char>(id & 0xFF);
        return out;
    };
    tcptest::ScriptedServer server([&](QTcpSocket &client, const QByteArray &bytes) {
        stream += bytes;
        while (modbus::mbap::aduSize(stream) > 0) {
            const QByteArray request = stream.left(modbus::mbap::aduSize(stream));
            stream.remove(0, request.size());
            requests << request;
            const std::uint16_t id = modbus::mbap::header(request)->transaction;
            // Baud codes: 8 is 43000, 6 is 19200.
            const QByteArray code8 = QByteArray::fromHex("000000000005010302000"
                                                         "8");
            const QByteArray code6 = QByteArray::fromHex("000000000005010302000"
                                                         "6");
            if (requests.size() == 1) {
                // The offset of 100 gives an identifier that belongs to no request; the cast keeps
                // it within 16 bits.
                client.write(withId(code8, static_cast<std::uint16_t>(id + 100)));
            } else {
                // Late reply first, right reply second, on the same connection: the window has to
                // skip the former and still take the latter for the running request.
                client.write(withId(code8, modbus::mbap::header(requests.first())->transaction));
                client.write(withId(code6, id));
            }
        }
    });
    mapPorts({{1, QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(server.port())}});
    auto window = makeWindow();
    auto *ui = window->ui();
    open(*window);
    QVERIFY(window->oComm()->PortOpen());
    ui->Slaveaddr->setText(QStringLiteral("1"));
    const QString before = ui->bt->currentText();
    // The spy is connected before the click, so the end of the transaction can't be missed.
    QSignalSpy finished(window->scheduler(), &modbus::LineScheduler::transactionFinished);
    QTest::mouseClick(ui->Command7, Qt::LeftButton);
    // The second click must wait for this. Only when the first transaction has ended is a reply
    // with its identifier a late one.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(ui->txtMonitor->toPlainText().contains(
                                 modbus::faultWords(modbus::ReplyFault::OtherTransaction)),
                             kWaitMs);
    QCOMPARE(ui->bt->currentText(), before);

    QTest::mouseClick(ui->Command7, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui->bt->currentText(), QStringLiteral("19200"), kWaitMs);
    // Gives a wrongly accepted late frame time to show: code 8 would turn the list to 9600.
    QTest::qWait(500);
    QCOMPARE(ui->bt->currentText(), QStringLiteral("19200"));
    QVERIFY(!ui->txtMonitor->toPlainText().contains(QStringLiteral("01 03 02 00 08")));
    bool lateLogged = false;
    // The late reply is dropped by the buttons but kept in the history and marked late. The entry
    // is compared in RTU form without its CRC, hence startsWith.
    for (const modbus::TrafficEntry &e : window->scheduler()->history())
        lateLogged =
            lateLogged || (e.late && e.bytes.startsWith(QByteArray::fromHex("0103020008")));
    QVERIFY(lateLogged);
    QVERIFY(m_messages->messages().isEmpty());
}

// Station 0 behind a gateway that answers "target did not answer": said in the gateway's words,
// with what it may mean.
void TestNetworkPort::buttonsAtStationZeroBehindAGateway()
{
    sim::ModuleSimulator::Options options;
    options.tcpPort = 0;
    options.modbusTcp = true;
    options.measurementInterval = std::chrono::milliseconds(0);
    sim::ModuleSimulator module(options);
    QVERIFY(module.start());
    // The silent module makes the gateway itself answer with exception 0B. On a plain serial line
    // the same silence would end in a timeout.
    module.setMuted(true);
    mapPorts({{1, module.endpoint()}});
    auto window = makeWindow();
    auto *ui = window->ui();
    open(*window);
    // Station 0 is the Modbus broadcast address, which devices act on without replying, so a
    // gateway may report no answer though the request was carried out.
    ui->Slaveaddr->setText(QStringLiteral("0"));
    QTest::mouseClick(ui->Command7, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ui->txtMonitor->toPlainText().contains(modbus::gatewayBroadcastText()),
                             kWaitMs);
    const QString monitor = ui->txtMonitor->toPlainText();
    QVERIFY2(monitor.contains(modbus::exceptionMeaning(0x0B)), qPrintable(monitor));
    QVERIFY(m_messages->messages().isEmpty());
}

#include "test_networkport.moc"
