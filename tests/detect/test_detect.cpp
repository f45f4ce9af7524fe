// The scan of ports and rates through the real window, its port object and Timer1, against
// simulated modules.
#include "detect/cautocomm.h"
#include "detect/detectlog.h"
#include "device/registers.h"
#include "line/pipeline.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace testsupport;

class TestDetect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void detectorMembers();
    void waitCoversTheAnswerAtEveryRate_data();
    void waitCoversTheAnswerAtEveryRate();
    void noPortAtAll();
    void moduleAt300OnCom2();
    void moduleFoundAtItsOwnRate_data();
    void moduleFoundAtItsOwnRate();
    void handlerAskingToGoOn();
    void scanRunsNoDecoderAndLeavesTheRestUsable();
    void buttonPressedDuringTheScanDecodesAfterIt();
    void stopEndsAfterTheProbeOnTheLine_data();
    void stopEndsAfterTheProbeOnTheLine();

private:
    std::unique_ptr<frmMain> makeWindow();
    // Runs a scan from the click of "自动查找" to "检测完成!"; returns the lines it logged.
    QStringList scan(frmMain &window, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestDetect::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
}

void TestDetect::cleanup()
{
    m_messages.reset();
    m_dir.reset();
}

std::unique_ptr<frmMain> TestDetect::makeWindow()
{
    auto window = std::make_unique<frmMain>();
    window->show();
    m_messages->clear(); // the start-up warning when the map is empty
    return window;
}

QStringList TestDetect::scan(frmMain &window, int timeoutMs)
{
    const int before = monitorLines(window).size();
    // The button stays hidden in the window; its click is what starts a scan.
    window.ui()->Command1->click();
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(monitorLines(window).contains(detectlog::doneLine()), timeoutMs);
    }();
    return monitorLines(window).mid(before);
}

void TestDetect::detectorMembers()
{
    cAutoComm detector;
    QCOMPARE(detector.BaudList(), (QVector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200,
                                                         38400, 56000, 57600, 115200}));
    QCOMPARE(detector.DetectState(), 0);
    QCOMPARE(detector.ComPort(), 0);

    // The detector's codec is the one codec.
    const QByteArray probe = QByteArray::fromHex("000300000005");
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    cAutoComm::GetCRC(probe, 6, lo, hi);
    QCOMPARE(lo, std::uint8_t(0x84));
    QCOMPARE(hi, std::uint8_t(0x18));
    QVERIFY(cAutoComm::CheckCRC(QByteArray::fromHex("0003000000058418"), 8));
    QVERIFY(!cAutoComm::CheckCRC(QByteArray::fromHex("0003000000051884"), 8));
    QCOMPARE(cAutoComm::GetHEXString(QByteArray::fromHex("0a0b")), QStringLiteral("0A 0B"));
    QVERIFY(!cAutoComm::GetByteArrForHexString(QStringLiteral("00 100"), QStringLiteral(" ")));

    // InitComm closes the port and stops and re-times the timer; StartAutoDetect starts it.
    const PortMap ports;
    cComm comm(ports);
    QTimer timer;
    timer.setInterval(10);
    timer.start();
    detector.InitComm(&comm, &timer, QByteArray::fromHex("0003000000058418"));
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 300);
    QCOMPARE(detector.DetectState(), 0);
    detector.StartAutoDetect();
    QCOMPARE(detector.DetectState(), 1);
    QVERIFY(timer.isActive());
}

void TestDetect::waitCoversTheAnswerAtEveryRate_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        QTest::newRow(qPrintable(QString::number(rate))) << rate;
}

void TestDetect::waitCoversTheAnswerAtEveryRate()
{
    QFETCH(int, rate);
    // A module answering at once: the probe (8 bytes) and its reply (15) on the line, then up
    // to three polls of 50 ms before the frame end is signalled.
    const double lineMs = 23 * 10 * 1000.0 / rate;
    const auto wait = cAutoComm::waitAfterProbe(rate, 8);
    QVERIFY2(wait.count() >= lineMs + 150 + 100,
             qPrintable(QStringLiteral("%1 ms at %2").arg(wait.count()).arg(rate)));
    // And not so long that a scan of silent ports drags.
    QVERIFY(wait.count() <= lineMs + 500);
}

void TestDetect::noPortAtAll()
{
    mapPorts({});
    auto window = makeWindow();
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList lines = scan(*window, 20000);
    const qint64 scanMs = elapsed.elapsed();

    QStringList expected;
    for (int port = 1; port <= 16; ++port) {
        expected << QStringLiteral("开始检测: COM-%1, 波特率 = 300").arg(port)
                 << QStringLiteral("完成检测: COM-%1, 波特率 = 300, 通讯超时").arg(port);
    }
    expected << QStringLiteral("检测完成!");
    QCOMPARE(lines, expected);
    QVERIFY(window->ui()->Command1->isEnabled());
    QVERIFY(window->oAC() == nullptr); // released by its own end
    QVERIFY(m_messages->messages().isEmpty());
    // Ports that do not open never wait for an answer: sixteen such waits at 300 bit/s would
    // take over 16 s; the whole scan takes less than four.
    const qint64 oneWait = cAutoComm::waitAfterProbe(300, 8).count();
    QVERIFY2(
        scanMs < 4 * oneWait,
        qPrintable(QStringLiteral("%1 ms for the scan, %2 ms a wait").arg(scanMs).arg(oneWait)));
    // The scan ends with the buttons' reply delay back on the lent timer, not its 10 ms.
    QCOMPARE(window->Timer1()->interval(), 300);
}

void TestDetect::moduleAt300OnCom2()
{
    sim::ModuleSimulator::Options options;
    options.baud = 300;
    auto module = startModule(*m_dir, QStringLiteral("com2"), options);
    mapPorts({{2, module->linkPath()}});
    auto window = makeWindow();
    const QStringList lines = scan(*window, 30000);

    QCOMPARE(lines.mid(0, 2),
             (QStringList{QStringLiteral("开始检测: COM-1, 波特率 = 300"),
                          QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯超时")}));
    QCOMPARE(lines.at(2), QStringLiteral("开始检测: COM-2, 波特率 = 300"));
    QCOMPARE(lines.at(3), QStringLiteral("收到: "));
    // The module answers the probe to station 0 from its own address.
    QVERIFY2(lines.at(4).startsWith(QStringLiteral("    01 03 0A ")), qPrintable(lines.at(4)));
    QCOMPARE(lines.mid(5), (QStringList{QStringLiteral("完成检测: COM-2, 波特率 = 300, 通讯正常"),
                                        QStringLiteral("检测完成!")}));
    QCOMPARE(window->ui()->ComboPort->currentText(), QStringLiteral("COM2"));
    QCOMPARE(window->ui()->Combt->currentText(), QStringLiteral("300"));
    QVERIFY(!window->oComm()->PortOpen());
    QCOMPARE(module->receivedFrames().size(), 1);
    QCOMPARE(module->receivedFrames().first(), QByteArray::fromHex("0003000000058418"));
}

void TestDetect::moduleFoundAtItsOwnRate_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::newRow("9600 on COM1") << 1 << 9600;
    QTest::newRow("115200 on COM3, past the refused 56000") << 3 << 115200;
}

void TestDetect::moduleFoundAtItsOwnRate()
{
    QFETCH(int, port);
    QFETCH(int, rate);
    sim::ModuleSimulator::Options options;
    options.baud = rate;
    auto module = startModule(*m_dir, QStringLiteral("module"), options);
    mapPorts({{port, module->linkPath()}});
    auto window = makeWindow();
    const QStringList lines = scan(*window, 60000);

    const QString answered = QStringLiteral("COM-%1, 波特率 = %2").arg(port).arg(rate);
    QVERIFY(lines.contains(QStringLiteral("完成检测: ") + answered + QStringLiteral(", 通讯正常")));
    QVERIFY(
        !lines.contains(QStringLiteral("完成检测: ") + answered + QStringLiteral(", 通讯超时")));
    QCOMPARE(lines.filter(QStringLiteral("通讯正常")).size(), 1);
    QCOMPARE(lines.constLast(), QStringLiteral("检测完成!"));
    if (rate > 56000) {
        // The refused rate is skipped and the port's scan goes on.
        QVERIFY(
            lines.contains(QStringLiteral("完成检测: COM-%1, 波特率 = 56000, 通讯超时").arg(port)));
        QVERIFY(lines.contains(QStringLiteral("开始检测: COM-%1, 波特率 = 57600").arg(port)));
    }
    QCOMPARE(window->ui()->ComboPort->currentText(), QStringLiteral("COM%1").arg(port));
    QCOMPARE(window->ui()->Combt->currentText(), QString::number(rate));
    QCOMPARE(module->receivedFrames().size(), 1);
    QVERIFY(!window->oComm()->PortOpen());
}

void TestDetect::handlerAskingToGoOn()
{
    sim::ModuleSimulator::Options options;
    options.baud = 300;
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    mapPorts({{1, module->linkPath()}});
    auto window = makeWindow();
    const int before = monitorLines(*window).size();

    window->ui()->Command1->click();
    QVERIFY(window->oAC());
    int asked = 0;
    // Connected after the window's own handler, which never asks the scan to go on; queued, as
    // a listener in another part of the program may be.
    cAutoComm *detector = window->oAC();
    connect(
        detector, &cAutoComm::RecvData, this,
        [&asked, detector](const QByteArray &) {
            ++asked;
            detector->ContinueDetect();
        },
        Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*window).contains(detectlog::doneLine()), 60000);
    const QStringList lines = monitorLines(*window).mid(before);

    QCOMPARE(asked, 1);
    const int answered = lines.indexOf(QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯正常"));
    QVERIFY(answered > 0);
    QCOMPARE(lines.at(answered + 1), QStringLiteral("开始检测: COM-1, 波特率 = 600"));
    // The scan then runs to its end: COM16 is the last port tried.
    QCOMPARE(lines.at(lines.size() - 2),
             QStringLiteral("完成检测: COM-16, 波特率 = 300, 通讯超时"));
    QCOMPARE(lines.count(detectlog::doneLine()), 1);
}

void TestDetect::scanRunsNoDecoderAndLeavesTheRestUsable()
{
    sim::ModuleSimulator::Options options;
    options.baud = 1200;
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    mapPorts({{1, module->linkPath()}});
    auto window = makeWindow();
    Pipeline *pipeline = window->pipeline();
    int decoded = 0;
    for (int kind : {reg::kind::Write, reg::kind::Temperature, reg::kind::ModuleTemperature,
                     reg::kind::StationAddress, reg::kind::Id, reg::kind::BaudRate})
        pipeline->setDecoder(kind, [&](const QByteArray &) { ++decoded; });
    pipeline->setCmdType(reg::kind::Id);
    window->ui()->CH1->setText(QStringLiteral("23.5"));
    window->ui()->bt->setCurrentIndex(5);

    window->ui()->Command1->click();
    QCOMPARE(window->ui()->CH1->text(), QStringLiteral(" "));
    QCOMPARE(window->ui()->just1->text(), QStringLiteral(" "));
    QCOMPARE(window->ui()->fhGPRSaddr->text(), QStringLiteral(" "));
    QCOMPARE(window->ui()->bt->currentIndex(), 0);
    QVERIFY(!window->ui()->Command1->isEnabled());
    QVERIFY(!pipeline->cmdType());
    QVERIFY(pipeline->scanOwnsLine());
    // The port panel and the parameter buttons stay usable during the scan.
    QVERIFY(window->ui()->cmdOpenPort->isEnabled());
    QVERIFY(window->ui()->ComboPort->isEnabled());
    QVERIFY(window->ui()->Command8->isEnabled());
    QVERIFY(window->ui()->Command25->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*window).contains(detectlog::doneLine()), 60000);
    QCOMPARE(decoded, 0);
    // The line is the buttons' again, but none has set a kind since the scan.
    QVERIFY(!pipeline->cmdType());
    QVERIFY(!pipeline->scanOwnsLine());
    QVERIFY(!window->oComm()->PortOpen());
    QVERIFY(window->ui()->Command1->isEnabled());
    // No frame is decoded afterwards either, until a parameter button sets a kind.
    QCOMPARE(window->ui()->Combt->currentText(), QStringLiteral("1200"));
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    QSignalSpy frameEnds(window->oComm(), &cComm::OnComm);
    module->injectRaw(QByteArray::fromHex("01030200017984"));
    QVERIFY(frameEnds.wait(5000));
    QTest::qWait(800);
    QCOMPARE(decoded, 0);
    QCOMPARE(window->oComm()->DataLen(), 7); // nobody took it
}

// A button pressed while the scan runs sets its kind: its frame goes out beside the scan and its
// reply is the scan's, but once the scan has ended the line is the buttons' again.
void TestDetect::buttonPressedDuringTheScanDecodesAfterIt()
{
    sim::ModuleSimulator::Options options;
    options.baud = 1200;
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    mapPorts({{1, module->linkPath()}});
    auto window = makeWindow();
    Pipeline *pipeline = window->pipeline();
    window->ui()->Command1->click();
    QVERIFY(pipeline->scanOwnsLine());
    window->ui()->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(window->ui()->Command58, Qt::LeftButton);
    QCOMPARE(pipeline->cmdType(), std::optional<std::int32_t>(reg::kind::Id));
    QVERIFY(pipeline->scanOwnsLine());

    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*window).contains(detectlog::doneLine()), 60000);
    QVERIFY(!pipeline->scanOwnsLine());
    QCOMPARE(window->ui()->Combt->currentText(), QStringLiteral("1200"));
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    // An ID reply of 0x1234 that nothing asked for: the form decodes it as the last kind.
    module->injectRaw(QByteArray::fromHex("0103021234B533"));
    QTRY_COMPARE_WITH_TIMEOUT(window->ui()->random_ID->text(), QStringLiteral("4660"), 10000);
}

void TestDetect::stopEndsAfterTheProbeOnTheLine_data()
{
    QTest::addColumn<bool>("whileWaiting"); // else between two combinations
    QTest::newRow("probe on the line") << true;
    QTest::newRow("between combinations") << false;
}

void TestDetect::stopEndsAfterTheProbeOnTheLine()
{
    QFETCH(bool, whileWaiting);
    // A silent module on COM1: every combination there waits its whole time.
    auto silent = startModule(*m_dir, QStringLiteral("com1"));
    silent->setMuted(true);
    mapPorts({{1, silent->linkPath()}});
    auto window = makeWindow();
    const int before = monitorLines(*window).size();
    window->ui()->Command1->click();
    cAutoComm *detector = window->oAC();
    QVERIFY(detector);
    QSignalSpy starts(detector, &cAutoComm::StartDetect);
    QSignalSpy ends(detector, &cAutoComm::EndDetect);
    bool stopped = false;
    if (whileWaiting) {
        QTRY_VERIFY_WITH_TIMEOUT(starts.size() == 2 && detector->DetectState() == 2, 20000);
        detector->StopAutoDetect();
        stopped = detector->stopping();
    } else {
        // Right after the second combination's end, while the timer runs to the next one.
        connect(detector, &cAutoComm::EndDetect, this, [&] {
            if (ends.size() == 2)
                QTimer::singleShot(0, detector, [&] {
                    QCOMPARE(detector->DetectState(), 1);
                    detector->StopAutoDetect();
                    stopped = detector->stopping();
                });
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*window).contains(detectlog::doneLine()), 20000);
    const QStringList lines = monitorLines(*window).mid(before);

    // The second combination had its wait and its line; nothing was tried after it.
    QCOMPARE(lines, (QStringList{QStringLiteral("开始检测: COM-1, 波特率 = 300"),
                                 QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯超时"),
                                 QStringLiteral("开始检测: COM-1, 波特率 = 600"),
                                 QStringLiteral("完成检测: COM-1, 波特率 = 600, 通讯超时"),
                                 detectlog::doneLine()}));
    QVERIFY(stopped);
    QCOMPARE(silent->rawFrames().size(), 2);
    QVERIFY(!window->oComm()->PortOpen());
    QVERIFY(window->oAC() == nullptr);
    QVERIFY(window->ui()->Command1->isEnabled());
    QCOMPARE(window->Timer1()->interval(), 300);
    QVERIFY(!window->Timer1()->isActive());
}

TQM_WINDOW_TEST_MAIN(TestDetect)
#include "test_detect.moc"
