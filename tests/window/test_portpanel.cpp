// The port panel of the real window against the port map, a simulated module and the real
// settings store.
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "serial/portpanel.h"
#include "base/settingsstore.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

// The window reads the port map and the stored positions when it is built, so each test prepares
// modules and settings first and calls makeWindow() afterwards. Changes made later, such as
// stopping a module or taking its device, then act on a port that is already in the list.
class TestPortPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsPortsInOrderAndOpensByNumber();
    void restoresStoredPositions_data();
    void restoresStoredPositions();
    void noPortGivesOneWarning();
    void refusedRateIsToldAndLeavesListsUnlocked_data();
    void refusedRateIsToldAndLeavesListsUnlocked();
    void missingDeviceIsNamed();
    void heldPortIsNamedAsBusy();
    void openLocksAndCloseUnlocks();
    void settingsKeptAcrossTwoRuns();
    void vanishedDeviceIsClosedAndToldOnce();
    void closingTheWindowClosesThePort();
    void anotherReaderTakingTheBytesIsNoLoss();
    void startUpSaysWhyDevicesDidNotOpen_data();
    void startUpSaysWhyDevicesDidNotOpen();
    void unwritableStoreIsToldOnce_data();
    void unwritableStoreIsToldOnce();

private:
    std::unique_ptr<frmMain> makeWindow();
    // Simulated modules mapped to these port numbers.
    void mapModules(const QList<int> &numbers);

    // Filled by mapModules() in the order of the numbers passed, not in port order: front()
    // belongs to the first number. Tests that need a single module often keep it in a local
    // variable instead.
    std::vector<std::unique_ptr<sim::ModuleSimulator>> m_modules;

    // Folder for the modules' links; it has to outlive the modules.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Replaced for each data row, so message counts start at 0 in every test.
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestPortPanel::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
}

void TestPortPanel::cleanup()
{
    // Modules go first, while the folder that holds their links still exists. The test's own
    // window is a local and is already gone by now.
    m_modules.clear();
    m_messages.reset();
    m_dir.reset();
}

// Call it after the settings are stored; the recorder made in init() is already listening, so
// start-up messages are counted too.
std::unique_ptr<frmMain> TestPortPanel::makeWindow()
{
    auto window = std::make_unique<frmMain>();
    window->show();
    return window;
}

// Starts one module per number and writes the whole map once at the end. Number 12 gives the link
// "com12" and the entry COM12. A later mapPorts() call in the test needs the complete list again.
void TestPortPanel::mapModules(const QList<int> &numbers)
{
    QMap<int, QString> ports;
    for (int number : numbers) {
        m_modules.push_back(startModule(*m_dir, QStringLiteral("com%1").arg(number)));
        ports.insert(number, m_modules.back()->linkPath());
    }
    mapPorts(ports);
}

void TestPortPanel::listsPortsInOrderAndOpensByNumber()
{
    // Given out of order on purpose: the list must come out as 1, 3, 12. Sorting by text would put
    // COM12 before COM3.
    mapModules({12, 3, 1});
    // A mapped device that is not there is no available port.
    QMap<int, QString> ports;
    // Takes the paths back from the store, so the map can be written again with one more entry.
    for (int n : {1, 3, 12})
        ports.insert(n, storedValue(QStringLiteral("Ports/COM%1").arg(n)));
    ports.insert(5, m_dir->filePath("absent"));
    mapPorts(ports);
    // 12 was the first number passed, so its module is at the front although its port is listed
    // last.
    sim::ModuleSimulator *module = m_modules.front().get(); // COM12
    auto window = makeWindow();
    auto *ui = window->ui();

    // Four entries are mapped but COM5 leads to nothing, so three are listed.
    QCOMPARE(ui->ComboPort->count(), 3);
    QCOMPARE(ui->ComboPort->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(ui->ComboPort->itemText(1), QStringLiteral("COM3"));
    QCOMPARE(ui->ComboPort->itemText(2), QStringLiteral("COM12"));
    // The tool tip names the device behind the number.
    QVERIFY(ui->ComboPort->itemData(2, Qt::ToolTipRole).toString().contains(module->linkPath()));
    QCOMPARE(ui->ComboPort->currentIndex(), 0); // nothing stored: the first entry
    QCOMPARE(ui->Combt->currentText(), QStringLiteral("300"));
    QCOMPARE(ui->StopBit->currentText(), QStringLiteral("1"));
    QCOMPARE(ui->Parity->currentText(), QStringLiteral("None"));

    // Position 2 holds COM12. The port number checked after the open is 12, so it follows the
    // entry and not its place in the list.
    ui->ComboPort->setCurrentIndex(2);
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    QCOMPARE(window->oComm()->portNo(), 12);
    QVERIFY(m_messages->messages().isEmpty());
    // The store keeps list positions, not values: 2 stands for the third port here, and 5 for 9600
    // in the rate list.
    QCOMPARE(storedValue(QStringLiteral("Config/ComPort")), QStringLiteral("2"));
    QCOMPARE(storedValue(QStringLiteral("Config/Baudrate")), QStringLiteral("5"));
}

void TestPortPanel::restoresStoredPositions_data()
{
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<QString>("baudrate");
    // -1 means that no entry is selected.
    QTest::addColumn<int>("portPosition");
    QTest::addColumn<QString>("rateText");

    // The mapped ports are COM1, COM2 and COM5, so the valid port positions are 0 to 2.
    QTest::newRow("third entry, 9600") << "2"
                                       << "5" << 2 << "9600";
    // Port position 3 is one past the end and leaves the selection empty. Rate position 11 is
    // still valid and is the last one.
    QTest::newRow("position past the list selects no port") << "3"
                                                            << "11" << -1 << "115200";
    QTest::newRow("negative position") << "-1"
                                       << "0" << -1 << "300";
    // Text that is no number counts as not stored, which gives position 0 in both lists. This
    // differs from a number out of range, which selects no port.
    QTest::newRow("garbage falls back to the defaults") << "x1"
                                                        << "fast" << 0 << "300";
    // The two lists treat a number past the end differently: the rate goes back to 300, while a
    // port position past the end selects nothing.
    QTest::newRow("rate position past the list") << "1"
                                                 << "12" << 1 << "300";
    // Blanks are ignored: " 1 " is read as 1 and " 7 " as 7, which is 38400.
    QTest::newRow("blanks around a number") << " 1 "
                                            << " 7 " << 1 << "38400";
}

void TestPortPanel::restoresStoredPositions()
{
    QFETCH(QString, comPort);
    QFETCH(QString, baudrate);
    QFETCH(int, portPosition);
    QFETCH(QString, rateText);

    mapModules({1, 2, 5});
    storeValue(QStringLiteral("Config/ComPort"), comPort);
    storeValue(QStringLiteral("Config/Baudrate"), baudrate);
    auto window = makeWindow();

    QCOMPARE(window->ui()->ComboPort->currentIndex(), portPosition);
    QCOMPARE(window->ui()->Combt->currentText(), rateText);
    QVERIFY(m_messages->messages().isEmpty());
}

void TestPortPanel::noPortGivesOneWarning()
{
    // An empty map leaves the list with no entry, and the warning comes from building the window,
    // before any click.
    mapPorts({});
    auto window = makeWindow();
    QCOMPARE(m_messages->messages().size(), 1);
    QCOMPARE(m_messages->messages().first().text, QStringLiteral("未发现串口!"));
    QCOMPARE(m_messages->messages().first().title, QStringLiteral("警告"));
    QCOMPARE(window->ui()->ComboPort->count(), 0);

    // "打开" with an empty list does nothing at all.
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    // Still the one message from start-up: the click added none, and the lists were not locked.
    QCOMPARE(m_messages->messages().size(), 1);
    QVERIFY(window->ui()->Combt->isEnabled());
    QVERIFY(!window->oComm()->PortOpen());
}

void TestPortPanel::refusedRateIsToldAndLeavesListsUnlocked_data()
{
    QTest::addColumn<QString>("rate");
    // Both rates can be picked in the list, but the open with them is refused.
    QTest::newRow("43000") << "43000";
    QTest::newRow("56000") << "56000";
}

void TestPortPanel::refusedRateIsToldAndLeavesListsUnlocked()
{
    QFETCH(QString, rate);
    auto module = startModule(*m_dir, QStringLiteral("com1"));
    mapPorts({{1, module->linkPath()}});
    auto window = makeWindow();
    auto *ui = window->ui();
    ui->Combt->setCurrentIndex(ui->Combt->findText(rate));
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);

    QVERIFY(!window->oComm()->PortOpen());
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    // The message must name both the port and the rate, so the user knows which setting to change.
    QVERIFY2(text.contains(QStringLiteral("COM1")) && text.contains(rate), qPrintable(text));
    QVERIFY(m_messages->messages().first().title.contains(QStringLiteral("TQM5516")));
    // A failed open must leave every control of the panel usable, or the user could not pick
    // another rate. The casts give the list one common type, as the controls are of different
    // classes.
    for (QWidget *w :
         {static_cast<QWidget *>(ui->Combt), static_cast<QWidget *>(ui->StopBit),
          static_cast<QWidget *>(ui->Parity), static_cast<QWidget *>(ui->Command1),
          static_cast<QWidget *>(ui->ComboPort), static_cast<QWidget *>(ui->cmdOpenPort)})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(!ui->cmdClosePort->isEnabled());
    // Saved even though the open failed.
    QCOMPARE(storedValue(QStringLiteral("Config/Baudrate")),
             QString::number(ui->Combt->findText(rate)));

    // The user corrects the rate and opens.
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    // The failed attempt leaves nothing behind that blocks the next one, and the message count
    // stays at 1.
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    QCOMPARE(m_messages->messages().size(), 1);
}

void TestPortPanel::missingDeviceIsNamed()
{
    mapModules({4});
    auto window = makeWindow();
    // Stopped only after the window is built: a device absent at start would not be listed, and
    // the test would meet the "no port" warning instead.
    m_modules.front()->stop(); // unplugged after start-up
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(!window->oComm()->PortOpen());
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    QVERIFY2(text.contains(QStringLiteral("COM4")) && text.contains(QStringLiteral("找不到")),
             qPrintable(text));
    QVERIFY(window->ui()->Combt->isEnabled());
}

void TestPortPanel::heldPortIsNamedAsBusy()
{
    auto module = startModule(*m_dir, QStringLiteral("com2"));
    mapPorts({{2, module->linkPath()}});
    auto window = makeWindow();
    // Another program takes the device, through its real path, after start-up.
    QSerialPort other(module->slavePath());
    // Opened after the window for the same reason: a device already held at start is left out of
    // the list. The slave path differs from the mapped link, so the port has to be found busy
    // whichever name the other program used.
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));

    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(!window->oComm()->PortOpen());
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    QVERIFY2(text.contains(QStringLiteral("COM2")) && text.contains(QStringLiteral("占用")),
             qPrintable(text));
    QVERIFY(window->ui()->cmdOpenPort->isEnabled());
    QVERIFY(window->ui()->Combt->isEnabled());

    // Once the holder lets go, the same button works without a restart of the window.
    other.close();
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
}

void TestPortPanel::openLocksAndCloseUnlocks()
{
    auto module = startModule(*m_dir, QStringLiteral("com1"));
    mapPorts({{1, module->linkPath()}});
    auto window = makeWindow();
    auto *ui = window->ui();
    QVERIFY(ui->cmdOpenPort->isEnabled());
    QVERIFY(!ui->cmdClosePort->isEnabled());

    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    // While the port is open, only the close button of these controls is enabled; the checks after
    // the close expect the exact reverse.
    QVERIFY(!ui->ComboPort->isEnabled());
    QVERIFY(!ui->cmdOpenPort->isEnabled());
    QVERIFY(ui->cmdClosePort->isEnabled());
    QVERIFY(!ui->Combt->isEnabled());
    QVERIFY(!ui->StopBit->isEnabled());
    QVERIFY(!ui->Parity->isEnabled());
    QVERIFY(!ui->Command1->isEnabled());

    QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
    QVERIFY(!window->oComm()->PortOpen());
    QVERIFY(ui->ComboPort->isEnabled());
    QVERIFY(ui->cmdOpenPort->isEnabled());
    QVERIFY(!ui->cmdClosePort->isEnabled());
    QVERIFY(ui->Combt->isEnabled());
    QVERIFY(ui->StopBit->isEnabled());
    QVERIFY(ui->Parity->isEnabled());
    QVERIFY(ui->Command1->isEnabled());
    QVERIFY(m_messages->messages().isEmpty());
}

void TestPortPanel::settingsKeptAcrossTwoRuns()
{
    mapModules({1, 2, 7});
    {
        auto window = makeWindow();
        window->ui()->ComboPort->setCurrentIndex(2);
        // Position 10 is 57600, the text expected in the second run. The click on the open button
        // stores both positions.
        window->ui()->Combt->setCurrentIndex(10);
        QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
        window->close();
    }
    // The first window was destroyed at the end of the block, so this one has only the store to
    // take its positions from. Position 2 of COM1, COM2, COM7 is COM7.
    auto again = makeWindow();
    QCOMPARE(again->ui()->ComboPort->currentText(), QStringLiteral("COM7"));
    QCOMPARE(again->ui()->Combt->currentText(), QStringLiteral("57600"));
}

void TestPortPanel::vanishedDeviceIsClosedAndToldOnce()
{
    auto module = startModule(*m_dir, QStringLiteral("com1"));
    mapPorts({{1, module->linkPath()}});
    auto window = makeWindow();
    auto *ui = window->ui();
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());

    module->stop(); // the adapter is unplugged
    // Two waits, because the port may be seen closed before the message has been recorded. Both
    // run the event loop, which the window needs to notice the loss.
    QTRY_VERIFY_WITH_TIMEOUT(!window->oComm()->PortOpen(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->messages().size(), 1, 5000);
    const QString told = m_messages->messages().first().text;
    QVERIFY(told.contains(QStringLiteral("COM1")));
    // What happened, without a system reason left over from some earlier call.
    QVERIFY2(told.contains(QStringLiteral("设备已消失")) ||
                 told.contains(QStringLiteral("设备已挂断")),
             qPrintable(told));
    // A reason text would be misleading here, since no failed system call belongs to this loss.
    QVERIFY2(!told.contains(QStringLiteral("系统原因")), qPrintable(told));
    QVERIFY(ui->cmdOpenPort->isEnabled());
    QVERIFY(!ui->cmdClosePort->isEnabled());
    QVERIFY(ui->Combt->isEnabled());

    // Nothing spins afterwards and no second message comes.
    const double cpuBefore = processCpuMs();
    // Running the event loop for 2000 ms gives a late second message time to come and a busy loop
    // time to show: one at full speed would use about 2000 ms of processor time against the limit
    // of 80.
    QTest::qWait(2000);
    const double cpuUsed = processCpuMs() - cpuBefore;
    // 4 % of a core: a partial spin shows as well as a full one.
    QVERIFY2(cpuUsed < 80, qPrintable(QString::number(cpuUsed)));
    QCOMPARE(m_messages->messages().size(), 1);

    // "打开" again reports the missing device instead of opening.
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(!window->oComm()->PortOpen());
    // The one about the loss and the one about the failed open.
    QCOMPARE(m_messages->messages().size(), 2);
}

void TestPortPanel::closingTheWindowClosesThePort()
{
    auto module = startModule(*m_dir, QStringLiteral("com1"));
    mapPorts({{1, module->linkPath()}});
    {
        auto window = makeWindow();
        QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
        QVERIFY(window->oComm()->PortOpen());
        window->close();
        // close() alone must release the port object; the window itself still exists until the end
        // of the block.
        QVERIFY(window->oComm() == nullptr);
    }
    // The device is free again: another program can take it.
    QSerialPort other(module->slavePath());
    // The counterpart of heldPortIsNamedAsBusy(): this open succeeds only if the window no longer
    // holds the device.
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    QVERIFY(m_messages->messages().isEmpty());
}

// A second program on the same device that reads first leaves the tool nothing to read: the
// port stays open and nobody is told of a loss.
void TestPortPanel::anotherReaderTakingTheBytesIsNoLoss()
{
    auto module = startModule(*m_dir, QStringLiteral("com1"));
    mapPorts({{1, module->linkPath()}});
    auto window = makeWindow();
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());

    // The second program comes a while after the tool (the simulator counts the opens it sees,
    // and the system merges two that follow each other without a pause).
    QTest::qWait(200);
    // Opened directly, as a program that does not use QSerialPort would do. O_NONBLOCK lets read()
    // return when nothing is there, so the thread can see the end flag; O_NOCTTY keeps the
    // terminal from becoming the controlling one of the test.
    const int other =
        ::open(QFile::encodeName(module->slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(other >= 0);
    // Written by the test and read by the thread at the same time, hence atomic.
    std::atomic<bool> done{false};
    std::thread thief([&] {
        char buffer[64];
        // Reads without a pause to be ahead of the tool as often as possible. What it gets,
        // including errors and empty reads, does not matter.
        while (!done)
            [[maybe_unused]] const ssize_t n = ::read(other, buffer, sizeof buffer);
    });
    // Up to 400 rounds with 2 ms each, at least 0.8 s of traffic. The loop ends early if the port
    // closes, and the check after it then fails.
    for (int i = 0; i < 400 && window->oComm()->PortOpen(); ++i) {
        module->injectRaw(QByteArray("\x01\x03\x02\x00\x01", 5));
        QTest::qWait(2);
    }
    // The thread is still reading during this pause, so a loss reported with some delay is also
    // caught.
    QTest::qWait(300);
    // The order matters: the flag ends the loop, join() waits for the last read, and only then may
    // the descriptor be closed, because the thread uses it by reference.
    done = true;
    thief.join();
    ::close(other);
    QVERIFY(window->oComm()->PortOpen());
    QVERIFY(m_messages->messages().isEmpty());

    // Bytes that reach the tool are still taken.
    QSignalSpy frameEnds(window->oComm(), &cComm::OnComm);
    // Frames left over from the loop must end during this pause. One that ended later would
    // satisfy the wait below without the new bytes having arrived.
    QTest::qWait(500);
    frameEnds.clear();
    module->injectRaw(QByteArray("\x01\x03\x02\x00\x01", 5));
    // The five bytes injected just before must end as a frame within 10 s.
    QVERIFY(frameEnds.wait(10000));
}

void TestPortPanel::startUpSaysWhyDevicesDidNotOpen_data()
{
    QTest::addColumn<bool>("oneOpens");
    QTest::newRow("none opens: the warning says why") << false;
    QTest::newRow("one opens: a monitor line says why") << true;
}

// Run as a user without rights: a device of another user, a device another program holds, a
// pinned name that leads nowhere, and (second row) one free device.
void TestPortPanel::startUpSaysWhyDevicesDidNotOpen()
{
    QFETCH(bool, oneOpens);
    const QString missing = QStringLiteral("/nonexistent/ttyUSB7");
    // Declared outside the block so that the device stays held until the function ends, and so
    // during the rerun. In the rerun itself it is never opened.
    QSerialPort holder; // the other program
    // Only the first run starts modules and prepares devices. The part after this block needs
    // TQM_TEST_PORTS, which the first run hands over to the rerun.
    if (!isNobodyChild()) {
        auto forbidden = startModule(*m_dir, QStringLiteral("forbidden"));
        auto busy = startModule(*m_dir, QStringLiteral("busy"));
        auto free = startModule(*m_dir, QStringLiteral("free"));
        // The third device, "forbidden", is left out on purpose: its unchanged rights are what
        // gives COM1 its reason.
        QVERIFY(openToEveryone(busy->slavePath()) && openToEveryone(free->slavePath()));
        holder.setPortName(busy->slavePath());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        // The map travels as text, "1=path;2=path;3=path", and with the fourth device in the
        // second row.
        QStringList ports{QStringLiteral("1=") + forbidden->slavePath(),
                          QStringLiteral("2=") + busy->slavePath(), QStringLiteral("3=") + missing};
        if (oneOpens)
            ports << QStringLiteral("4=") + free->slavePath();
        TQM_RERUN_AS_NOBODY(
            (QMap<QString, QString>{{QStringLiteral("TQM_TEST_PORTS"), ports.join(u';')}}));
    }
    QMap<int, QString> ports;
    // Undoes that text. The second section() runs from the first "=" to the end of the item, so a
    // path that contains "=" itself stays whole.
    for (const QString &item : qEnvironmentVariable("TQM_TEST_PORTS").split(u';'))
        ports.insert(item.section(u'=', 0, 0).toInt(), item.section(u'=', 1));
    mapPorts(ports);
    auto window = makeWindow();

    // One reason per device, each with its number and path, followed by the advice on group rights
    // and on logging in again, which applies to COM1.
    const QStringList reasons{QStringLiteral("COM1=%1: 没有访问权限").arg(ports.value(1)),
                              QStringLiteral("COM2=%1: 正被其他程序占用").arg(ports.value(2)),
                              QStringLiteral("COM3=%1: 设备不存在").arg(missing),
                              QStringLiteral("sudo usermod -aG dialout $USER"),
                              QStringLiteral("重新登录")};
    QString told;
    // The same reasons come by two ways: with no usable port they are part of the warning, with
    // one usable port they go to the monitor and no message box appears.
    if (!oneOpens) {
        QCOMPARE(m_messages->messages().size(), 1);
        told = m_messages->messages().first().text;
        QVERIFY2(told.startsWith(QStringLiteral("未发现串口!")), qPrintable(told));
        QCOMPARE(m_messages->messages().first().title, QStringLiteral("警告"));
        QCOMPARE(window->ui()->ComboPort->count(), 0);
    } else {
        QVERIFY(m_messages->messages().isEmpty());
        QCOMPARE(window->ui()->ComboPort->count(), 1);
        QCOMPARE(window->ui()->ComboPort->itemText(0), QStringLiteral("COM4"));
        const QStringList lines = monitorLines(*window);
        // Exactly two lines: the fixed note about 43000 comes first and all reasons together form
        // the second.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("本软件不支持43000波特率"));
        told = lines.at(1);
    }
    // Each reason is looked for in the same text, so one message or line has to carry them all.
    for (const QString &reason : reasons)
        QVERIFY2(told.contains(reason), qPrintable(reason + QStringLiteral(" in: ") + told));
}

void TestPortPanel::unwritableStoreIsToldOnce_data()
{
    // Chooses what blocks the saving: true for the folder, where no file can be created, false for
    // the file itself.
    QTest::addColumn<bool>("folder");
    QTest::newRow("file 444") << false;
    QTest::newRow("folder 555, no file") << true;
}

// Run as a user for whom the modes count.
void TestPortPanel::unwritableStoreIsToldOnce()
{
    QFETCH(bool, folder);
    TQM_RERUN_AS_NOBODY((QMap<QString, QString>{}));
    // Writing a value first makes sure that the file and its folder exist, so there is something
    // to take the rights from.
    storeValue(QStringLiteral("Config/Baudrate"), QStringLiteral("5"));
    const QString file = openAppSettings()->fileName();
    const QString dir = QFileInfo(file).absolutePath();
    // Without the file, saving has to create it, and only the folder's mode stands in the way.
    if (folder)
        QVERIFY(QFile::remove(file));
    QVERIFY(QFile::setPermissions(folder ? dir : file, folder
                                                           ? QFile::ReadOwner | QFile::ExeOwner |
                                                                 QFile::ReadOther | QFile::ExeOther
                                                           : QFile::ReadOwner | QFile::ReadOther));
    // Runs on every way out, also when a check fails and returns early, so the next row can write
    // its settings again. With the file removed, the second call has nothing to change and its
    // failure is ignored.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    });
    // Needed here for the running module; the map it writes cannot reach the store any more.
    mapModules({1});
    // The store takes no entries now: the window is handed its map.
    auto ports = std::make_unique<PortMap>();
    ports->setSystemPortsEnabled(false);
    ports->setExplicit({{1, m_modules.back()->linkPath()}});
    // The window takes over the map, and `ports` is empty from here on.
    auto window = std::make_unique<frmMain>(std::move(ports));
    window->show();
    auto *ui = window->ui();
    // Each opening tries to save the positions and fails. Two rounds show that the failure is told
    // once and that the port opens all the same.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
        QVERIFY(window->oComm()->PortOpen());
        QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
    }
    QCOMPARE(m_messages->messages().size(), 1);
    const QString text = m_messages->messages().first().text;
    // The path of the settings file is named in both rows, also where the file does not exist.
    QVERIFY2(text.contains(QStringLiteral("无法保存")) && text.contains(file), qPrintable(text));
    // The cause has to match the row: the folder in one, the file that cannot be written in the
    // other.
    QVERIFY2(text.contains(folder ? QStringLiteral("文件夹") : QStringLiteral("文件不可写")),
             qPrintable(text));
}

TQM_WINDOW_TEST_MAIN(TestPortPanel)
#include "test_portpanel.moc"
