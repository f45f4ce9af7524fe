// The road of a request and its reply through the real window, its port object and a
// simulated module on a pseudo-terminal.
#include "device/registers.h"
#include "modbus/codec.h"
#include "line/pipeline.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace testsupport;

namespace
{
// The blanks only make the frames readable. fromHex skips characters that aren't hex digits, so a
// typo in a frame yields other bytes, not an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

// QtTest runs init() before and cleanup() after each test function, and for each row of a
// data-driven one, so no window, module or recorded reply carries over. Most tests call
// openWindow() first, send a frame through the window's pipeline, then compare the monitor text,
// the frames the module saw and the replies filed in m_decoded.
class TestPipeline : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readRequestAndReplyAreLogged();
    void badCrcAndStrayByteChangeNothing();
    void closedPortSendsNothing();
    void stationByteOfTheAddressBox_data();
    void stationByteOfTheAddressBox();
    void exceptionReplyIsLoggedAndNotDecoded();
    void lateReplyIsNotDecodedAsTheLaterKind();
    void unreadLateReplyIsDroppedToo();
    void sameFrameAgainIsDecodedAgain();

private:
    void openWindow(int baud = 9600);
    // Counts the replies each kind's decoder was handed.
    void countDecoders();

    // Declared in the order of dependence: reverse destruction would also take the window before
    // the module, recorder and directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
    // Replies by the kind whose decoder received them. Read it with value(), which leaves the map
    // alone; operator[] would insert an empty list and make the later isEmpty() checks on the
    // whole map fail.
    QMap<int, QList<QByteArray>> m_decoded;
};

void TestPipeline::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    // The recorder has to exist before a window is made, because a window can already report
    // something while it starts, as it does when there is no port.
    m_messages = std::make_unique<MessageRecorder>();
    m_decoded.clear();
}

void TestPipeline::cleanup()
{
    // The window goes first, while the module at the other end of its port and the recorder for
    // its messages still exist. Its decoders also write into m_decoded.
    m_window.reset();
    m_module.reset();
    m_messages.reset();
    m_dir.reset();
}

void TestPipeline::openWindow(int baud)
{
    sim::ModuleSimulator::Options options;
    options.baud = baud;
    m_module = startModule(*m_dir, QStringLiteral("com1"), options);
    // The module and the window get the same options, so both ends of the line agree on the baud
    // rate.
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
    countDecoders();
}

void TestPipeline::countDecoders()
{
    // Each lambda holds its own copy of kind, so a reply is filed under the kind the pipeline
    // chose for it. That makes a reply handed to the wrong decoder visible.
    for (int kind :
         {reg::kind::Temperature, reg::kind::K, reg::kind::B, reg::kind::Offset,
          reg::kind::Resistance, reg::kind::CommReset, reg::kind::ModuleTemperature,
          reg::kind::StationAddress, reg::kind::BaudRate, reg::kind::SensorType, reg::kind::Enable,
          reg::kind::Id, reg::kind::DigitalInputs, reg::kind::StopBits, reg::kind::Parity})
        m_window->pipeline()->setDecoder(
            kind, [this, kind](const QByteArray &reply) { m_decoded[kind].append(reply); });
}

void TestPipeline::readRequestAndReplyAreLogged()
{
    openWindow();
    m_module->setReg(reg::kModuleTemperature, 1);
    // Counted after opening, so lines already in the monitor don't matter. Each direction then
    // adds two lines, a heading and the bytes: the request makes linesBefore + 2, the reply
    // linesBefore + 4.
    const int linesBefore = monitorLines(*m_window).size();
    QSignalSpy sent(m_module.get(), &sim::ModuleSimulator::frameSent);

    Pipeline *pipeline = m_window->pipeline();
    pipeline->setCmdType(reg::kind::ModuleTemperature);
    // The command is given without its CRC. SendHexCommand appends it, here 85 C0, and both the
    // monitor and the module must show the full eight bytes.
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 00 20 00 01")));

    QStringList lines = monitorLines(*m_window);
    QCOMPARE(lines.mid(linesBefore),
             (QStringList{QStringLiteral("发送: "), QStringLiteral("01 03 00 20 00 01 85 C0")}));
    QTRY_COMPARE_WITH_TIMEOUT(m_module->receivedFrames().size(), 1, 5000);
    QCOMPARE(m_module->receivedFrames().first(), hex("01 03 00 20 00 01 85 C0"));

    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 5000);
    QElapsedTimer sinceReply;
    sinceReply.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).size() == linesBefore + 4, 10000);
    const qint64 delay = sinceReply.elapsed();
    lines = monitorLines(*m_window);
    QCOMPARE(lines.mid(linesBefore + 2),
             (QStringList{QStringLiteral("接收: "), QStringLiteral("01 03 02 00 01 79 84")}));
    QCOMPARE(m_decoded.value(reg::kind::ModuleTemperature),
             QList<QByteArray>{hex("01 03 02 00 01 79 84")});
    // Frame end after more than 100 ms of silence, then the 300 ms reply delay.
    QVERIFY2(delay >= 380, qPrintable(QString::number(delay)));
    QVERIFY2(delay < 3000, qPrintable(QString::number(delay)));
    QCOMPARE(pipeline->cmdType(), reg::kind::ModuleTemperature);
    QVERIFY(m_messages->messages().isEmpty());
}

void TestPipeline::badCrcAndStrayByteChangeNothing()
{
    openWindow();
    Pipeline *pipeline = m_window->pipeline();
    pipeline->setCmdType(reg::kind::ModuleTemperature);
    m_module->setCorruptReplyCrc(true);
    QSignalSpy sent(m_module.get(), &sim::ModuleSimulator::frameSent);
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 00 20 00 01")));
    // Taken after the request was logged, so the final comparison allows the two request lines and
    // nothing more.
    const QString afterRequest = m_window->monitorText();
    QVERIFY(sent.wait(5000));

    // A stray byte, well apart from the reply.
    QSignalSpy frameEnds(m_window->oComm(), &cComm::OnComm);
    // Waiting for the end of the corrupt reply, and then past its reply delay, keeps the stray
    // byte from joining that frame. The spy must therefore count two frame ends: one for the
    // reply, one for 55.
    QVERIFY(frameEnds.wait(5000));
    QTest::qWait(800);
    m_module->injectRaw(hex("55"));
    QTRY_COMPARE_WITH_TIMEOUT(frameEnds.size(), 2, 5000);
    QTest::qWait(800); // past the reply delay of both

    QCOMPARE(m_window->monitorText(), afterRequest);
    QVERIFY(m_decoded.isEmpty());
    // Rejected bytes must also have left the port's buffer, or they would stand in front of the
    // next reply.
    QCOMPARE(m_window->oComm()->DataLen(), 0);
}

void TestPipeline::closedPortSendsNothing()
{
    openWindow();
    QTest::mouseClick(m_window->ui()->cmdClosePort, Qt::LeftButton);
    // Taken after the click, so whatever closing the port writes to the monitor is not blamed on
    // the refused command.
    const QString before = m_window->monitorText();
    Pipeline *pipeline = m_window->pipeline();
    pipeline->setCmdType(reg::kind::Id);
    QVERIFY(!pipeline->SendHexCommand(QStringLiteral("01 03 00 21 00 01")));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("串口未打开!")});
    QCOMPARE(m_messages->messages().first().icon, QMessageBox::Information);
    QCOMPARE(m_window->monitorText(), before);
    QCOMPARE(pipeline->cmdType(), reg::kind::Id);
    // Gives bytes sent by mistake time to reach the module before its raw input is checked.
    QTest::qWait(300);
    QVERIFY(m_module->rawFrames().isEmpty());
}

void TestPipeline::stationByteOfTheAddressBox_data()
{
    // An empty station marks a text that must be refused. Otherwise it is the byte as two hex
    // digits: 17 gives 11. 300 is 12C in hex, so keeping just the low byte would wrongly address
    // station 2C.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("station");
    QTest::newRow("0 addresses every module") << "0"
                                              << "00";
    QTest::newRow("1") << "1"
                       << "01";
    QTest::newRow("255") << "255"
                         << "FF";
    QTest::newRow("blanks around") << " 17 "
                                   << "11";
    QTest::newRow("256 is out of range") << "256"
                                         << "";
    QTest::newRow("300 is not cut to 2C") << "300"
                                          << "";
    QTest::newRow("-1") << "-1"
                        << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("fraction") << "1.5"
                              << "";
    QTest::newRow("letters") << "abc"
                             << "";
    QTest::newRow("hex prefix") << "0x10"
                                << "";
}

void TestPipeline::stationByteOfTheAddressBox()
{
    QFETCH(QString, text);
    QFETCH(QString, station);
    mapPorts({});
    // This test needs no module, so it builds its own window with no ports mapped and leaves
    // m_window empty.
    frmMain window;
    m_messages->clear(); // the start-up warning about no port
    window.ui()->Slaveaddr->setText(text);
    const std::optional<QString> result = window.stationByteOrMessage();
    if (station.isEmpty()) {
        QVERIFY(!result);
        QCOMPARE(m_messages->messages().size(), 1);
        QVERIFY(m_messages->messages().first().text.contains(QStringLiteral("0 到 255")));
    } else {
        // value_or turns a missing result into a plain mismatch with "none" instead of reading an
        // empty optional.
        QCOMPARE(result.value_or(QStringLiteral("none")), station);
        QVERIFY(m_messages->messages().isEmpty());
    }
}

void TestPipeline::exceptionReplyIsLoggedAndNotDecoded()
{
    openWindow();
    Pipeline *pipeline = m_window->pipeline();
    pipeline->setCmdType(reg::kind::K);
    const int before = monitorLines(*m_window).size();
    // Register 0x7000 is not on the module's map.
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 70 00 00 01")));
    // Five new lines: two for the request, two for the reply and one explaining the exception.
    // mid(before + 2) skips the request, so index 0 is the reply's heading.
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).size() >= before + 5, 10000);
    const QStringList lines = monitorLines(*m_window).mid(before + 2);
    QCOMPARE(lines.at(0), QStringLiteral("接收: "));
    const QByteArray reply =
        codec::GetByteArrForHexString(lines.at(1), QStringLiteral(" ")).value();
    // An exception reply is station, function, code and two CRC bytes. The function comes back
    // with its top bit set: 03 becomes 83.
    QCOMPARE(reply.size(), 5);
    QCOMPARE(quint8(reply.at(1)), quint8(0x83));
    QVERIFY(codec::CheckCRC(reply, 5));
    QCOMPARE(lines.at(2), QStringLiteral("异常应答: 功能码 03, 异常码 02 (非法数据地址)"));
    QVERIFY(m_decoded.isEmpty());
}

void TestPipeline::lateReplyIsNotDecodedAsTheLaterKind()
{
    openWindow();
    // A read reply carries no register address, so the answers to K and B look alike except for
    // their data. The distinct values 1111 and 2222 tell them apart.
    m_module->setReg(reg::kKBase, 0x1111);
    m_module->setReg(reg::kBBase, 0x2222);
    Pipeline *pipeline = m_window->pipeline();

    pipeline->setCmdType(reg::kind::K);
    QSignalSpy frameEnds(m_window->oComm(), &cComm::OnComm);
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 06 04 00 01")));
    // The reply to K has arrived and waits for the reply delay ...
    QVERIFY(frameEnds.wait(5000));
    QVERIFY(m_window->Timer1()->isActive());
    // ... when the user asks for B.
    pipeline->setCmdType(reg::kind::B);
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 05 F0 00 01")));
    // Sending the new request must cancel the pending delivery. If the timer kept running, K's
    // reply would be handed out while the current kind is already B.
    QVERIFY(!m_window->Timer1()->isActive());

    QTRY_COMPARE_WITH_TIMEOUT(m_decoded.value(reg::kind::B).size(), 1, 10000);
    // Longer than the reply delay, so a K reply delivered late would still show up in the checks
    // below.
    QTest::qWait(600);
    // Skips station, function and byte count; the two bytes after them are the register value.
    QCOMPARE(m_decoded.value(reg::kind::B).first().mid(3, 2), hex("22 22"));
    QVERIFY(m_decoded.value(reg::kind::K).isEmpty());
}

void TestPipeline::unreadLateReplyIsDroppedToo()
{
    openWindow();
    m_module->setReg(reg::kKBase, 0x1111);
    m_module->setReg(reg::kBBase, 0x2222);
    Pipeline *pipeline = m_window->pipeline();
    QSignalSpy sent(m_module.get(), &sim::ModuleSimulator::frameSent);

    // The reply to K reaches the PC between two polls: the port holds it, unread.
    m_window->timerPCComm()->stop();
    pipeline->setCmdType(reg::kind::K);
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 06 04 00 01")));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 5000);
    QTest::qWait(100);
    pipeline->setCmdType(reg::kind::B);
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 05 F0 00 01")));
    m_window->timerPCComm()->start();

    QTRY_COMPARE_WITH_TIMEOUT(m_decoded.value(reg::kind::B).size(), 1, 10000);
    QCOMPARE(m_decoded.value(reg::kind::B).first().mid(3, 2), hex("22 22"));
    QTest::qWait(600);
    // Still exactly one: K's reply must not turn up as a second B either.
    QCOMPARE(m_decoded.value(reg::kind::B).size(), 1);
    QVERIFY(m_decoded.value(reg::kind::K).isEmpty());
}

void TestPipeline::sameFrameAgainIsDecodedAgain()
{
    openWindow();
    Pipeline *pipeline = m_window->pipeline();
    pipeline->setCmdType(reg::kind::Id);
    QVERIFY(pipeline->SendHexCommand(QStringLiteral("01 03 00 21 00 01")));
    QTRY_COMPARE_WITH_TIMEOUT(m_decoded.value(reg::kind::Id).size(), 1, 10000);
    const QByteArray reply = m_decoded.value(reg::kind::Id).first();
    // Sent without a new request. The kind is still Id, and a reply identical to the last one must
    // be logged and decoded again, not dropped as a duplicate.
    m_module->injectRaw(reply);
    QTRY_COMPARE_WITH_TIMEOUT(m_decoded.value(reg::kind::Id).size(), 2, 10000);
    QCOMPARE(m_decoded.value(reg::kind::Id).at(1), reply);
    QCOMPARE(monitorLines(*m_window).filter(QStringLiteral("接收: ")).size(), 2);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
TQM_WINDOW_TEST_MAIN(TestPipeline)
#include "test_pipeline.moc"
