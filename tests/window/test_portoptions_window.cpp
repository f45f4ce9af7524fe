// The per-port options of the settings in the real window: RS-485 direction control refused by
// a pseudo-terminal's driver with one message, options that are not understood named at start,
// and the adapter's echo told once per opened port.
#include "line/pipeline.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

using namespace testsupport;

namespace
{
// Upper bound only: the polling wait ends as soon as the value appears, so a large figure costs
// time just when a read fails.
constexpr int kWaitMs = 15000;
}

class TestPortOptionsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rs485RefusedOnAPtyOnce();
    void badOptionsNamedAtStart();
    void echoToldOncePerOpenedPort_data();
    void echoToldOncePerOpenedPort();

private:
    // The window with COM1 opened on the module; `options` are keys of [Ports] beside COM1.
    std::unique_ptr<frmMain> openedWindow(const sim::ModuleSimulator &module,
                                          const QMap<QString, QString> &options = {});
    void readStation(frmMain &window);

    // Holds the simulated module's link. A new folder for each test and data row lets every test
    // use the name "com1" again.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Made in init(), before any window exists, so it also catches messages shown while the window
    // is being constructed.
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestPortOptionsWindow::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
}

// Runs after the test function has returned, when its local window and module are already
// destroyed, so nothing uses the folder any more when it is removed.
void TestPortOptionsWindow::cleanup()
{
    m_messages.reset();
    m_dir.reset();
}

// Everything is stored before frmMain is constructed, because the options are judged at start. A
// key such as "COM1.echo" ends up as "Ports/COM1.echo". The result of the click is not checked
// here; callers check PortOpen() or go on to a read that needs an open port.
std::unique_ptr<frmMain> TestPortOptionsWindow::openedWindow(const sim::ModuleSimulator &module,
                                                             const QMap<QString, QString> &options)
{
    mapPorts({{1, module.linkPath()}});
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        storeValue(QStringLiteral("Ports/") + it.key(), it.value());
    auto window = std::make_unique<frmMain>();
    window->show();
    auto *ui = window->ui();
    // With nothing stored the rate list stands at its first entry, so the rate has to be picked
    // before the click on the open button.
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    ui->Slaveaddr->setText(QStringLiteral("1"));
    return window;
}

void TestPortOptionsWindow::readStation(frmMain &window)
{
    auto *ui = window.ui();
    // Emptied first, or the value left by an earlier read would satisfy the wait at once and the
    // new read would prove nothing.
    ui->fhGPRSaddr->clear();
    QTest::mouseClick(ui->Command20, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui->fhGPRSaddr->text(), QStringLiteral("1"), kWaitMs);
}

void TestPortOptionsWindow::rs485RefusedOnAPtyOnce()
{
    auto module = startModule(*m_dir, QStringLiteral("com1"));
    auto window =
        openedWindow(*module, {{QStringLiteral("COM1.rs485"), QStringLiteral("true")},
                               {QStringLiteral("COM1.rs485DelayAfterMs"), QStringLiteral("2")}});
    QVERIFY(window->oComm()->PortOpen());
    // The refusal does not stop the open, and the valid delay of 2 adds no message of its own.
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    QVERIFY2(text.contains(QStringLiteral("COM1 (%1)").arg(module->slavePath())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("RS-485")), qPrintable(text));
    // The reason is built with the same Qt call and error number, so the check holds in whatever
    // language the system words it.
    QVERIFY2(text.contains(qt_error_string(ENOTTY)), qPrintable(text));
    // The port works as before.
    readStation(*window);

    // Opened again: nothing more is said.
    auto *ui = window->ui();
    // A second opening meets the same refusal, yet the total stays at 1.
    QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    readStation(*window);
    QCOMPARE(m_messages->messages().size(), 1);
}

void TestPortOptionsWindow::badOptionsNamedAtStart()
{
    auto module = startModule(*m_dir, QStringLiteral("com1"));
    auto window = openedWindow(
        *module, {{QStringLiteral("COM1.echo"), QStringLiteral("sometimes")},
                  {QStringLiteral("COM1.rs485DelayBeforeMs"), QStringLiteral("5000")}});
    QVERIFY(window->oComm()->PortOpen()); // still listed and opened, with the defaults
    // Two bad entries share one message, so the count is 1 and not 2.
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    QVERIFY2(text.contains(QStringLiteral("COM1.echo=sometimes: 应为 auto, on 或 off")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("COM1.rs485DelayBeforeMs=5000")), qPrintable(text));
    // The value "sometimes" is dropped and the mode falls back to Auto.
    QCOMPARE(window->oComm()->echoMode(), modbus::EchoMode::Auto);
}

void TestPortOptionsWindow::echoToldOncePerOpenedPort_data()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("echoing adapter") << true;
    QTest::newRow("plain adapter") << false;
}

void TestPortOptionsWindow::echoToldOncePerOpenedPort()
{
    QFETCH(bool, echo);
    sim::ModuleSimulator::Options options;
    options.echo = echo;
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openedWindow(*module);
    // Three reads within one opening: an echoing adapter is noted once, not three times.
    for (int i = 0; i < 3; ++i)
        readStation(*window);
    QCOMPARE(monitorLines(*window).count(adapterEchoLine()), echo ? 1 : 0);

    auto *ui = window->ui();
    QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    readStation(*window);
    readStation(*window);
    // The second opening may tell it once more, so the total is 2 after five reads; the plain
    // adapter still has 0.
    QCOMPARE(monitorLines(*window).count(adapterEchoLine()), echo ? 2 : 0);
    // The monitor shows each reply as it is, never the echo glued to it.
    const QString reply = QStringLiteral("01 03 02 00 01 79 84");
    // 3 reads before the reopening and 2 after it make 5. count() compares whole lines, so a reply
    // with the echo in front of it would not be counted.
    QCOMPARE(monitorLines(*window).count(reply), 5);
    QVERIFY(m_messages->messages().isEmpty());
}

TQM_WINDOW_TEST_MAIN(TestPortOptionsWindow)
#include "test_portoptions_window.moc"
