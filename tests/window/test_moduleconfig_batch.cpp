// 模块配置's batch and record parts against simulated modules: one profile to several stations
// with a table per station, the stations 查找模块 found, the record's loop check, site and tags.
#include "app/findmodules.h"
#include "app/frmmain.h"
#include "app/liveview.h"
#include "app/messagebox.h"
#include "app/moduleconfig.h"
#include "device/profile.h"
#include "device/profilefile.h"
#include "device/recordsite.h"
#include "device/registers.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "tests/support/pdfread.h"
#include "tests/support/windowfixture.h"
#include "ui_findmodules.h"
#include "ui_liveview.h"
#include "ui_moduleconfig.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace testsupport;

namespace
{

// Upper bound in milliseconds for the polled waits. They return as soon as their condition holds,
// so a large value costs time only when a test fails.
constexpr int kWaitMs = 120000;

// A profile whose values differ from channel to channel, so a register written to the wrong
// channel shows up on read-back. k runs from 40000 to 40049 and b from 65000 down to 64923, all
// above 32767, which a signed 16-bit reading would turn negative; offset crosses zero, from -320
// on CH1 to 317 on CH8. Station 17 is none of the addresses the tests open.
device::Profile sampleProfile()
{
    device::Profile p;
    p.module.station = 17;
    p.module.baudCode = 6;
    p.module.stopCode = 2;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        device::ChannelSettings &c = p.channels[ch];
        // Starts three entries into the sensor table and wraps at its end, so the index stays
        // valid whatever the table's length.
        c.typeCode = reg::kSensorTypes[(ch + 3) % reg::kSensorTypes.size()].code;
        // Index 6 is CH7, the one channel switched off. The batch table's expected "6/7" depends
        // on it.
        c.enable = ch != 6;
        c.k = static_cast<std::uint16_t>(40000 + 7 * ch);
        c.b = static_cast<std::uint16_t>(65000 - 11 * ch);
        c.offset = static_cast<std::int16_t>(-320 + 91 * ch);
    }
    return p;
}

// A file that can't be opened reads as empty, so the callers' checks on its rows or lines fail.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the frames whose function code, the second byte, is Modbus 0x06 (write single register)
// or 0x10 (write multiple registers). Reads are left out, so zero means nothing was changed on
// that station, not that it was never addressed.
int writeRequests(const sim::ModuleSimulator &module)
{
    int writes = 0;
    for (const QByteArray &frame : module.receivedFrames())
        writes += frame.at(1) == 0x06 || frame.at(1) == 0x10 ? 1 : 0;
    return writes;
}

// With TQM_PICTURES set, the batch's table is kept as a picture (scripts/screenshot-config).
void keepPicture(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("TQM_PICTURES");
    if (dir.isEmpty())
        return;
    window->raise();
    QTest::qWait(300);
    QVERIFY(window->grab().save(QDir(dir).filePath(name)));
}

void keepFile(const QString &path, const QString &name)
{
    const QString dir = qEnvironmentVariable("TQM_PICTURES");
    if (dir.isEmpty())
        return;
    // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(QDir(dir).filePath(name));
    QVERIFY(QFile::copy(path, QDir(dir).filePath(name)));
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row. A test first
// calls openOn() to build simulator, main window and config window, then may load the sample
// profile, and drives work through the form's buttons. run() wraps work that ends in workFinished;
// tests that expect no work, or act in the middle of it, click directly.
class TestModuleConfigBatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void batchTablePerStation();
    void badStationListsSendNothing_data();
    void badStationListsSendNothing();
    void lineSettingsNeverGoToSeveralStations();
    void foundStationsFillTheList();
    void stationsFoundInThisRunReachTheBatch();
    void cancelBatch();
    void recordTakesLoopCheckSiteAndTags();
    void tagsEditedPerSite();
    void liveViewShowsTheInputs();

private:
    void openOn(const QList<int> &addresses);
    bool openSampleProfile();
    void run(const std::function<void()> &start);
    // Valid only between openOn() and the reset of m_config; before and after that the pointer is
    // null.
    ModuleConfig &config() { return *m_config; }

    // One directory serves the whole run, so files outlive the test that wrote them and
    // cabinet.json is rewritten by each openSampleProfile().
    QTemporaryDir m_dir;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
    std::unique_ptr<ModuleConfig> m_config;
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestModuleConfigBatch::init()
{
    // Site, cabinet and tags are kept in between runs, so each test starts from cleared settings;
    // otherwise one test's site could satisfy or spoil the checks of the next.
    clearSettings();
    storeValue(QStringLiteral("Line/ReplyMarginMs"), QStringLiteral("5000"));
    m_messages = std::make_unique<MessageRecorder>();
}

void TestModuleConfigBatch::cleanup()
{
    // Taken down in reverse order of use: the config window works through the main window's
    // scheduler, and the main window talks to the simulator. The message recorder goes last, after
    // the windows that raise messages.
    m_config.reset();
    m_window.reset();
    m_module.reset();
    m_messages.reset();
}

// The list must not be empty: its first entry becomes both the simulator's main address and the
// station the config window starts on. The other addresses answer on the same simulated port.
void TestModuleConfigBatch::openOn(const QList<int> &addresses)
{
    sim::ModuleSimulator::Options options;
    options.address = addresses.first();
    options.addresses = addresses;
    m_module = startModule(m_dir, QStringLiteral("COM1"), options);
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
    m_config = std::make_unique<ModuleConfig>(m_window->scheduler());
    m_config->setStation(addresses.first());
    // A fixed text, which the record test later expects word for word in the 串口 line.
    m_config->setPortDescription([] { return QStringLiteral("COM1 9600 8N1"); });
    m_config->show();
}

bool TestModuleConfigBatch::openSampleProfile()
{
    const QString path = m_dir.filePath(QStringLiteral("cabinet.json"));
    QFile f(path);
    const QByteArray json = device::profileToJson(sampleProfile(), QDateTime::currentDateTime());
    // The && chain fixes the order: open, write in full, close, then load. close() returns void,
    // so the comma expression gives it a true value; closing first flushes the JSON to disk before
    // openProfile() reads it.
    return f.open(QIODevice::WriteOnly) && f.write(json) == json.size() && (f.close(), true) &&
           config().openProfile(path);
}

void TestModuleConfigBatch::run(const std::function<void()> &start)
{
    // The spy must exist before start() runs, or a workFinished emitted during the call itself
    // would be missed and the wait would time out.
    QSignalSpy finished(m_config.get(), &ModuleConfig::workFinished);
    start();
    // Keeps the event loop turning while the work goes on, and wants exactly one signal.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QVERIFY(!m_config->busy());
}

void TestModuleConfigBatch::batchTablePerStation()
{
    openOn({1, 2, 3});
    // The three stations are given three different fates: station 1 accepts everything, station 2
    // refuses one register, station 3 stays silent. Channel indexes start at 0, so offset base + 2
    // is CH3, the name the table's detail column must show.
    m_module->station(2)->setRefusedWrite(std::uint16_t(reg::kOffsetBase + 2));
    m_module->station(3)->setMuted(true);
    QVERIFY(openSampleProfile());
    config().ui()->stationsEdit->setText(QStringLiteral("1-3"));
    QSignalSpy progress(config().ui()->progressBar, &QProgressBar::valueChanged);
    run([&] { config().ui()->batchWriteButton->click(); });
    QCOMPARE(m_messages->questions().size(), 1);
    QVERIFY(m_messages->questions().first().text.startsWith(QStringLiteral("将向3个站（1-3）")));
    QVERIFY(progress.count() > 3); // the bar moved along the stations
    QVERIFY(config().ui()->batchTable->isVisible());
    QTableWidget *table = config().ui()->batchTable;
    QCOMPARE(table->rowCount(), 3);
    const QStringList outcomes{table->item(0, 2)->text(), table->item(1, 2)->text(),
                               table->item(2, 2)->text()};
    QCOMPARE(outcomes, (QStringList{QStringLiteral("已写入并校验"), QStringLiteral("模块拒绝"),
                                    QStringLiteral("无应答")}));
    // Forty is five settings (type, enable, k, b, offset) on each of eight channels; the line
    // settings aren't part of a batch.
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("40/40"));
    // Seven channels are enabled, since the profile switches CH7 off, and open CH8 leaves six of
    // the seven normal.
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("6/7 正常")); // the simulator's CH8 is open
    QVERIFY(table->item(1, 5)->text().contains(QStringLiteral("CH3 偏移值")));
    QCOMPARE(table->item(0, 2)->background().color(),
             ModuleConfig::markColour(ModuleConfig::Mark::Verified));
    QCOMPARE(table->item(1, 2)->background().color(),
             ModuleConfig::markColour(ModuleConfig::Mark::Failed));
    QCOMPARE(config().statusText(),
             QStringLiteral("写入多个站：1个站已写入并校验，1个未通过，1个无应答"));
    QVERIFY(m_messages->texts().isEmpty());
    keepPicture(m_config.get(), QStringLiteral("module-config-batch.png"));

    // The batch's record: a page per module and the summary, a CSV row per station.
    const QString pdf = m_dir.filePath(QStringLiteral("batch.pdf"));
    // The export with loop check reads the modules first and ends in workFinished, hence run();
    // exportRecord() below returns its result directly.
    run([&] { config().exportWithLoopCheck(pdf); });
    // Three module pages plus one summary page.
    QCOMPARE(testsupport::pdfPages(pdf), 4);
    keepFile(pdf, QStringLiteral("batch-record.pdf"));
    const QString csvPath = m_dir.filePath(QStringLiteral("batch.csv"));
    QVERIFY(config().exportRecord(csvPath));
    // Keeps only the lines that start with a station number and a comma, which drops the heading
    // and any other lines of the CSV.
    const QStringList rows = QString::fromUtf8(readFile(csvPath))
                                 .split(QStringLiteral("\r\n"))
                                 .filter(QRegularExpression(QStringLiteral("^[123],")));
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].startsWith(QStringLiteral("1,")) &&
            rows[0].contains(QStringLiteral(",已写入并校验,40,")));
    // The empty second field and the 0 belong to the silent station: nothing was verified on it.
    QVERIFY(rows[2].startsWith(QStringLiteral("3,,无应答,0,")));
}

void TestModuleConfigBatch::badStationListsSendNothing_data()
{
    QTest::addColumn<QString>("list");
    // Address 0 is broadcast in Modbus, so it can't be a station whose reply is checked; one bad
    // entry rejects the list even though 1 is valid.
    QTest::newRow("station 0") << "0,1";
    QTest::newRow("empty") << "";
    QTest::newRow("backwards") << "3-1";
    QTest::newRow("twice") << "1,1";
}

void TestModuleConfigBatch::badStationListsSendNothing()
{
    QFETCH(QString, list);
    openOn({1});
    QVERIFY(openSampleProfile());
    // Drops whatever was received while the windows opened, so the empty check at the end covers
    // the click alone.
    m_module->clearFrames();
    config().ui()->stationsEdit->setText(list);
    // Clicked without run(): no work starts, so waiting for workFinished would only time out.
    config().ui()->batchWriteButton->click();
    QVERIFY(!config().busy());
    QCOMPARE(m_messages->texts().size(), 1);
    QVERIFY(m_messages->questions().isEmpty());
    // Gives a request that was wrongly queued time to reach the simulator before its absence is
    // checked.
    QTest::qWait(200);
    QVERIFY(m_module->receivedFrames().isEmpty());
    QCOMPARE(config().ui()->stationsEdit->text(), list); // what was typed stays to be corrected
}

void TestModuleConfigBatch::lineSettingsNeverGoToSeveralStations()
{
    openOn({1, 2});
    QVERIFY(openSampleProfile());
    // With the box ticked, a batch that obeyed it would give both stations the profile's address
    // 17 and leave two modules answering to one address.
    config().ui()->lineSettingsBox->setChecked(true);
    config().ui()->stationsEdit->setText(QStringLiteral("1,2"));
    run([&] { config().ui()->batchWriteButton->click(); });
    QVERIFY(m_messages->questions().first().text.contains(QStringLiteral("通信参数不写入多个站")));
    for (int address : {1, 2}) {
        // Each station must still hold its own address, 1 or 2.
        QCOMPARE(m_module->station(address)->reg(reg::kStationAddress), std::uint16_t(address));
        for (const QByteArray &frame : m_module->station(address)->receivedFrames()) {
            // Bytes 2 and 3 of the request hold the first register, high byte first. The casts
            // matter because char may be signed: bytes 0x01 0x90 give 400, whereas a sign-extended
            // 0x90 would give a wrong, negative number.
            const int first = (std::uint8_t(frame.at(2)) << 8) | std::uint8_t(frame.at(3));
            if (frame.at(1) == 0x06 || frame.at(1) == 0x10)
                QVERIFY(first < reg::kStationAddress || first > reg::kParityCode);
        }
    }
    QCOMPARE(config().batchResult()->count(device::StationOutcome::Verified), 2);
}

void TestModuleConfigBatch::foundStationsFillTheList()
{
    openOn({1});
    std::vector<int> found;
    // Captured by reference, so the list assigned further down is seen without setting the
    // callback again.
    config().setFoundStations([&found] { return found; });
    config().ui()->foundStationsButton->click();
    QCOMPARE(m_messages->texts().size(), 1); // nothing found yet: told, the list unchanged
    QVERIFY(config().ui()->stationsEdit->text().isEmpty());
    m_messages->clear();
    // Unsorted and with a 0 on purpose: the 0 is dropped, the rest sorted, and the neighbours 3,
    // 4, 5 folded into one range, giving "3-5,12".
    found = {12, 3, 0, 4, 5};
    config().ui()->foundStationsButton->click();
    QVERIFY(m_messages->texts().isEmpty());
    QCOMPARE(config().ui()->stationsEdit->text(), QStringLiteral("3-5,12"));
}

// Through the real main window: a station scan of 查找模块, then 模块配置 from the tools menu.
void TestModuleConfigBatch::stationsFoundInThisRunReachTheBatch()
{
    openOn({2, 5, 6});
    // The window made by openOn() isn't the one under test here; the menu opens the main window's
    // own. config() must not be used from this point on.
    m_config.reset();
    const auto trigger = [this](const QString &start) {
        for (QAction *action : m_window->toolsMenu()->actions())
            if (action->text().remove(u'&').startsWith(start))
                action->trigger();
    };
    trigger(QStringLiteral("查找模块"));
    auto *finder = m_window->findChild<FindModules *>();
    QVERIFY(finder);
    // The range 1 to 8 covers the three simulated stations and leaves gaps that don't answer.
    finder->ui()->spinFirst->setValue(1);
    finder->ui()->spinLast->setValue(8);
    QTest::mouseClick(finder->ui()->btnScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!finder->stationScanRunning(), kWaitMs);
    finder->close();
    trigger(QStringLiteral("模块配置"));
    auto *config = m_window->findChild<ModuleConfig *>();
    QVERIFY(config);
    config->ui()->foundStationsButton->click();
    QCOMPARE(config->ui()->stationsEdit->text(), QStringLiteral("2,5-6"));
    QVERIFY(m_messages->texts().isEmpty());
}

void TestModuleConfigBatch::cancelBatch()
{
    openOn({1, 2, 3});
    QVERIFY(openSampleProfile());
    config().ui()->stationsEdit->setText(QStringLiteral("1-3"));
    QSignalSpy finished(m_config.get(), &ModuleConfig::workFinished);
    // Cancel once station 2 is being written.
    connect(m_module->station(2), &sim::ModuleSimulator::frameReceived, this, [&] {
        if (config().ui()->cancelButton->isVisible())
            config().ui()->cancelButton->click();
    });
    // Not through run(), because the cancel button has to be checked while the batch is still
    // going.
    config().ui()->batchWriteButton->click();
    QVERIFY(config().ui()->cancelButton->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QVERIFY(!config().busy());
    QVERIFY(config().batchResult()->cancelled);
    QCOMPARE(config().batchResult()->stations[0].outcome, device::StationOutcome::Verified);
    QCOMPARE(config().batchResult()->stations[2].outcome, device::StationOutcome::NotRun);
    // The outcome alone is only what the window reports; the simulator's own frames prove that
    // station 3 was not written.
    QCOMPARE(writeRequests(*m_module->station(3)), 0);
    QVERIFY(config().statusText().contains(QStringLiteral("已取消")));
}

void TestModuleConfigBatch::recordTakesLoopCheckSiteAndTags()
{
    openOn({6});
    // Bit 0 is IN1, so 0110 closes IN2 and IN3 and leaves IN1 and IN4 open.
    m_module->setReg(reg::kDigitalInputs, 0b0110);
    // Base + 1 is CH2, which must then appear in the record as 开路 with no temperature.
    m_module->setReg(reg::kTemperatureBase + 1, std::uint16_t(reg::kTemperatureFault));
    config().ui()->siteEdit->setText(QStringLiteral("北区水厂"));
    config().ui()->cabinetEdit->setText(QStringLiteral("柜A3"));
    config().ui()->operatorEdit->setText(QStringLiteral("王工"));
    // QLineEdit doesn't emit editingFinished on setText(), so it is invoked by hand, as if the
    // operator had left the field. The saved cabinet checked below depends on it.
    QVERIFY(QMetaObject::invokeMethod(config().ui()->operatorEdit, "editingFinished"));
    device::TagTable tags;
    // The arguments are station, channel index from 0, and tag. Station 7's tag is there to show
    // that the record of station 6 takes only its own.
    tags.set(6, 0, QStringLiteral("TT-601"));
    tags.set(7, 0, QStringLiteral("TT-701"));
    device::saveSiteTags(QStringLiteral("北区水厂"), tags);
    // Kept for the next run.
    QCOMPARE(device::loadRecordSite().cabinet, QStringLiteral("柜A3"));

    run([&] { config().ui()->readAllButton->click(); });
    const QString csvPath = m_dir.filePath(QStringLiteral("record.csv"));
    const int before = int(m_module->receivedFrames().size());
    run([&] { config().exportWithLoopCheck(csvPath); });
    // The loop check was read now: enable, temperatures, resistances and the inputs.
    QCOMPARE(int(m_module->receivedFrames().size()) - before, 4);
    const QStringList lines = QString::fromUtf8(readFile(csvPath)).split(QStringLiteral("\r\n"));
    QVERIFY(lines.contains(QStringLiteral("现场,北区水厂")));
    QVERIFY(lines.contains(QStringLiteral("机柜,柜A3")));
    QVERIFY(lines.contains(QStringLiteral("操作人员,王工")));
    QVERIFY(lines.contains(QStringLiteral("串口,COM1 9600 8N1")));
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^软件版本,V\\d+\\.\\d+$"))).isEmpty());
    QVERIFY(!lines
                 .filter(QRegularExpression(QStringLiteral(
                     "^日期时间,\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")))
                 .isEmpty());
    QVERIFY(
        !lines.filter(QRegularExpression(QStringLiteral("^时区,[+-]\\d\\d:\\d\\d$"))).isEmpty());
    // CH1 carries station 6's tag, a temperature with one decimal and a whole-number resistance.
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^CH1,TT-601,-?\\d+\\.\\d,\\d+,正常$")))
                 .isEmpty());
    // CH2 has neither tag nor temperature, so two empty fields follow its name.
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^CH2,,,\\d*,开路$"))).isEmpty());
    QVERIFY(lines.contains(QStringLiteral("数字输入,IN1 断开  IN2 闭合  IN3 闭合  IN4 断开")));
    // The inputs are shown in the record, never on the form.
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("IOIN1"))->isVisibleTo(m_window.get()));
}

void TestModuleConfigBatch::tagsEditedPerSite()
{
    openOn({1});
    config().ui()->tagsButton->click();
    QCOMPARE(m_messages->texts().size(), 1); // a table is kept per site: the site comes first
    QVERIFY(!config().findChild<QDialog *>());
    m_messages->clear();
    config().ui()->siteEdit->setText(QStringLiteral("南区"));
    config().ui()->tagsButton->click();
    auto *dialog = config().findChild<QDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto *table = dialog->findChild<QTableWidget *>();
    table->setRowCount(2);
    // The columns are station, channel and tag. Channels are typed from 1 here, while TagTable
    // counts them from 0.
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("4")));
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("2")));
    table->setItem(0, 2, new QTableWidgetItem(QStringLiteral("TT-402")));
    table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("4")));
    // Channel 9 is just past the valid range of 1 to 8 and makes the second row the bad one.
    table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("9")));
    table->setItem(1, 2, new QTableWidgetItem(QStringLiteral("TT-409")));
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    buttons->button(QDialogButtonBox::Ok)->click();
    // The bad row is named by its number and nothing is kept; the dialog stays open.
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("第2行：通道必须是1到8之间的整数")});
    QVERIFY(dialog->isVisible());
    // The valid first row is not stored either: a table is kept whole or not at all.
    QVERIFY(device::loadSiteTags(QStringLiteral("南区")).isEmpty());
    table->item(1, 1)->setText(QStringLiteral("8"));
    buttons->button(QDialogButtonBox::Ok)->click();
    // Polled, because the dialog may leave the config window's children only after the event loop
    // has run.
    QTRY_VERIFY(!config().findChild<QDialog *>());
    const device::TagTable kept = device::loadSiteTags(QStringLiteral("南区"));
    // Typed channel 2 is index 1, and typed channel 8 is index 7.
    QCOMPARE(kept.tag(4, 1), QStringLiteral("TT-402"));
    QCOMPARE(kept.tag(4, 7), QStringLiteral("TT-409"));
    QVERIFY(device::loadSiteTags(QStringLiteral("北区")).isEmpty());
    QCOMPARE(device::loadRecordSite().site, QStringLiteral("南区"));
}

// The live view's one line of the inputs follows the module, cycle by cycle; the form's lamps
// stay hidden.
void TestModuleConfigBatch::liveViewShowsTheInputs()
{
    openOn({3});
    m_module->setReg(reg::kDigitalInputs, 0b0001);
    // A local object, so it is destroyed before cleanup() takes away the main window whose
    // scheduler it uses.
    LiveView view(m_window->scheduler(), [] { return true; });
    view.setStation(3);
    view.show();
    view.start();
    QTRY_COMPARE_WITH_TIMEOUT(view.ui()->inputsLine->text(),
                              QStringLiteral("数字输入：IN1 闭合  IN2 断开  IN3 断开  IN4 断开"),
                              kWaitMs);
    // Changed while the view is running: bits 2 and 3 now close IN3 and IN4, and IN1 opens, so the
    // new text can only come from a later cycle.
    m_module->setReg(reg::kDigitalInputs, 0b1100);
    QTRY_COMPARE_WITH_TIMEOUT(view.ui()->inputsLine->text(),
                              QStringLiteral("数字输入：IN1 断开  IN2 断开  IN3 闭合  IN4 闭合"),
                              kWaitMs);
    view.stop();
    for (const char *lamp : {"IOIN1", "IOIN2", "IOIN3", "IOIN4"})
        QVERIFY(!m_window->findChild<QWidget *>(QLatin1String(lamp))->isVisibleTo(m_window.get()));
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// rather than in a header.
TQM_WINDOW_TEST_MAIN(TestModuleConfigBatch)
#include "test_moduleconfig_batch.moc"
