// The tool under faults: devices that vanish, floods of garbage, broken settings and bad input
// in every box that feeds a request.
#include "detect/cautocomm.h"
#include "detect/detectlog.h"
#include "device/registers.h"
#include "line/pipeline.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "base/settingsstore.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>

using namespace testsupport;

// Drives the main window against a simulated module and then upsets one side: the module stops in
// the middle of a reply or a scan, random bytes pour in, the settings file is damaged, or input
// boxes hold unusable text. The slot init gives each run empty settings, a fresh directory and a
// message recorder, and cleanup takes them down again. The tests then judge the outcome by the
// state of the port, the monitor text, the recorded messages and, after a lost device, the CPU
// time used while idle.
class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deviceVanishesInTheMiddleOfAFrame();
    void deviceVanishesInTheMiddleOfAScan();
    void floodOfRandomBytes();
    void brokenSettingsFile_data();
    void brokenSettingsFile();
    void badTextInEveryBoxSendsNothing();

private:
    void openWindow(sim::ModuleSimulator::Options options = {});
    // CPU time used over two seconds of idling, in milliseconds.
    static double idleCpuMs();
    // 4 % of a core over those two seconds: an idle tool uses next to nothing, so even a loop
    // that spins part of the time shows.
    static constexpr double kIdleCpuLimitMs = 80;

    // Declared in the order in which they depend on each other, so that plain destruction, which
    // runs from the last member to the first, follows the same order as cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
};

void TestFaults::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
}

// Runs after a failed test too. A test that made no module or window leaves those pointers null,
// and resetting them does nothing.
void TestFaults::cleanup()
{
    // The window goes before the module it talks to, and the directory the module was started with
    // goes last.
    m_window.reset();
    m_module.reset();
    m_messages.reset();
    m_dir.reset();
}

// The same options go to the module and to the window, so that both ends agree on the line. A
// failed check in here returns from this helper alone: the calling test is marked as failed but
// runs on.
void TestFaults::openWindow(sim::ModuleSimulator::Options options)
{
    m_module = startModule(*m_dir, QStringLiteral("com1"), options);
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
}

// Takes the difference of two readings of the process's CPU time. The wait keeps the event loop
// running, so timers and notifiers that fire without need are part of the cost: readings of 500
// and 530 give 30 ms, which passes the limit of 80.
double TestFaults::idleCpuMs()
{
    const double before = processCpuMs();
    QTest::qWait(2000);
    return processCpuMs() - before;
}

void TestFaults::deviceVanishesInTheMiddleOfAFrame()
{
    openWindow();
    m_window->ui()->CHx->setCurrentIndex(0);
    // Connected before the bytes are injected, so that a frame end signalled early is still
    // counted.
    QSignalSpy frameEnds(m_window->oComm(), &cComm::OnComm);
    m_window->pipeline()->setCmdType(reg::kind::Temperature);
    // A marker that a decoder of the temperature reply would overwrite; it is compared again at
    // the end.
    m_window->ui()->CH1->setText(QStringLiteral("before"));
    // Half a reply, then the adapter is pulled.
    m_module->injectRaw(QByteArray::fromHex("010302"));
    // The three bytes are station 1, function 3 and a byte count of 2, with data and checksum
    // absent. Either they still lie in the receive buffer or the frame end has already been
    // signalled; both show that they arrived before the module stops.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->oComm()->DataLen() == 3 || !frameEnds.isEmpty(), 5000);
    m_module->stop();

    QTRY_VERIFY_WITH_TIMEOUT(!m_window->oComm()->PortOpen(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->messages().size(), 1, 5000);
    QVERIFY(m_window->ui()->cmdOpenPort->isEnabled());
    QVERIFY(!m_window->ui()->cmdClosePort->isEnabled());
    const double cpu = idleCpuMs();
    qInfo("CPU over 2 s idle: %.1f ms", cpu);
    QVERIFY2(cpu < kIdleCpuLimitMs, qPrintable(QString::number(cpu)));
    // Counted again after the two idle seconds, so a loss that is reported repeatedly fails here.
    QCOMPARE(m_messages->messages().size(), 1);
    // The half frame was never decoded.
    QCOMPARE(m_window->ui()->CH1->text(), QStringLiteral("before"));
    QCOMPARE(monitorLines(*m_window).filter(QStringLiteral("接收: ")).size(), 0);
}

// Builds the window itself instead of calling openWindow, because the scan has to find the port
// closed and open it on its own.
void TestFaults::deviceVanishesInTheMiddleOfAScan()
{
    m_module = startModule(*m_dir, QStringLiteral("com1"));
    m_module->setMuted(true); // it hears the probes and never answers
    mapPorts({{1, m_module->linkPath()}});
    m_window = std::make_unique<frmMain>();
    m_window->show();
    m_window->ui()->Command1->click();
    // The scan has the port open and waits for an answer ...
    QTRY_VERIFY_WITH_TIMEOUT(m_window->oComm()->PortOpen(), 10000);
    // A frame seen by the module proves that a probe really went out, so the stop falls into the
    // wait for its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!m_module->rawFrames().isEmpty(), 10000);
    m_module->stop(); // ... when the adapter is pulled

    // The scan has to reach its closing line although the device is gone; the state of the port
    // and the buttons is settled only then.
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).contains(detectlog::doneLine()), 60000);
    QVERIFY(!m_window->oComm()->PortOpen());
    QVERIFY(m_window->ui()->Command1->isEnabled());
    QVERIFY(m_window->ui()->cmdOpenPort->isEnabled());
    // The loss is told once, naming the port, however the scan goes on.
    QCOMPARE(m_messages->messages().size(), 1);
    QVERIFY(m_messages->messages().first().text.contains(QStringLiteral("COM1")));
    const double cpu = idleCpuMs();
    qInfo("CPU over 2 s idle: %.1f ms", cpu);
    QVERIFY2(cpu < kIdleCpuLimitMs, qPrintable(QString::number(cpu)));
    QVERIFY(monitorLines(*m_window).filter(QStringLiteral("通讯正常")).isEmpty());
}

void TestFaults::floodOfRandomBytes()
{
    openWindow();
    auto *ui = m_window->ui();
    ui->random_ID->setText(QStringLiteral("before"));
    m_window->pipeline()->setCmdType(reg::kind::Id);
    const QString monitorBefore = m_window->monitorText();

    QByteArray garbage(1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(5516);
    for (char &c : garbage)
        c = static_cast<char>(random.bounded(256));

    // A timer that must keep firing on time while the bytes pour in.
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    qint64 worstGap = 0;
    QTimer beat;
    beat.setInterval(20);
    // Records the longest pause between two beats: beats at 20, 40 and 95 ms have gaps of 20, 20
    // and 55, so the worst is 55. A receive path that blocks the event loop shows up as a long
    // gap.
    connect(&beat, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        worstGap = std::max(worstGap, now - lastBeat);
        lastBeat = now;
    });
    int worstHeld = 0;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this,
            [&] { worstHeld = std::max(worstHeld, m_window->oComm()->DataLen()); });
    clock.start();
    beat.start();
    watch.start();

    m_module->injectRaw(garbage);
    QSignalSpy frameEnds(m_window->oComm(), &cComm::OnComm);
    QVERIFY(frameEnds.wait(60000));
    QTest::qWait(800); // past the reply delay
    beat.stop();
    watch.stop();

    // Allows 200 ms of blocking on top of the timer's own 20 ms interval: a gap of 219 passes and
    // 220 fails.
    QVERIFY2(worstGap < 200 + 20, qPrintable(QStringLiteral("%1 ms").arg(worstGap)));
    QVERIFY2(worstHeld <= cComm::kBufferSize, qPrintable(QString::number(worstHeld)));
    // Without this the bound above would also hold if no byte had reached the buffer.
    QVERIFY(worstHeld > 0);
    QCOMPARE(ui->random_ID->text(), QStringLiteral("before"));
    QCOMPARE(m_window->monitorText(), monitorBefore);
    QVERIFY(m_messages->messages().isEmpty());

    // The link still works afterwards.
    QTest::mouseClick(ui->Command58, Qt::LeftButton);
    // A single space is what the box shows while the answer is outstanding. The marker text would
    // end this wait as well, but it fails the conversion to a number below.
    QTRY_VERIFY_WITH_TIMEOUT(ui->random_ID->text() != QStringLiteral(" "), 10000);
    bool ok = false;
    ui->random_ID->text().toInt(&ok);
    QVERIFY(ok);
}

void TestFaults::brokenSettingsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("portPosition");
    QTest::addColumn<QString>("rate");

    QTest::newRow("not numbers") << QByteArray("[Config]\nComPort=abc\nBaudrate=fast\n") << 0
                                 << "300";
    // A number without a matching port leaves the list with no selection (-1), while text that is
    // no number falls back to the first port (0).
    QTest::newRow("out of range") << QByteArray("[Config]\nComPort=7\nBaudrate=-5\n") << -1
                                  << "300";
    // 4294967301 is 2^32 + 5. Cut to 32 bits it would become 5, the stored value that stands for
    // 9600 in the last row, so the expected 300 shows that it is refused instead.
    QTest::newRow("huge numbers")
        << QByteArray("[Config]\nComPort=99999999999999999999\nBaudrate=4294967301\n") << 0
        << "300";
    QTest::newRow("fractions") << QByteArray("[Config]\nComPort=0.5\nBaudrate=5.0\n") << 0 << "300";
    QTest::newRow("broken syntax")
        << QByteArray("[Config\nComPort\n=5\n[[[\nBaudrate==3\n") << 0 << "300";
    QByteArray binary(4096, '\0');
    QRandomGenerator random(7);
    for (char &c : binary)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("binary garbage") << binary << 0 << "300";
    QTest::newRow("a list where a number belongs")
        << QByteArray("[Config]\nComPort=1, 2, 3\nBaudrate=@Variant(\\0\\0\\0\\x7f)\n") << 0
        << "300";
    QTest::newRow("good values survive bad neighbours")
        << QByteArray("[Config]\nComPort=1\nBaudrate=5\nJunk=\\xff\\xfe\n") << 1 << "9600";
}

// Writes the file as raw bytes, since QSettings would not produce such content, and then builds a
// window on it. The modules are declared before the window and so outlive it.
void TestFaults::brokenSettingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, portPosition);
    QFETCH(QString, rate);

    std::vector<std::unique_ptr<sim::ModuleSimulator>> modules;
    QMap<int, QString> ports;
    for (int n : {1, 2}) {
        modules.push_back(startModule(*m_dir, QStringLiteral("com%1").arg(n)));
        ports.insert(n, modules.back()->linkPath());
    }
    const QString file = openAppSettings()->fileName();
    {
        // The ports come first, so that whatever follows cannot hide them.
        QByteArray portsSection("[Ports]\nSystemPorts=false\n");
        for (auto it = ports.cbegin(); it != ports.cend(); ++it)
            portsSection += "COM" + QByteArray::number(it.key()) + '=' + it.value().toUtf8() + '\n';
        // The file object lives in this inner block, so it is flushed and closed before the port
        // map and the window read it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(portsSection + content);
    }
    // The port map reads the same file; the broken rest must not break it.
    QCOMPARE(PortMap().entries().size(), 2);

    frmMain window;
    window.show();
    QCOMPARE(window.ui()->ComboPort->count(), 2);
    QCOMPARE(window.ui()->ComboPort->currentIndex(), portPosition);
    QCOMPARE(window.ui()->Combt->currentText(), rate);
    QVERIFY(m_messages->messages().isEmpty());
    // Opening writes good values back.
    window.ui()->ComboPort->setCurrentIndex(1);
    QTest::mouseClick(window.ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window.oComm()->PortOpen());
    // The stored value is the position in the list counted from 0, so the second port is kept as
    // 1.
    QCOMPARE(storedValue(QStringLiteral("Config/ComPort")), QStringLiteral("1"));
}

void TestFaults::badTextInEveryBoxSendsNothing()
{
    openWindow();
    auto *ui = m_window->ui();
    ui->CHx->setCurrentIndex(2);

    // Pairs an input box with the buttons whose requests read it.
    struct Feed {
        QLineEdit *box;
        QList<QPushButton *> buttons;
    };
    const QList<Feed> feeds{
        {ui->Slaveaddr,
         {ui->Command8, ui->Command9, ui->B_read, ui->Command11, ui->Command2, ui->Command27,
          ui->Command15, ui->Command20, ui->Command7, ui->Command25, ui->Command58, ui->Command65,
          ui->Command57, ui->Command18, ui->Command59, ui->Command83}},
        {ui->Array_Rp, {ui->Command10, ui->Command13}},
        {ui->Array_Bx, {ui->B_set, ui->Command14}},
        {ui->just1, {ui->Command3}},
        {ui->fhGPRSaddr, {ui->Command21}},
    };
    const QStringList badTexts{QString(),
                               QStringLiteral(" "),
                               QStringLiteral("   "),
                               QStringLiteral("abc"),
                               QStringLiteral("1.5"),
                               QStringLiteral("-0.0"),
                               QStringLiteral("1e3"),
                               QStringLiteral("0x10"),
                               QStringLiteral("１２"), // full-width digits
                               QStringLiteral("12 34"),
                               QStringLiteral("99999999999999999999999"),
                               QStringLiteral("-99999999999"),
                               QStringLiteral("70000"),
                               QString(100000, u'7'),
                               QStringLiteral("5\n6")};

    const QString monitor = m_window->monitorText();
    for (const Feed &feed : feeds) {
        const QString good = feed.box->text();
        for (const QString &text : badTexts) {
            for (QPushButton *button : feed.buttons) {
                // Text and recorder are set afresh for each click, so the single message expected
                // below belongs to this button. With 15 texts and 22 buttons that makes 330
                // clicks.
                feed.box->setText(text);
                m_messages->clear();
                QTest::mouseClick(button, Qt::LeftButton);
                const QString where =
                    QStringLiteral("%1 = \"%2\", %3")
                        .arg(feed.box->objectName(), text.left(20), button->objectName());
                QVERIFY2(m_messages->messages().size() == 1, qPrintable(where));
                QVERIFY2(!m_messages->messages().first().text.isEmpty(), qPrintable(where));
            }
        }
        // The good text goes back before the next box is tried, so that a refusal there comes from
        // that box alone.
        feed.box->setText(good);
    }
    // Leaves time for a request that was queued by mistake to reach the module before its frames
    // are counted.
    QTest::qWait(300);
    QVERIFY(m_module->rawFrames().isEmpty());
    QCOMPARE(m_window->monitorText(), monitor);
}

TQM_WINDOW_TEST_MAIN(TestFaults)
#include "test_faults.moc"
