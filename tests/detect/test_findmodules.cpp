// 工具 → 查找模块… through the real window, its line scheduler and port object, against
// simulated modules on pseudo-terminals (ports mapped explicitly, no system devices).
// With TQM_FINDMODULES_SHOTS=DIR each tab is saved there as a PNG after its scan
// (scripts/screenshot-findmodules runs this under Xvfb for the pictures in docs/).
#include "app/findmodules.h"
#include "detect/cautocomm.h"
#include "detect/detectlog.h"
#include "detect/scanprogress.h"
#include "detect/stationscan.h"
#include "device/registers.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "sim/modbus_slave.h"
#include "tests/support/windowfixture.h"
#include "ui_findmodules.h"
#include "ui_frmmain.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTableWidget>

using namespace testsupport;
using namespace std::chrono_literals;

namespace
{

// Upper limit in milliseconds for the long waits, not an expected duration, since the QTRY macros
// return as soon as their condition holds. Other times are derived from it: 60000 / 6 = 10000 for
// a stored reply margin, and 2 * 60000 for the search that goes on to the last port.
constexpr int kScanMs = 60000;

// One text per row, in row order. A cell without an item gives an empty string instead of being
// skipped, so comparing the result with an expected list checks the number of rows as well as
// their contents.
QStringList column(const QTableWidget *table, int col)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return texts;
}

// The ID probes a module heard, by station.
QList<int> probedStations(const sim::ModuleSimulator &module)
{
    QList<int> stations;
    // An ID probe is 8 bytes: station, function 03, register 0x0021, count 0x0001, then two CRC
    // bytes. Bytes 1 to 5 are compared, so the block read of a found station (03 001E 0006) is
    // left out, while a button's read of the ID matches as well. The cast keeps stations above 127
    // positive where char is signed: 0xC8 gives 200, not -56.
    for (const sim::ReceivedFrame &f : module.rawFrames())
        if (f.bytes.size() == 8 && f.bytes.mid(1, 5) == QByteArray::fromHex("0300210001"))
            stations << static_cast<std::uint8_t>(f.bytes.at(0));
    return stations;
}

// The row must have an item in column 0, whose centre is the point clicked. visualItemRect gives
// viewport coordinates, so the events go to the viewport and not to the table itself.
void doubleClick(const QTableWidget *table, int row)
{
    const QPoint at = table->visualItemRect(table->item(row, 0)).center();
    // The first click makes the row the pressed one, as a user's first click does.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

// Does nothing unless the environment variable names a directory, so an ordinary run writes no
// pictures. A failed save is recorded as a test failure, but QVERIFY returns from this helper
// alone and the calling test goes on.
void shoot(QWidget *dialog, const char *name)
{
    const QString dir = qEnvironmentVariable("TQM_FINDMODULES_SHOTS");
    if (dir.isEmpty())
        return;
    QTest::qWait(200); // the last repaint
    QVERIFY(dialog->grab().save(QDir(dir).filePath(QString::fromLatin1(name))));
}

// Options for one simulated line with several stations on it. The list must not be empty, because
// its first entry also becomes the single address. The tests expect IDs by position in the list
// and not by address: with {1, 200} station 200 has 23102, and with {1, 100, 247} it is station
// 100 that has it.
sim::ModuleSimulator::Options stations(QList<int> addresses, int baud = 9600)
{
    sim::ModuleSimulator::Options options;
    options.addresses = addresses;
    options.address = addresses.first();
    options.baud = baud;
    return options;
}

} // namespace

// Each test slot builds its own modules, window and dialog as locals, so they are gone before
// cleanup() runs. The usual path is a click in the dialog, a wait on its running flag, then checks
// from three sides: the dialog's table and labels, the main window's port and form, and the frames
// the simulated module heard. The last side is what shows that nothing more was sent after an end
// or a cancel.
class TestFindModules : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reachedFromTheToolsMenu();
    void threeStationsFoundWithTheirIds_data();
    void threeStationsFoundWithTheirIds();
    void exceptionReplyCountsAsFound();
    void badRangeIsRefused();
    void cancelKeepsRowsAndThePort();
    void buttonsWaitBetweenTwoProbes();
    void closingThePortEndsTheScan();
    void closingTheDialogCancels();
    void noQuietTimeBeforeAnotherStation();
    void closingTheMainWindowDuringScans_data();
    void closingTheMainWindowDuringScans();
    void portSearchFindsTheModule_data();
    void portSearchFindsTheModule();
    void portSearchGoesOnWhenAsked();
    void portSearchCancel();
    void portSearchLeavesTheFormAlone_data();
    void portSearchLeavesTheFormAlone();
    void portSearchTellsACollision();

private:
    // Triggers the menu action and returns the dialog found among the window's children, or null
    // if there is none. The window owns it, so the pointer must not be used once the window has
    // been closed.
    FindModules *openDialog(frmMain &window);
    // Starts the station scan of a range and waits for its end.
    void scan(FindModules &dialog, int first, int last);

    // Holds the links through which the simulated modules are reached, so it has to outlive the
    // modules a test starts.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
};

// Qt Test calls this before every test function and again before every data row, so each row
// begins with its own directory and an empty message record.
void TestFindModules::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
}

// Also runs after a failed test. The recorder goes first, in the reverse of the order in init().
void TestFindModules::cleanup()
{
    m_messages.reset();
    m_dir.reset();
}

FindModules *TestFindModules::openDialog(frmMain &window)
{
    // The action's text may contain a mnemonic ampersand, which is removed before comparing.
    // text() returns a copy, so the menu itself is not changed. Matching only the start leaves the
    // trailing dots out of the comparison.
    for (QAction *action : window.toolsMenu()->actions())
        if (action->text().remove(u'&').startsWith(QStringLiteral("查找模块")))
            action->trigger();
    auto *dialog = window.findChild<FindModules *>();
    if (dialog)
        (void)QTest::qWaitForWindowExposed(dialog);
    return dialog;
}

void TestFindModules::scan(FindModules &dialog, int first, int last)
{
    dialog.ui()->spinFirst->setValue(first);
    dialog.ui()->spinLast->setValue(last);
    QTest::mouseClick(dialog.ui()->btnScan, Qt::LeftButton);
    // The running flag must already be set when the click returns. Without this check the wait
    // below could pass at once on a scan that never started. As this is a helper, a failure here
    // ends only the helper; the caller carries on with its own checks, and the test still counts
    // as failed.
    QVERIFY(dialog.stationScanRunning());
    QVERIFY(!dialog.ui()->btnScan->isEnabled());
    QVERIFY(dialog.ui()->btnCancel->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.stationScanRunning(), kScanMs);
}

void TestFindModules::reachedFromTheToolsMenu()
{
    mapPorts({});
    auto window = std::make_unique<frmMain>();
    window->show();
    FindModules *dialog = openDialog(*window);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->ui()->tabs->count(), 2);
    QCOMPARE(dialog->ui()->tabs->tabText(0), QStringLiteral("扫描站地址"));
    QCOMPARE(dialog->ui()->tabs->tabText(1), QStringLiteral("查找端口和波特率"));
    // The default range is the whole span of Modbus single-station addresses, 1 to 247. Tests that
    // click the scan button without setting a range rely on these values.
    QCOMPARE(dialog->ui()->spinFirst->value(), 1);
    QCOMPARE(dialog->ui()->spinLast->value(), 247);
    QCOMPARE(dialog->ui()->spinMargin->value(), 50);
    // A second trigger shows the same dialog.
    QCOMPARE(openDialog(*window), dialog);
    QCOMPARE(window->findChildren<FindModules *>().size(), 1);

    // Without an open port the scan has nothing to ask: told, and nothing starts.
    m_messages->clear();
    QTest::mouseClick(dialog->ui()->btnScan, Qt::LeftButton);
    QVERIFY(!dialog->stationScanRunning());
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("串口未打开!")});
}

void TestFindModules::threeStationsFoundWithTheirIds_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

void TestFindModules::threeStationsFoundWithTheirIds()
{
    QFETCH(int, baud);
    // 1 and 247 are the two ends of the scanned range, so a scan that left out its first or last
    // station would miss a row.
    const auto options = stations({1, 100, 247}, baud);
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    QVERIFY(window->oComm()->PortOpen());
    FindModules *dialog = openDialog(*window);
    QVERIFY(dialog);
    // Drops whatever was recorded while the window and dialog opened, so the check for no messages
    // further down speaks of the scan alone.
    m_messages->clear();
    scan(*dialog, 1, 247);

    const QTableWidget *table = dialog->ui()->tableStations;
    QCOMPARE(column(table, 0), (QStringList{"1", "100", "247"}));
    QCOMPARE(column(table, 1), (QStringList{"23101", "23102", "23103"}));
    QCOMPARE(column(table, 2), (QStringList{"31.2", "31.2", "31.2"}));
    QCOMPARE(column(table, 3), QStringList(3, QString::number(baud)));
    QCOMPARE(column(table, 4), QStringList(3, QStringLiteral("NONE")));
    QCOMPARE(column(table, 5), QStringList(3, QStringLiteral("1.0")));
    QCOMPARE(column(table, 6), QStringList(3, QString()));
    // The bar counts stations asked, not stations found: 247 after the full range, with 3 found.
    QCOMPARE(dialog->ui()->progressBar->value(), 247);
    QCOMPARE(dialog->ui()->lblProgress->text(), QStringLiteral("站 247 / 247, 已找到 3"));
    QVERIFY2(dialog->ui()->lblStatus->text().startsWith(QStringLiteral("扫描完成: 找到 3 个站")),
             qPrintable(dialog->ui()->lblStatus->text()));
    QVERIFY(dialog->ui()->lblTime->text().endsWith(QStringLiteral("剩余约 0:00")));

    // Every station was asked exactly once, in order; the found ones then had one block read.
    QList<int> all;
    for (int s = 1; s <= 247; ++s)
        all << s;
    QCOMPARE(probedStations(*module), all);
    for (int s : {1, 100, 247}) {
        // Two frames for a found station: its ID probe, then one block read. The read starts at
        // register 0x001E and takes 6, that is 30 to 35, and left(6) cuts off the CRC. The size is
        // compared first because at(1) needs a second frame.
        const QList<QByteArray> frames = module->station(s)->receivedFrames();
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames.at(1).left(6), QByteArray::fromHex("03001E0006").prepend(char(s)));
    }
    QVERIFY(m_messages->messages().isEmpty());
    // Station 0 reaches all three now: a write to it will ask first.
    QVERIFY(window->scheduler()->collision());

    // 使用 and a double-click put the station into 站地址.
    dialog->ui()->tableStations->selectRow(1);
    QTest::mouseClick(dialog->ui()->btnUse, Qt::LeftButton);
    QCOMPARE(window->ui()->Slaveaddr->text(), QStringLiteral("100"));
    doubleClick(table, 2);
    // Row 2 is the third station found. The box held 100 from the button just before, so 247 can
    // only have come from the double-click.
    QCOMPARE(window->ui()->Slaveaddr->text(), QStringLiteral("247"));
    // Both data rows reach this point, and the picture has one fixed name, so only the 9600 row
    // writes it.
    if (baud == 9600)
        shoot(dialog, "find-modules-stations.png");
}

void TestFindModules::exceptionReplyCountsAsFound()
{
    const auto options = stations({5, 6});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    // Station 6 is on the line but answers reads with exception 02. An exception is still an
    // answer, so the scan must list the station, with "-" for the ID it could not get and the
    // reason in the last column.
    module->station(6)->setExceptionReply(sim::exception::IllegalDataAddress);
    auto window = openWindowOn(*module, options);
    FindModules *dialog = openDialog(*window);
    scan(*dialog, 1, 10);

    const QTableWidget *table = dialog->ui()->tableStations;
    QCOMPARE(column(table, 0), (QStringList{"5", "6"}));
    QCOMPARE(column(table, 1), (QStringList{"23101", "-"}));
    QVERIFY2(table->item(1, 6)->text().startsWith(QStringLiteral("异常应答 02: ")),
             qPrintable(table->item(1, 6)->text()));
    // A station that refuses its ID read is not asked for more.
    QCOMPARE(module->station(6)->receivedFrames().size(), 1);
    QCOMPARE(dialog->ui()->lblProgress->text(), QStringLiteral("站 10 / 10, 已找到 2"));
    QCOMPARE(dialog->findChild<detect::StationScan *>()->found().at(1).answer,
             detect::ProbeAnswer::Exception);
}

void TestFindModules::badRangeIsRefused()
{
    const auto options = stations({1});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    FindModules *dialog = openDialog(*window);
    m_messages->clear();
    // The two boxes do not correct each other, so 20 to 10 can be entered. The range is checked at
    // the click, before any probe goes out, which is why the module must have heard none.
    dialog->ui()->spinFirst->setValue(20);
    dialog->ui()->spinLast->setValue(10);
    QTest::mouseClick(dialog->ui()->btnScan, Qt::LeftButton);
    QVERIFY(!dialog->stationScanRunning());
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("起始站地址不能大于结束站地址")});
    QVERIFY(probedStations(*module).isEmpty());
    // What was typed stays for correcting.
    QCOMPARE(dialog->ui()->spinFirst->value(), 20);
    QCOMPARE(dialog->ui()->spinLast->value(), 10);
}

void TestFindModules::cancelKeepsRowsAndThePort()
{
    const auto options = stations({1, 200});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    FindModules *dialog = openDialog(*window);
    QTest::mouseClick(dialog->ui()->btnScan, Qt::LeftButton);
    // The range is the default 1 to 247. At 30 the scan is well past station 1 and far from
    // station 200, so exactly one row is expected after the cancel.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui()->progressBar->value() >= 30, kScanMs);
    QTest::mouseClick(dialog->ui()->btnCancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->stationScanRunning(), 10000);

    QCOMPARE(column(dialog->ui()->tableStations, 0), QStringList{"1"});
    QCOMPARE(column(dialog->ui()->tableStations, 1), QStringList{"23101"});
    QVERIFY2(dialog->ui()->lblStatus->text().startsWith(QStringLiteral("扫描已取消")),
             qPrintable(dialog->ui()->lblStatus->text()));
    QVERIFY(dialog->ui()->btnScan->isEnabled());
    QVERIFY(!dialog->ui()->btnCancel->isEnabled());
    // The probe on the line had its outcome, and none followed it.
    const QList<int> asked = probedStations(*module);
    // A cancel lets the probe already sent run to its outcome, so the number of probes heard
    // equals the bar's value. A probe cut off halfway would make the module's count one higher.
    QCOMPARE(asked.size(), dialog->ui()->progressBar->value());
    QTest::qWait(500);
    QCOMPARE(probedStations(*module), asked);

    // The port stays open and usable for the buttons.
    QVERIFY(window->oComm()->PortOpen());
    // Station 200 was never reached by the scan, so its ID can only come from this button's own
    // read, which shows that the line was given back.
    window->ui()->Slaveaddr->setText(QStringLiteral("200"));
    QTest::mouseClick(window->ui()->Command58, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->ui()->random_ID->text(), QStringLiteral("23102"), 10000);
}

// The scan and the form's buttons share one line. A button's request has to get in between two
// probes, and each reply has to reach whoever asked for it.
void TestFindModules::buttonsWaitBetweenTwoProbes()
{
    // Waits far above a loaded machine's stalls, for the button and for every probe, so that
    // only taking another's reply can lose one; a short range keeps the silent probes few.
    storeValue(QStringLiteral("Line/ReplyMarginMs"), QString::number(kScanMs / 6));
    const auto options = stations({1, 6, 12});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    FindModules *dialog = openDialog(*window);
    dialog->ui()->spinFirst->setValue(1);
    dialog->ui()->spinLast->setValue(12);
    // Of the 12 stations 3 answer, so 9 probes run out their wait. At 2000 ms each that is about
    // 18 s, still well inside kScanMs.
    dialog->ui()->spinMargin->setValue(2000);
    QTest::mouseClick(dialog->ui()->btnScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui()->progressBar->value() >= 3, kScanMs);
    window->ui()->Slaveaddr->setText(QStringLiteral("6"));
    QTest::mouseClick(window->ui()->Command58, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->ui()->random_ID->text(), QStringLiteral("23102"), kScanMs);
    // The button had its answer while the scan was still under way: it neither waited for the
    // scan's end nor ended it.
    QVERIFY(dialog->stationScanRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->stationScanRunning(), kScanMs);
    // Neither took the other's reply.
    QCOMPARE(column(dialog->ui()->tableStations, 0), (QStringList{"1", "6", "12"}));
    QCOMPARE(column(dialog->ui()->tableStations, 1), (QStringList{"23101", "23102", "23103"}));
    QCOMPARE(probedStations(*module).size(), 12 + 1); // the button's read of the ID as well
}

void TestFindModules::closingThePortEndsTheScan()
{
    const auto options = stations({1});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    FindModules *dialog = openDialog(*window);
    QTest::mouseClick(dialog->ui()->btnScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui()->progressBar->value() >= 10, kScanMs);
    // The port is closed from the main window, behind the dialog's back. The scan must notice this
    // itself, keep the row it already has and report the end in its status line.
    QTest::mouseClick(window->ui()->cmdClosePort, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->stationScanRunning(), 10000);
    QVERIFY2(dialog->ui()->lblStatus->text().startsWith(QStringLiteral("串口已关闭, 扫描结束")),
             qPrintable(dialog->ui()->lblStatus->text()));
    QCOMPARE(column(dialog->ui()->tableStations, 0), QStringList{"1"});
    QVERIFY(m_messages->messages().isEmpty()); // one line in the dialog, no box
    const int asked = static_cast<int>(probedStations(*module).size());
    QTest::qWait(300);
    QCOMPARE(probedStations(*module).size(), asked);
}

void TestFindModules::closingTheDialogCancels()
{
    const auto options = stations({1});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    FindModules *dialog = openDialog(*window);
    QTest::mouseClick(dialog->ui()->btnScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui()->progressBar->value() >= 5, kScanMs);
    // Closing does not delete the dialog, which is still asked for its state afterwards. The scan
    // ends a little later, once the probe on the line is done, hence the wait.
    dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->stationScanRunning(), 10000);
    const int asked = static_cast<int>(probedStations(*module).size());
    // Fewer than 247 probes shows that the scan was cut short and did not simply run to its end.
    // The unchanged count after the pause shows that none followed.
    QVERIFY(asked < 247);
    QTest::qWait(300);
    QCOMPARE(probedStations(*module).size(), asked);
    QVERIFY(window->oComm()->PortOpen());
}

void TestFindModules::noQuietTimeBeforeAnotherStation()
{
    // After a no-reply the scheduler keeps the line quiet, so that a late reply is not taken
    // for the next request; a request to another single station would refuse it anyway.
    const auto options = stations({1});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    modbus::LineScheduler *scheduler = window->scheduler();
    // Returns the milliseconds from the first request's no-reply to the moment the second request
    // is sent, or -1 if it was never seen going out. The silent station must not be 1, the only
    // one simulated here.
    const auto sentAfterNoReply = [&](std::uint8_t silent, std::uint8_t next) {
        QElapsedTimer clock;
        qint64 sentAt = -1;
        bool answered = false;
        // The clock stays invalid until the first request has failed. This matters when both
        // requests go to station 9: the first frame matches next as well and would otherwise be
        // taken for the second.
        const auto connection =
            connect(scheduler, &modbus::LineScheduler::frameSent, this,
                    [&](const QByteArray &frame, modbus::Sender) {
                        if (static_cast<std::uint8_t>(frame.at(0)) == next && clock.isValid())
                            sentAt = clock.elapsed();
                    });
        modbus::Transaction first;
        first.request = detect::stationProbe(silent);
        first.expectedReplyLength = detect::kStationReplyLength;
        first.timeout = 30ms;
        first.sender = modbus::Sender::Scan;
        // The second request is submitted from inside the first one's completion, directly after
        // the clock starts, so what is measured is the scheduler's own delay. Any outcome of the
        // second sets answered, because only its sending time counts.
        first.done = [&](const modbus::Result &result) {
            QCOMPARE(result.outcome, modbus::Outcome::NoReply);
            clock.start();
            modbus::Transaction second;
            second.request = detect::stationProbe(next);
            second.expectedReplyLength = detect::kStationReplyLength;
            second.timeout = 30ms;
            second.sender = modbus::Sender::Scan;
            second.done = [&](const modbus::Result &) { answered = true; };
            scheduler->submit(std::move(second));
        };
        scheduler->submit(std::move(first));
        // The wait sits in a lambda of its own because the macro expands to a plain return, which
        // would not compile in a function that returns a number.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answered, 10000); }();
        // The slot writes to this call's locals through references. Left connected, it would run
        // again during the next measurement, when those locals no longer exist.
        disconnect(connection);
        return sentAt;
    };
    // Three cases after silence from station 9. A repeat to 9 must wait, since a late reply would
    // look like the new one. So must station 0, whose reply carries the answering module's own
    // address and could be confused with a late one. Station 10 need not wait, because the address
    // in a late reply from 9 gives it away.
    const qint64 sameStation = sentAfterNoReply(9, 9);
    const qint64 otherStation = sentAfterNoReply(9, 10);
    const qint64 broadcast = sentAfterNoReply(9, 0);
    QVERIFY2(sameStation >= modbus::LineScheduler::kLateGuard.count(),
             qPrintable(QString::number(sameStation)));
    QVERIFY2(broadcast >= modbus::LineScheduler::kLateGuard.count(),
             qPrintable(QString::number(broadcast)));
    // The lower bound rules out -1, which would pass the comparison with sameStation without any
    // frame having been sent.
    QVERIFY2(otherStation >= 0 && otherStation < sameStation,
             qPrintable(QStringLiteral("%1 / %2").arg(otherStation).arg(sameStation)));
}

void TestFindModules::closingTheMainWindowDuringScans_data()
{
    QTest::addColumn<bool>("portSearch");
    QTest::newRow("station scan") << false;
    QTest::newRow("port search") << true;
}

void TestFindModules::closingTheMainWindowDuringScans()
{
    QFETCH(bool, portSearch);
    const auto options = stations({1});
    auto module = startModule(*m_dir, QStringLiteral("com1"), options);
    auto window = openWindowOn(*module, options);
    // A QPointer becomes null when its object is destroyed, so the test can see that the dialog
    // went during close() without touching freed memory.
    QPointer<FindModules> dialog = openDialog(*window);
    // Every frame the window's port sent, for the scan and the port search alike.
    qsizetype sent = 0;
    connect(window->oComm(), &cComm::OnSend, this, [&] { ++sent; });
    QTest::mouseClick(portSearch ? dialog->ui()->btnSearch : dialog->ui()->btnScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!module->rawFrames().isEmpty(), kScanMs);
    window->close();
    QVERIFY(!dialog); // it goes with the window, its scan first
    // A probe sent just before the close may still be on its way to the module: the module hears
    // what was sent by then, and nothing after it.
    const qsizetype sentBeforeClose = sent;
    QVERIFY(sentBeforeClose > 0);
    // Waits for the module to catch up with what was sent, then checks both counts again after a
    // pause: the module's for frames heard, the port's for frames sent.
    QTRY_COMPARE_WITH_TIMEOUT(module->rawFrames().size(), sentBeforeClose, kScanMs);
    QTest::qWait(500);
    QCOMPARE(module->rawFrames().size(), sentBeforeClose);
    QCOMPARE(sent, sentBeforeClose);
    // The OnSend slot writes to sent through a reference. Locals are destroyed in reverse order,
    // so without this the window would outlive sent.
    window.reset();
}

void TestFindModules::portSearchFindsTheModule_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("1200") << 1200;
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

void TestFindModules::portSearchFindsTheModule()
{
    QFETCH(int, baud);
    // COM1 opens but nothing answers there; the module is on COM3.
    auto silent = startModule(*m_dir, QStringLiteral("com1"));
    silent->setMuted(true);
    sim::ModuleSimulator::Options options;
    options.baud = baud;
    auto module = startModule(*m_dir, QStringLiteral("com3"), options);
    mapPorts({{1, silent->linkPath()}, {3, module->linkPath()}});
    auto window = std::make_unique<frmMain>();
    window->show();
    // The port is opened first, so the search starts from a port in use and has to take it over.
    // It must leave it closed, with the panel's buttons agreeing.
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    FindModules *dialog = openDialog(*window);
    dialog->ui()->tabs->setCurrentWidget(dialog->ui()->portTab);
    const int before = monitorLines(*window).size();

    QTest::mouseClick(dialog->ui()->btnSearch, Qt::LeftButton);
    QVERIFY(dialog->portSearchRunning());
    // While the search runs it drives the port directly and the scheduler is held, so the station
    // scan, which needs the scheduler, is disabled. Both must be released at the end, or the
    // button's read at the bottom of this test would get no answer.
    QVERIFY(window->scheduler()->held());
    QVERIFY(!dialog->ui()->btnScan->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->portSearchRunning(), kScanMs);

    const QTableWidget *table = dialog->ui()->tablePorts;
    QCOMPARE(column(table, 0), QStringList{"COM3"});
    QCOMPARE(column(table, 1), QStringList{QString::number(baud)});
    QCOMPARE(column(table, 2), QStringList{QStringLiteral("应答正确")});
    // The reply begins with station 1, function 03 and a byte count of 0x0A, that is 10 bytes of
    // data.
    QVERIFY(table->item(0, 3)->text().startsWith(QStringLiteral("01 03 0A ")));
    // The port panel shows the found port and rate; the search left the port closed.
    QCOMPARE(window->ui()->ComboPort->currentText(), QStringLiteral("COM3"));
    QCOMPARE(window->ui()->Combt->currentText(), QString::number(baud));
    QVERIFY(!window->oComm()->PortOpen());
    QVERIFY(window->ui()->cmdOpenPort->isEnabled()); // the panel shows it closed
    QVERIFY(!window->ui()->cmdClosePort->isEnabled());
    QVERIFY(!window->scheduler()->held());
    QCOMPARE(window->Timer1()->interval(), 300);
    QVERIFY(dialog->ui()->lblStatus->text().startsWith(QStringLiteral("查找完成: 找到 1 处")));
    // The bar is filled at the end even though the module was found on COM3 and the later ports
    // were not needed.
    QCOMPARE(dialog->ui()->progressBar->value(), dialog->ui()->progressBar->maximum());

    // The monitor has the search's four kinds of lines, as the hidden button's scan writes them.
    const QStringList lines = monitorLines(*window).mid(before);
    const QString at = QStringLiteral("COM-3, 波特率 = %1").arg(baud);
    QVERIFY(lines.contains(QStringLiteral("开始检测: COM-1, 波特率 = 300")));
    QVERIFY(lines.contains(QStringLiteral("开始检测: ") + at));
    QVERIFY(lines.contains(QStringLiteral("收到: ")));
    QVERIFY(lines.contains(QStringLiteral("完成检测: ") + at + QStringLiteral(", 通讯正常")));
    QCOMPARE(lines.constLast(), detectlog::doneLine());
    QCOMPARE(module->receivedFrames().size(), 1);

    // Opened at what was found, the buttons reach the module.
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    window->ui()->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(window->ui()->Command58, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->ui()->random_ID->text(), QStringLiteral("23101"), 10000);
}

void TestFindModules::portSearchGoesOnWhenAsked()
{
    sim::ModuleSimulator::Options at9600;
    auto first = startModule(*m_dir, QStringLiteral("com2"), at9600);
    sim::ModuleSimulator::Options at19200;
    // The second module differs in port, rate and address, so no value in its row can have been
    // carried over from the first. Its reply has to begin with 07.
    at19200.baud = 19200;
    at19200.address = 7;
    auto second = startModule(*m_dir, QStringLiteral("com4"), at19200);
    mapPorts({{2, first->linkPath()}, {4, second->linkPath()}});
    auto window = std::make_unique<frmMain>();
    window->show();
    FindModules *dialog = openDialog(*window);
    dialog->ui()->tabs->setCurrentWidget(dialog->ui()->portTab);
    dialog->ui()->chkContinue->setChecked(true);
    const int before = monitorLines(*window).size();
    QTest::mouseClick(dialog->ui()->btnSearch, Qt::LeftButton);
    // Twice the usual limit, because with the box checked a find does not end the search and it
    // goes on through COM16.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->portSearchRunning(), 2 * kScanMs);

    const QTableWidget *table = dialog->ui()->tablePorts;
    QCOMPARE(column(table, 0), (QStringList{"COM2", "COM4"}));
    QCOMPARE(column(table, 1), (QStringList{"9600", "19200"}));
    QVERIFY(table->item(1, 3)->text().startsWith(QStringLiteral("07 03 0A ")));
    // It ran to the last port; the panel shows the last one found.
    QVERIFY(monitorLines(*window).mid(before).contains(
        QStringLiteral("开始检测: COM-16, 波特率 = 300")));
    QCOMPARE(window->ui()->ComboPort->currentText(), QStringLiteral("COM4"));
    QCOMPARE(window->ui()->Combt->currentText(), QStringLiteral("19200"));
    QCOMPARE(window->Timer1()->interval(), 300);
    // A double-click picks another row's port and rate.
    doubleClick(table, 0);
    QCOMPARE(window->ui()->ComboPort->currentText(), QStringLiteral("COM2"));
    QCOMPARE(window->ui()->Combt->currentText(), QStringLiteral("9600"));
    shoot(dialog, "find-modules-ports.png");
}

void TestFindModules::portSearchCancel()
{
    auto silent = startModule(*m_dir, QStringLiteral("com1"));
    silent->setMuted(true);
    mapPorts({{1, silent->linkPath()}});
    auto window = std::make_unique<frmMain>();
    window->show();
    FindModules *dialog = openDialog(*window);
    QTest::mouseClick(dialog->ui()->btnSearch, Qt::LeftButton);
    // A muted module still records what it hears. Two frames mean the search is past its first
    // combination and is cancelled in mid-run, not at its start.
    QTRY_VERIFY_WITH_TIMEOUT(silent->rawFrames().size() >= 2, kScanMs);
    QTest::mouseClick(dialog->ui()->btnCancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->portSearchRunning(), 10000);

    QVERIFY(dialog->ui()->lblStatus->text().startsWith(QStringLiteral("查找已取消")));
    QVERIFY(!window->oComm()->PortOpen());
    QVERIFY(!window->scheduler()->held());
    // The detector is released and the lent timer has its 300 ms back, the reply delay the form's
    // buttons work with.
    QVERIFY(window->oAC() == nullptr);
    QCOMPARE(window->Timer1()->interval(), 300);
    const qsizetype heard = silent->rawFrames().size();
    QTest::qWait(500);
    QCOMPARE(silent->rawFrames().size(), heard);

    // The port opens again and the buttons work at once.
    silent->setMuted(false);
    // The search was cancelled without a find, so the rate in the panel is chosen here to match
    // the module's 9600.
    window->ui()->Combt->setCurrentIndex(window->ui()->Combt->findText(QStringLiteral("9600")));
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    window->ui()->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(window->ui()->Command58, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->ui()->random_ID->text(), QStringLiteral("23101"), 10000);
}

void TestFindModules::portSearchLeavesTheFormAlone_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("to the end") << false;
    QTest::newRow("cancelled") << true;
}

// The search is the dialog's: the form's boxes and lists keep what they showed, and only the
// port and rate that were found are selected in the port panel.
void TestFindModules::portSearchLeavesTheFormAlone()
{
    QFETCH(bool, cancelled);
    auto module = startModule(*m_dir, QStringLiteral("com2"));
    mapPorts({{2, module->linkPath()}});
    auto window = std::make_unique<frmMain>();
    window->show();
    Ui::frmMain *form = window->ui();
    // These fields are the ones the hidden button's scan blanks or sets back to the first entry.
    // Each gets a value that such a reset would change: index 3, for instance, would become 0.
    form->CH1->setText(QStringLiteral("23.5"));
    form->just1->setText(QStringLiteral("-15"));
    form->fhGPRSaddr->setText(QStringLiteral("7"));
    form->bt->setCurrentIndex(3);
    form->Slaveaddr->setText(QStringLiteral("5"));
    // The text is kept beside the index, because a refilled list could show another rate at the
    // same position.
    const QString baudText = form->bt->currentText();
    FindModules *dialog = openDialog(*window);
    dialog->ui()->tabs->setCurrentWidget(dialog->ui()->portTab);

    QTest::mouseClick(dialog->ui()->btnSearch, Qt::LeftButton);
    QVERIFY(dialog->portSearchRunning());
    if (cancelled) {
        QTRY_VERIFY_WITH_TIMEOUT(!module->rawFrames().isEmpty(), kScanMs);
        QTest::mouseClick(dialog->ui()->btnCancel, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->portSearchRunning(), kScanMs);
    QTest::qWait(500); // a reply delay after the last frame, were it taken for the form's

    QCOMPARE(form->CH1->text(), QStringLiteral("23.5"));
    QCOMPARE(form->just1->text(), QStringLiteral("-15"));
    QCOMPARE(form->fhGPRSaddr->text(), QStringLiteral("7"));
    QCOMPARE(form->bt->currentIndex(), 3);
    QCOMPARE(form->bt->currentText(), baudText);
    QCOMPARE(form->Slaveaddr->text(), QStringLiteral("5"));
    QVERIFY(form->Command1->isEnabled());
    // A cancelled search may end before the module's own rate has been tried, so the panel is
    // checked only after a full run.
    if (!cancelled) {
        QCOMPARE(form->ComboPort->currentText(), QStringLiteral("COM2"));
        QCOMPARE(form->Combt->currentText(), QStringLiteral("9600"));
    }
}

// Two modules answer the probe of station 0, each reply whole: found, and told as several.
void TestFindModules::portSearchTellsACollision()
{
    // One simulated line with stations 1 and 2, both at the default 9600. Both answer a probe to
    // station 0, one reply after the other.
    auto modules = startModule(*m_dir, QStringLiteral("com2"), stations({1, 2}));
    mapPorts({{2, modules->linkPath()}});
    auto window = std::make_unique<frmMain>();
    window->show();
    FindModules *dialog = openDialog(*window);
    dialog->ui()->tabs->setCurrentWidget(dialog->ui()->portTab);
    QTest::mouseClick(dialog->ui()->btnSearch, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->portSearchRunning(), kScanMs);

    const QTableWidget *table = dialog->ui()->tablePorts;
    // The two replies make one row, since a row stands for a port and rate and not for a module.
    // The reply column holds both frames in turn; the leading space in the second pattern makes
    // sure that 02 starts a byte of its own after earlier ones.
    QCOMPARE(column(table, 0), QStringList{"COM2"});
    QCOMPARE(column(table, 1), QStringList{"9600"});
    QCOMPARE(column(table, 2), QStringList{QStringLiteral("多个模块回答: 请用扫描站地址")});
    QVERIFY(table->item(0, 3)->text().startsWith(QStringLiteral("01 03 0A ")));
    QVERIFY(table->item(0, 3)->text().contains(QStringLiteral(" 02 03 0A ")));
    const QString status = dialog->ui()->lblStatus->text();
    QVERIFY2(status.startsWith(QStringLiteral("查找完成: 找到 1 处")), qPrintable(status));
    QVERIFY2(status.endsWith(QStringLiteral("多个模块回答: 请用扫描站地址")), qPrintable(status));
    QCOMPARE(dialog->ui()->lblProgress->text(), detect::portProgressText(2, 9600, 1));
}

TQM_WINDOW_TEST_MAIN(TestFindModules)
#include "test_findmodules.moc"
