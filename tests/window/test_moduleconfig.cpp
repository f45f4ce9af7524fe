// The module configuration window against a simulated module: read all, save, open, compare,
// write and verify, the faults on the way, and the commissioning record.
#include "app/frmmain.h"
#include "app/messagebox.h"
#include "app/moduleconfig.h"
#include "base/savefile.h"
#include "device/profile.h"
#include "device/profilefile.h"
#include "session/profileio.h"
#include "device/registers.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "tests/support/filefixtures.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"
#include "ui_moduleconfig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace testsupport;
using device::Cell;
using device::Field;
using Mark = ModuleConfig::Mark;

namespace
{

// The mark a cell's background shows; none for a colour that is no mark's.
std::optional<Mark> markOf(const ModuleConfig &config, Cell cell)
{
    // An item without an own background brush still returns a default one from background(), so
    // the raw role is asked first. Without that check an unmarked cell would fall through to the
    // colour loop and come out as nullopt instead of None.
    const QTableWidgetItem *item = config.item(cell);
    if (!item->data(Qt::BackgroundRole).isValid())
        return Mark::None;
    // Colours are compared with markColour() itself, so this shows which mark a cell has but not
    // that the colour is the intended one. The tests that care about the shade compare it with a
    // literal.
    for (Mark mark : {Mark::Differs, Mark::Verified, Mark::Failed, Mark::Unconfirmed})
        if (item->background().color() == ModuleConfig::markColour(mark))
            return mark;
    // A background that belongs to no mark equals no Mark value, so a comparison with an expected
    // mark fails rather than passing as None.
    return std::nullopt;
}

// The cells a compare marked as differing, or as not read from the module.
int differencesShown(const ModuleConfig &config)
{
    // Unconfirmed counts as a difference so that a compare whose reading failed cannot pass as "0
    // different". Failed, Verified and unknown colours are not counted; a test that must exclude
    // those looks at each cell with markOf().
    int marked = 0;
    for (const Cell &cell : device::allCells()) {
        const std::optional<Mark> mark = markOf(config, cell);
        marked += mark == Mark::Differs || mark == Mark::Unconfirmed ? 1 : 0;
    }
    return marked;
}

} // namespace

// The macro specialises a Qt template and has to stand at global scope, hence the gap between the
// two unnamed namespaces. QTest needs the metatype to carry a Cell in the data columns.
Q_DECLARE_METATYPE(device::Cell)

namespace
{

// The upper bound for one piece of work, not a delay: the waits end as soon as their condition
// holds. init() takes a quarter of it, 5000 ms, as the reply margin, so a single late reply still
// fits well within the wait.
constexpr int kWaitMs = 20000;

// A profile unlike the simulator's factory settings in every cell.
device::Profile sampleProfile()
{
    // The tests quote numbers worked out from these formulas, such as 40028 for K of CH5, so a
    // change here has to be carried into their expected texts.
    device::Profile p;
    p.module.station = 17;
    p.module.baudCode = 6; // 19200
    p.module.parityCode = 0;
    p.module.stopCode = 2;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        device::ChannelSettings &c = p.channels[ch];
        // The type list is entered three places on, so channel index 0 takes entry 3 and index 1
        // takes entry 4. The modulo keeps the index inside the list whatever its length.
        c.typeCode = reg::kSensorTypes[(ch + 3) % reg::kSensorTypes.size()].code;
        c.enable = ch % 2 == 1;
        // K runs from 40000 to 40049 and B from 65000 down to 64923, all above 32767, so a value
        // wrongly handled as signed would show.
        c.k = static_cast<std::uint16_t>(40000 + 7 * ch);
        c.b = static_cast<std::uint16_t>(65000 - 11 * ch);
        // The offsets run from -320 at index 0 to 317 at index 7 and change sign between index 3
        // (-47) and index 4 (44), so both signs pass through the files and registers.
        c.offset = static_cast<std::int16_t>(-320 + 91 * ch);
    }
    return p;
}

// WriteOnly truncates, so a file left by an earlier test under the same name is replaced. The
// result is true only when write() accepted the full length.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file; the caller's check
// of the content then fails.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Write requests (functions 06 and 16) the module received, by their first register.
QList<int> writtenRegisters(const sim::ModuleSimulator &module)
{
    // A frame starts with station, function and a register of two bytes, high byte first: 01 06 01
    // F4 names register 0x01F4. The bytes go through uint8_t because char may be signed, and 0xDC
    // would otherwise be added as -36 instead of 220. Requests count as received even if the
    // module refused them.
    QList<int> registers;
    for (const QByteArray &frame : module.receivedFrames()) {
        const auto function = std::uint8_t(frame.at(1));
        if (function == 0x06 || function == 0x10)
            registers << ((std::uint8_t(frame.at(2)) << 8) | std::uint8_t(frame.at(3)));
    }
    return registers;
}

// The same as "function:register" in hex ("10:00DC", "06:01F4"), to tell a block from a single.
QStringList writeRequests(const sim::ModuleSimulator &module)
{
    // The order is that of arrival, so comparing the whole list checks sequence, function and
    // absence of extra writes at once. Padding to two and four digits keeps the texts comparable:
    // function 6 at register 30 becomes "06:001E".
    QStringList requests;
    for (const QByteArray &frame : module.receivedFrames()) {
        const auto function = std::uint8_t(frame.at(1));
        if (function == 0x06 || function == 0x10)
            requests << QStringLiteral("%1:%2")
                            .arg(function, 2, 16, QLatin1Char('0'))
                            .arg((std::uint8_t(frame.at(2)) << 8) | std::uint8_t(frame.at(3)), 4,
                                 16, QLatin1Char('0'))
                            .toUpper();
    }
    return requests;
}

// With TQM_PICTURES set to a folder, the tests that end in a state worth showing leave a
// picture of it there (scripts/screenshot-config).
void keepPicture(QWidget *window, const QString &name)
{
    // Unset or empty turns the helper into a no-op, so ordinary runs neither wait for the repaint
    // nor write a picture.
    const QString dir = qEnvironmentVariable("TQM_PICTURES");
    if (dir.isEmpty())
        return;
    window->raise();
    QTest::qWait(300); // the repaint after the last change
    QVERIFY(window->grab().save(QDir(dir).filePath(name)));
}

// Works under the same switch as keepPicture(), for results that are files rather than windows.
void keepFile(const QString &path, const QString &name)
{
    const QString dir = qEnvironmentVariable("TQM_PICTURES");
    if (dir.isEmpty())
        return;
    // QFile::copy() does not overwrite, so a copy from an earlier run has to go first or the check
    // below would fail.
    QFile::remove(QDir(dir).filePath(name));
    QVERIFY(QFile::copy(path, QDir(dir).filePath(name)));
}

} // namespace

// QtTest calls init() and cleanup() around every data row, so each row has its own simulator, main
// window, configuration window and message recorder. Only m_dir is kept between rows. A test
// normally calls openOn() first, then starts work through run(), and then looks at the window, the
// simulator's registers and received frames, and the recorded messages.
class TestModuleConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openedFromTheToolsMenu();
    void readAllEqualsTheModule_data();
    void readAllEqualsTheModule();
    void readAllDecodesAsTheForm_data();
    void readAllDecodesAsTheForm();
    void saveOpenCompareShowsNoDifference();
    void compareShowsExactlyTheChangedCells();
    void saveFailureNamesThePath();
    void saveRefusalsKeepTheTarget_data();
    void saveRefusalsKeepTheTarget();
    void unsafeProfilesAreRefused_data();
    void unsafeProfilesAreRefused();
    void stationOutsideTheUnicastRangeIsNotSent_data();
    void stationOutsideTheUnicastRangeIsNotSent();
    void writeIntoAFactoryModule_data();
    void writeIntoAFactoryModule();
    void writeAsksOnce_data();
    void writeAsksOnce();
    void blockWritesRefused();
    void valueNotKeptIsRed();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void editsCheckedAsInTheMainWindow_data();
    void editsCheckedAsInTheMainWindow();
    void editThroughTheTable();
    void refusedValueStopsAndReadsBack();
    void refusedValueStopsTheSession();
    void unplugDuringWrite();
    void moduleFallsSilentDuringWrite();
    void closedPortIsTold_data();
    void closedPortIsTold();
    void cancelReadAll();
    void cancelWrite();
    void exportedRecord();
    void stationZeroWriteAsksWithSeveralModules_data();
    void stationZeroWriteAsksWithSeveralModules();

private:
    // The options describe the line the window connects with. They also configure the simulator,
    // but only if the test has not started one already.
    void openOn(sim::ModuleSimulator::Options options = {});
    // The sample profile, written to a file and opened in the window.
    bool openSampleProfile();
    // Runs one piece of work and waits for its end.
    void run(const std::function<void()> &start);
    // Valid only after openOn(), which creates the window; before that, and after
    // m_config.reset(), there is nothing to refer to.
    ModuleConfig &config() { return *m_config; }

    // Shared by all rows of the class, so names such as site.json are written again and again. A
    // test that checks what a folder holds makes a temporary folder of its own.
    QTemporaryDir m_dir;
    // May be filled by a test before openOn() in order to set registers before the window exists.
    // It also survives a second openOn() in the same test, which is how a restarted module is
    // reached with new line settings.
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
    // Works on the scheduler of m_window, so it must be destroyed before that window.
    std::unique_ptr<ModuleConfig> m_config;
    // Keeps plain messages in texts() and yes/no questions in questions(), so a write that was
    // only asked about leaves texts() empty. A test that sets no answer has its writes go ahead.
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestModuleConfig::initTestCase()
{
    isolateSettings();
}

void TestModuleConfig::init()
{
    // Clearing comes before the margin is stored, which would otherwise be lost. Both happen
    // before any window is opened, so each test starts from the same settings whatever the
    // previous one stored.
    clearSettings();
    // The module answers at once; a machine that stalls for seconds must not make that a
    // no-reply. The test of a silent module uses the line's own margin.
    storeValue(QStringLiteral("Line/ReplyMarginMs"), QString::number(kWaitMs / 4));
    // Made before the windows so that a message shown while they open is recorded too.
    m_messages = std::make_unique<MessageRecorder>();
}

void TestModuleConfig::cleanup()
{
    // Taken down in reverse order of dependence: the configuration window uses the main window's
    // scheduler, and the main window talks to the module. The recorder goes last, so that it is
    // still there while the windows close.
    m_config.reset();
    m_window.reset();
    m_module.reset();
    m_messages.reset();
}

// Needs openOn() first, and gives false if either the file cannot be written or the window refuses
// it. It sends nothing to the module, which the tests that count received frames rely on.
bool TestModuleConfig::openSampleProfile()
{
    const QString path = m_dir.filePath(QStringLiteral("site.json"));
    return writeFile(path, device::profileToJson(sampleProfile(), QDateTime::currentDateTime())) &&
           config().openProfile(path);
}

void TestModuleConfig::openOn(sim::ModuleSimulator::Options options)
{
    // On a second call the old windows have to go before a new one opens on the same port, the
    // configuration window first because it uses the other's scheduler.
    m_config.reset();
    m_window.reset();
    // A module that is already running keeps its registers, its settings and its list of received
    // frames; the options then affect only how the window connects.
    if (!m_module)
        m_module = startModule(m_dir, QStringLiteral("COM1"), options);
    // The window takes its line settings from the options, not from the module, so a test passing
    // new ones must have brought the module to them.
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
    // Both windows share one scheduler, and so one queue for the line, as they do when the
    // configuration window is opened from the menu.
    m_config = std::make_unique<ModuleConfig>(m_window->scheduler());
    m_config->setStation(options.address);
    // The rate is copied into the function object, since it is kept by the window and may be
    // called after the options of this call are gone.
    m_config->setPortDescription(
        [baud = options.baud] { return QStringLiteral("COM1 %1").arg(baud); });
    m_config->show();
}

void TestModuleConfig::run(const std::function<void()> &start)
{
    // The spy exists before the work starts, so an end signalled from inside start() is counted as
    // well. Work that is refused at once never signals an end, and those tests call the window
    // directly instead of going through here.
    QSignalSpy finished(m_config.get(), &ModuleConfig::workFinished);
    start();
    // Spins the event loop until the count is 1, which is what lets the port, the timers and the
    // simulator run. Two ends for one piece of work would not satisfy it.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    // The window must already be idle when the end is seen, since tests start the next piece of
    // work straight after.
    QVERIFY(!m_config->busy());
}

void TestModuleConfig::openedFromTheToolsMenu()
{
    openOn();
    // The window made by openOn() is dropped so that the one reached through the menu is the only
    // one at work on the line.
    m_config.reset();
    QAction *action = nullptr;
    // Chinese menu texts carry their shortcut as a suffix in brackets, such as "(&M)", which is
    // removed before comparing. text() returns a copy, so the action itself keeps its label.
    for (QAction *a : m_window->toolsMenu()->actions())
        if (a->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))) ==
            QStringLiteral("模块配置…"))
            action = a;
    QVERIFY(action);
    action->trigger();
    // Found as a child of the main window, which shows that the action made it there; the window
    // built by openOn() is held by the fixture instead.
    ModuleConfig *opened = m_window->findChild<ModuleConfig *>();
    QVERIFY(opened);
    QTRY_VERIFY(opened->isVisible());
    QSignalSpy finished(opened, &ModuleConfig::workFinished);
    opened->ui()->readAllButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QVERIFY(opened->shown().complete());
    // A second trigger shows the same window.
    action->trigger();
    // Counting the children shows that the second trigger did not create another window hidden
    // behind the first.
    QCOMPARE(m_window->findChildren<ModuleConfig *>().size(), 1);
}

void TestModuleConfig::readAllEqualsTheModule_data()
{
    // The counts come from 46 registers: five channel fields of eight channels, which is 40, and
    // six of the module: station, rate, parity, stop bits, ID and temperature. In blocks that is
    // five requests plus one. Singly it is 46, plus the one refused attempt that reveals the
    // module takes no block reads.
    QTest::addColumn<bool>("singleReads");
    QTest::addColumn<int>("requests");
    QTest::newRow("block reads") << false << 6;
    // The refused first block, then each register alone.
    QTest::newRow("module refuses block reads") << true << 1 + 46;
}

void TestModuleConfig::readAllEqualsTheModule()
{
    QFETCH(bool, singleReads);
    QFETCH(int, requests);
    sim::ModuleSimulator::Options options;
    options.singleReads = singleReads;
    // Started here rather than by openOn(), so that the registers hold their values before the
    // window can ask for them.
    m_module = startModule(m_dir, QStringLiteral("COM1"), options);
    // Every configurable cell its own value, so that a value landing in another cell shows.
    const device::Snapshot wanted = device::snapshotOf(sampleProfile());
    // Only channel cells are changed. The line settings keep the values the window connects with.
    for (const Cell &cell : device::allCells())
        if (device::isChannelField(cell.field))
            m_module->setReg(device::cellRegister(cell), *wanted.value(cell));
    // Above 32767, so an ID treated as a signed number would be noticed.
    m_module->setReg(reg::kId, 0xBEEF);
    openOn(options);
    QElapsedTimer clock;
    clock.start();
    run([&] { config().ui()->readAllButton->click(); });
    // Six requests at 9600 bit/s take about a quarter of a second (scripts/bench).
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // The raw value and the text are checked apart: the first finds a value stored in the wrong
    // cell, the second a right value shown with another field's wording.
    for (const Cell &cell : device::allCells()) {
        QCOMPARE(config().shown().value(cell), m_module->reg(device::cellRegister(cell)));
        QCOMPARE(config().item(cell)->text(),
                 device::displayText(cell, m_module->reg(device::cellRegister(cell))));
    }
    QVERIFY(config().profile());
    // The ID is no setting and is never written, but a profile read from a module carries it for
    // the record.
    QCOMPARE(config().profile()->module.id, std::optional<std::uint16_t>(0xBEEF));
    QCOMPARE(config().statusText(),
             singleReads ? QStringLiteral("读取全部完成（模块不接受块读取，已改为逐个读取）")
                         : QStringLiteral("读取全部完成"));
    // One block read per channel register and one of the module registers.
    QCOMPARE(m_module->receivedFrames().size(), requests);
}

// A register whose high byte is set shows as the form's list shows it (the low byte), the
// profile keeps that code, and comparing with the module finds no difference.
void TestModuleConfig::readAllDecodesAsTheForm_data()
{
    // A channel of -1 marks a cell of the module as a whole. The expected code is the low byte of
    // the value: 0x011E gives 0x1E, shown as RES, and 0x0105 gives 5, shown as 9600.
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("type 01 1E") << Cell{Field::SensorType, 3} << 0x011E << "RES" << 0x1E;
    QTest::newRow("enable 01 01") << Cell{Field::Enable, 6} << 0x0101 << "开启" << 1;
    QTest::newRow("baud 01 05") << Cell{Field::Baud, -1} << 0x0105 << "9600" << 5;
    QTest::newRow("parity 01 02") << Cell{Field::Parity, -1} << 0x0102 << "EVEN" << 2;
    QTest::newRow("stop 01 00") << Cell{Field::StopBits, -1} << 0x0100 << "1.0" << 0;
}

void TestModuleConfig::readAllDecodesAsTheForm()
{
    QFETCH(Cell, cell);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, code);
    m_module = startModule(m_dir, QStringLiteral("COM1"));
    // The raw value goes in before the window opens; openOn() finds the module running and leaves
    // it alone.
    QVERIFY(m_module->setReg(device::cellRegister(cell), std::uint16_t(value)));
    openOn();
    run([&] { config().ui()->readAllButton->click(); });
    QCOMPARE(config().item(cell)->text(), text);
    QVERIFY2(config().profile(), qPrintable(config().statusText()));
    // The profile holds the reduced code although the register holds the larger value, so a
    // profile saved from such a module contains only codes that can be read back from the file.
    QCOMPARE(device::profileValue(*config().profile(), cell), std::optional<std::uint16_t>(code));
    const QString path = m_dir.filePath(QStringLiteral("read.json"));
    QVERIFY(config().saveProfile(path));
    // Parsed from the file on disk rather than taken from the window, so the code is followed
    // through saving as well.
    const device::ProfileParse saved = device::parseProfile(readFile(path));
    QVERIFY2(saved.profile, qPrintable(saved.error));
    QCOMPARE(device::profileValue(*saved.profile, cell), std::optional<std::uint16_t>(code));
    // The module still holds 0x011E, for example, while the profile holds 0x1E. The compare has to
    // reduce both in the same way or this cell would be marked.
    run([&] { config().ui()->compareButton->click(); });
    QCOMPARE(differencesShown(config()), 0);
    QCOMPARE(config().item(cell)->text(), text);
}

void TestModuleConfig::saveOpenCompareShowsNoDifference()
{
    openOn();
    run([&] { config().readAll(); });
    const QString path = m_dir.filePath(QStringLiteral("saved.json"));
    QVERIFY(config().saveProfile(path));
    const device::ProfileParse saved = device::parseProfile(readFile(path));
    QVERIFY2(saved.profile, qPrintable(saved.error));
    // Ties the file to the simulator itself: the snapshot value of K for channel index 3 is the
    // register three after the base. If reading and saving shared the same mistake, comparing file
    // and window alone would not show it.
    QCOMPARE(device::snapshotOf(*saved.profile).value({Field::K, 3}),
             m_module->reg(reg::kKBase + 3));

    QVERIFY(config().openProfile(path));
    QVERIFY(m_messages->texts().isEmpty());
    run([&] { config().ui()->compareButton->click(); });
    QCOMPARE(differencesShown(config()), 0);
    // Stricter than the count above, which ignores Failed, Verified and colours that are no
    // mark's.
    for (const Cell &cell : device::allCells())
        QCOMPARE(markOf(config(), cell), Mark::None);
    QCOMPARE(config().statusText(), QStringLiteral("比较完成：模块与配置一致，0处不同"));
}

void TestModuleConfig::compareShowsExactlyTheChangedCells()
{
    openOn();
    run([&] { config().readAll(); });
    // Changed in the module behind the window's back. Only index 1 of K is touched, so the
    // register at the base still holds the factory value and can stand for the old K when the
    // working profile is checked at the end.
    m_module->setReg(reg::kKBase + 1, 12345);
    m_module->setReg(reg::kSensorTypeBase + 6, reg::kSensorTypes[12].code);
    m_module->setReg(reg::kParityCode, 2);
    m_module->setReg(reg::kId, 999);                // never compared
    m_module->setReg(reg::kModuleTemperature, 555); // never compared
    run([&] { config().compare(); });
    // Indexes count from 0 while texts count from 1, so {K, 1} is the cell that the status line
    // calls CH2.
    const QList<Cell> changed{{Field::K, 1}, {Field::SensorType, 6}, {Field::Parity, -1}};
    QCOMPARE(differencesShown(config()), 3);
    for (const Cell &cell : device::allCells()) {
        // Checks both directions: each changed cell is marked, and every other one, the ID and the
        // module temperature included, is left without a mark.
        QCOMPARE(markOf(config(), cell), changed.contains(cell) ? Mark::Differs : Mark::None);
        // After a compare the table shows what the module holds, not the profile's value; the
        // latter moves to the tool tip.
        QCOMPARE(config().shown().value(cell), m_module->reg(device::cellRegister(cell)));
    }
    QCOMPARE(config().item({Field::K, 1})->text(), QStringLiteral("12345"));
    // A literal on purpose: markOf() takes its colours from the window and would follow any change
    // of them.
    QCOMPARE(config().item({Field::K, 1})->background().color(), QColor(0xFF, 0xE2, 0x8A));
    QVERIFY(config().item({Field::K, 1})->toolTip().startsWith(QStringLiteral("配置：")));
    QVERIFY2(config().statusText().startsWith(QStringLiteral("比较完成：3处不同：CH2 K值")),
             qPrintable(config().statusText()));
    // The working profile is still the one read first.
    QCOMPARE(config().profile()->channels[1].k, std::uint16_t(m_module->reg(reg::kKBase)));
    keepPicture(m_config.get(), QStringLiteral("module-config-compare.png"));
}

void TestModuleConfig::saveFailureNamesThePath()
{
    openOn();
    // With neither a read nor an opened file there is no profile, and the refusal comes before the
    // path matters.
    QVERIFY(!config().saveProfile(m_dir.filePath(QStringLiteral("x.json"))));
    QCOMPARE(m_messages->texts(),
             QStringList{QStringLiteral("没有可保存的配置：请先读取全部或打开配置文件")});
    m_messages->clear();
    run([&] { config().readAll(); });
    // The missing folder makes opening the target fail whatever rights the test runs with.
    const QString path = m_dir.filePath(QStringLiteral("no such folder/site.json"));
    QVERIFY(!config().saveProfile(path));
    QCOMPARE(m_messages->texts().size(), 1);
    QVERIFY2(m_messages->texts().first().startsWith(QStringLiteral("无法保存%1：").arg(path)),
             qPrintable(m_messages->texts().first()));
    // The reason is the system's text and differs between machines, so only its presence is
    // checked: the message must be longer than its prefix.
    QVERIFY(m_messages->texts().first().size() > QStringLiteral("无法保存%1：").arg(path).size());
    QVERIFY(!QFile::exists(path));
}

// A full disk, or a path that names no regular file: told with the path and the reason, and
// what was there stays as it was.
void TestModuleConfig::saveRefusalsKeepTheTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("record"); // 导出调试记录 (CSV) rather than 保存
    QTest::addColumn<QString>("reason");
    // Each kind of target is run for both ways of writing a file, since saving a profile and
    // exporting a record have separate messages but must protect the target alike.
    for (const bool record : {false, true}) {
        const char *what = record ? "record" : "profile";
        // The full disk is imitated by a limit on file size. A write beyond it fails with EFBIG,
        // so that is the reason expected, not the text for a disk without space.
        QTest::addRow("%s, full disk", what) << "full" << record << qt_error_string(EFBIG);
        QTest::addRow("%s, fifo", what)
            << "fifo" << record << base::refusalReason(base::TargetKind::Fifo);
        QTest::addRow("%s, character device", what)
            << "device" << record << base::refusalReason(base::TargetKind::CharDevice);
        QTest::addRow("%s, folder", what)
            << "folder" << record << base::refusalReason(base::TargetKind::Directory);
    }
}

void TestModuleConfig::saveRefusalsKeepTheTarget()
{
    QFETCH(QString, kind);
    QFETCH(bool, record);
    QFETCH(QString, reason);
    openOn();
    run([&] { config().readAll(); });
    // A folder of its own lets the last check demand that the target is the only entry in it.
    QTemporaryDir dir;
    // The same name serves both ways of writing; its ending makes the record a CSV.
    const QString path = dir.filePath(QStringLiteral("target.csv"));
    const QByteArray old = "the old file\n";
    if (kind == "full")
        QVERIFY(writeFile(path, old));
    else if (kind == "fifo")
        QVERIFY(testfiles::makeFifo(path));
    else if (kind == "device")
        QVERIFY(testfiles::makeCharDevice(path, 1, 3));
    else
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target.csv")));
    m_messages->clear();
    // Starts as true so that only the call itself can make the next check pass.
    bool saved = true;
    {
        // The old file has 13 bytes and fits under the limit of 20, while a profile or record does
        // not. The limit lives in a block of its own so that it covers the save and not the checks
        // after it; the other kinds run without one.
        const testfiles::FileSizeLimit full{kind == "full" ? rlim_t(20) : RLIM_INFINITY};
        saved = record ? config().exportRecord(path) : config().saveProfile(path);
    }
    QVERIFY(!saved);
    const QString prefix = record ? QStringLiteral("无法写入%1：") : QStringLiteral("无法保存%1：");
    // Comparing the whole list also shows that the user is told once, with path and reason in one
    // message.
    QCOMPARE(m_messages->texts(), QStringList{prefix.arg(path) + reason});
    // A save that truncated the target before writing would leave it empty or cut off here.
    if (kind == "full")
        QCOMPARE(readFile(path), old);
    if (kind == "device")
        QVERIFY(testfiles::isCharDevice(path));
    // QDir::System is needed for a FIFO or a device to be listed at all. A single entry means that
    // no half-written temporary file was left beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("target.csv")});
}

// Refused before a byte is read: no hang on a FIFO, no memory filled by a device.
void TestModuleConfig::unsafeProfilesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a zero device")
        << "zero" << base::refusalReason(base::TargetKind::CharDevice);
    QTest::newRow("fifo") << "fifo" << base::refusalReason(base::TargetKind::Fifo);
    // One byte over the limit is the smallest size refused, and the message names both numbers.
    QTest::newRow("over 1 MiB") << "large"
                                << QStringLiteral("文件太大（%1 字节，最多 %2 字节）")
                                       .arg(device::kProfileFileLimit + 1)
                                       .arg(device::kProfileFileLimit);
}

void TestModuleConfig::unsafeProfilesAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    openOn();
    QVERIFY(openSampleProfile());
    // An opened profile is there beforehand, so the last check can tell "kept" from "never had
    // one".
    const std::optional<device::Profile> before = config().profile();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.json"));
    // The path itself is a link and the device lies behind it, so a check that looked only at the
    // link would let it through.
    if (kind == "zero")
        QVERIFY(testfiles::makeCharDevice(dir.filePath(QStringLiteral("zero")), 1, 5) &&
                QFile::link(dir.filePath(QStringLiteral("zero")), path));
    else if (kind == "fifo")
        QVERIFY(testfiles::makeFifo(path));
    else
        QVERIFY(writeFile(path, QByteArray(device::kProfileFileLimit + 1, ' ')));
    m_messages->clear();
    QVERIFY(!config().openProfile(path));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("无法打开%1：%2").arg(path, reason)});
    QVERIFY(config().profile() == before);
}

// 同时写入通信参数 with a station no module can have: refused before anything is sent, not
// after the rate, parity and stop bits are written.
void TestModuleConfig::stationOutsideTheUnicastRangeIsNotSent_data()
{
    // These are the nearest values on either side of the range 1 to 247.
    QTest::addColumn<int>("station");
    QTest::newRow("0, the broadcast address") << 0;
    QTest::newRow("248") << 248;
}

void TestModuleConfig::stationOutsideTheUnicastRangeIsNotSent()
{
    QFETCH(int, station);
    openOn();
    device::Profile p = sampleProfile();
    p.module.station = std::uint16_t(station);
    const QString path = m_dir.filePath(QStringLiteral("station.json"));
    QVERIFY(writeFile(path, device::profileToJson(p, QDateTime::currentDateTime())));
    // The file opens without complaint: the range is checked when writing, not when opening.
    QVERIFY(config().openProfile(path));
    // The station is written only together with the line settings, so without this box the value
    // would not matter and the write would go ahead.
    config().ui()->lineSettingsBox->setChecked(true);
    const qsizetype before = m_module->receivedFrames().size();
    m_messages->clear();
    // Called directly because nothing is started, and run() would wait for an end that never
    // comes.
    config().writeModule();
    QVERIFY(!config().busy());
    QCOMPARE(
        m_messages->texts(),
        QStringList{
            QStringLiteral("站地址%1不能写入：模块的站地址必须是1到247之间的整数").arg(station)});
    // The count covers reads as well as writes, so the refusal came before any traffic whatsoever.
    QCOMPARE(m_module->receivedFrames().size(), before);
    QVERIFY(writtenRegisters(*m_module).isEmpty());
}

void TestModuleConfig::writeIntoAFactoryModule_data()
{
    QTest::addColumn<bool>("lineSettings");
    QTest::newRow("channels") << false;
    QTest::newRow("with line settings") << true;
}

void TestModuleConfig::writeIntoAFactoryModule()
{
    QFETCH(bool, lineSettings);
    openOn(); // a fresh simulator: factory settings
    const QString path = m_dir.filePath(QStringLiteral("site.json"));
    QVERIFY(writeFile(path, device::profileToJson(sampleProfile(), QDateTime::currentDateTime())));
    QVERIFY(config().openProfile(path));
    // Set in both rows, so each states its choice rather than depending on the default of the box.
    config().ui()->lineSettingsBox->setChecked(lineSettings);
    run([&] { config().ui()->writeButton->click(); });

    const device::Profile wanted = sampleProfile();
    int verified = 0;
    for (const Cell &cell : device::allCells()) {
        // Channel fields are always written, the four line settings only when asked for. The ID
        // and the module temperature are in neither group and must stay unmarked in both rows.
        const bool written = device::isChannelField(cell.field) ||
                             (lineSettings && device::isLineSetting(cell.field));
        QCOMPARE(markOf(config(), cell), written ? Mark::Verified : Mark::None);
        if (written) {
            ++verified;
            // Read from the simulator's registers, so "verified" in the window is checked against
            // what the module really holds.
            QCOMPARE(m_module->reg(device::cellRegister(cell)),
                     *device::profileValue(wanted, cell));
            QVERIFY(config().item(cell)->text().endsWith(QStringLiteral("\n已校验")));
        }
    }
    // Five fields of eight channels make 40, and station, rate, parity and stop bits bring it to
    // 44.
    QCOMPARE(verified, lineSettings ? 44 : 40);
    // Asked once, naming how many values go.
    QCOMPARE(m_messages->questions().size(), 1);
    QCOMPARE(m_messages->questions().first().text,
             QStringLiteral("将向站 1 的模块写入 %1 个值。是否写入？").arg(verified));
    // Four block writes, the offsets one by one (the register map has no block write of them),
    // then the six reads back.
    QStringList requests{"10:00DC", "10:0258", "10:0604", "10:05F0"};
    // One request of function 06 per channel, after the four blocks. With kChannelCount at 8 the
    // list then has 12 entries.
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        requests << QStringLiteral("06:%1")
                        .arg(reg::kOffsetBase + ch, 4, 16, QLatin1Char('0'))
                        .toUpper();
    // The station address goes last. If an earlier line setting is refused, the write stops while
    // the module still has its old address.
    if (lineSettings)
        requests << "06:001F"
                 << "06:0023"
                 << "06:0022"
                 << "06:001E";
    // Compared as an ordered list, so a request too many, one missing or two swapped all fail.
    QCOMPARE(writeRequests(*m_module), requests);
    QVERIFY2(config().statusText().startsWith(QStringLiteral("写入模块：%1项已校验").arg(verified)),
             qPrintable(config().statusText()));
    // Without line settings nothing waits for a restart, so no message may ask for one.
    if (!lineSettings) {
        QVERIFY(m_messages->texts().isEmpty());
        QCOMPARE(m_module->activeAddress(), 1);
        return;
    }
    QCOMPARE(m_messages->texts().size(), 1);
    QVERIFY(m_messages->texts().first().contains(QStringLiteral("重启模块后生效")));
    QVERIFY(m_messages->texts().first().contains(QStringLiteral("重新打开本工具")));
    // Still at the old settings until the restart.
    QCOMPARE(m_module->activeAddress(), 1);

    // The simulator takes up the written line settings only here: address 1 becomes 17, and rate
    // code 6 becomes 19200.
    m_module->powerUp();
    QCOMPARE(m_module->activeAddress(), 17);
    QCOMPARE(m_module->activeBaud(), 19200);
    // The window must follow the module to its new settings. openOn() keeps the running module, so
    // these values only decide how the port is opened and which station is asked.
    sim::ModuleSimulator::Options now;
    now.address = 17;
    now.baud = 19200;
    now.stopBits = 2;
    openOn(now);
    QVERIFY(config().openProfile(path));
    run([&] { config().compare(); });
    // Zero differences include the line settings: the registers still match the file after the
    // restart.
    QCOMPARE(differencesShown(config()), 0);
    QVERIFY(config().shown().complete());
}

// 写入模块 asks once before anything goes; answered 否, the module is left as it was.
void TestModuleConfig::writeAsksOnce_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("lineSettings");
    QTest::addColumn<int>("values");
    // The count in the question is that of the values, 40 or 44, not of the requests, which are
    // far fewer.
    QTest::newRow("no") << false << false << 40;
    QTest::newRow("no, with line settings") << false << true << 44;
    QTest::newRow("yes") << true << false << 40;
}

void TestModuleConfig::writeAsksOnce()
{
    QFETCH(bool, yes);
    QFETCH(bool, lineSettings);
    QFETCH(int, values);
    sim::ModuleSimulator::Options options;
    // An address other than the default shows that the question names the station set in the
    // window.
    options.address = 9;
    openOn(options);
    QVERIFY(openSampleProfile());
    config().ui()->lineSettingsBox->setChecked(lineSettings);
    m_messages->setAnswer(yes);
    // A refused question starts no work and so signals no end, which is why only the "yes" row
    // goes through run().
    if (yes) {
        run([&] { config().ui()->writeButton->click(); });
    } else {
        config().ui()->writeButton->click();
        QVERIFY(!config().busy());
        QTest::qWait(200); // nothing queued may reach the line afterwards either
    }
    QCOMPARE(m_messages->questions().size(), 1);
    QCOMPARE(m_messages->questions().first().text,
             QStringLiteral("将向站 9 的模块写入 %1 个值。是否写入？").arg(values));
    QCOMPARE(m_messages->questions().first().icon, QMessageBox::Question);
    QVERIFY(m_messages->texts().isEmpty());
    const Cell k1{Field::K, 0};
    if (!yes) {
        QCOMPARE(writtenRegisters(*m_module), QList<int>{});
        // 1000 is the simulator's factory K; the sample profile would have put 40000 there.
        QCOMPARE(m_module->reg(device::cellRegister(k1)), std::uint16_t(1000));
        QCOMPARE(markOf(config(), k1), Mark::None);
        return;
    }
    // Four block writes and one single write for each channel's offset, 12 requests for 40 values.
    QCOMPARE(writtenRegisters(*m_module).size(), 4 + reg::kChannelCount);
    QCOMPARE(m_module->reg(device::cellRegister(k1)), sampleProfile().channels[0].k);
    QCOMPARE(markOf(config(), k1), Mark::Verified);
}

void TestModuleConfig::blockWritesRefused()
{
    sim::ModuleSimulator::Options options;
    // Makes the simulator refuse function 16, so that the window has to fall back to single writes
    // during the same run.
    options.singleWrites = true;
    openOn(options);
    QVERIFY(openSampleProfile());
    run([&] { config().writeModule(); });
    for (const Cell &cell : device::allCells())
        QCOMPARE(markOf(config(), cell),
                 device::isChannelField(cell.field) ? Mark::Verified : Mark::None);
    // The first block was refused; then one function 06 per register.
    QList<int> expected{reg::kSensorTypeBase};
    // The register of the first type appears twice in the list, once for the refused block and
    // once for the single write that replaces it. That makes 41 requests for 40 values, and no
    // second block is tried.
    for (Field f : device::kChannelFields)
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            expected << device::cellRegister({f, ch});
    QCOMPARE(writtenRegisters(*m_module), expected);
    // The fallback is mentioned in the status line but is no fault, so no message box appears.
    QVERIFY(config().statusText().contains(QStringLiteral("模块不接受块写入")));
    QVERIFY(m_messages->texts().isEmpty());
}

// A module that confirms a write but does not keep one value: that cell is red and named.
void TestModuleConfig::valueNotKeptIsRed()
{
    openOn();
    QVERIFY(openSampleProfile());
    // Hooked to the reply rather than the request: the module has stored and confirmed the K block
    // by then, and the change falls between the confirmation and the read back. Only the read back
    // can find it.
    connect(m_module.get(), &sim::ModuleSimulator::frameSent, this, [&](const QByteArray &frame) {
        // The start of the reply is station 01, function 10 and register 0604, where the K block
        // begins.
        if (frame.startsWith(QByteArray::fromHex("01100604")))
            m_module->setReg(reg::kKBase + 4, 7);
    });
    run([&] { config().writeModule(); });
    const Cell k5{Field::K, 4};
    QCOMPARE(markOf(config(), k5), Mark::Failed);
    QCOMPARE(config().item(k5)->background().color(), QColor(0xFF, 0x7A, 0x7A));
    QCOMPARE(config().item(k5)->text(), QStringLiteral("7"));
    // K of channel index 4 is 40000 + 7 * 4 = 40028. The cell shows the 7 that was read and the
    // tool tip what was wanted.
    QCOMPARE(config().item(k5)->toolTip(), QStringLiteral("应为40028"));
    QCOMPARE(m_messages->texts(),
             QStringList{QStringLiteral("以下1项未通过校验：\nCH5 K值（应为40028，读回7）")});
    int verified = 0;
    for (const Cell &cell : device::allCells())
        verified += markOf(config(), cell) == Mark::Verified ? 1 : 0;
    // One value lost does not spoil the others: 40 written less the one that failed.
    QCOMPARE(verified, 39);
}

void TestModuleConfig::badFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("fault");
    // Each bad file is a good one with a single change, so the message can only be about that
    // fault.
    QJsonObject good = QJsonDocument::fromJson(
                           device::profileToJson(sampleProfile(), QDateTime::currentDateTime()))
                           .object();
    QJsonObject wrongVersion = good;
    wrongVersion.insert("version", 3);
    // Qt's JSON arrays and objects are values: toArray() gives a copy, and the shortened copy has
    // to be inserted again to take effect. The same holds for the chain from ch4 through channels
    // to outOfRange.
    QJsonArray seven = good.value("channels").toArray();
    seven.removeLast();
    QJsonObject sevenChannels = good;
    sevenChannels.insert("channels", seven);
    QJsonArray channels = good.value("channels").toArray();
    QJsonObject ch4 = channels.at(3).toObject();
    // 40000 fits 16 bits without a sign but not the offset's range, which ends at 32767.
    ch4.insert("offset", 40000);
    channels.replace(3, ch4);
    QJsonObject outOfRange = good;
    outOfRange.insert("channels", channels);
    QTest::newRow("not JSON") << QByteArray("station=1\n") << "不是JSON文件";
    QTest::newRow("another JSON") << QByteArray(R"({"ports": ["COM1"]})") << "不是TQM5516配置文件";
    QTest::newRow("version 3") << QJsonDocument(wrongVersion).toJson() << "配置文件版本3不受支持";
    QTest::newRow("7 channels") << QJsonDocument(sevenChannels).toJson()
                                << "通道参数必须正好有8个通道，文件中有7个";
    QTest::newRow("offset out of range") << QJsonDocument(outOfRange).toJson()
                                         << "CH4的\"offset\"：偏移值必须是-32768到32767之间的整数";
    // A QJsonObject holds a key once only, so the duplicate has to be made in the text. The ten
    // characters of the first "offset": with its space are replaced, which turns "offset": -320
    // into "offset": 0, "offset": -320.
    QByteArray twice = QJsonDocument(good).toJson();
    twice.replace(twice.indexOf("\"offset\": "), 10, "\"offset\": 0, \"offset\": ");
    QTest::newRow("offset twice") << twice << "配置文件中同一处的键\"offset\"出现了两次";
}

void TestModuleConfig::badFilesChangeNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, fault);
    openOn();
    run([&] { config().readAll(); });
    // The table and the profile are kept apart here because a rejected file could disturb one
    // without the other.
    const device::Snapshot before = config().shown();
    const std::optional<device::Profile> profileBefore = config().profile();
    const QString path = m_dir.filePath(QStringLiteral("bad.json"));
    QVERIFY(writeFile(path, file));
    QVERIFY(!config().openProfile(path));
    QCOMPARE(m_messages->texts().size(), 1);
    const QString message = m_messages->texts().first();
    // Only the beginning is compared, since details may follow the fault.
    QVERIFY2(message.startsWith(path + QStringLiteral("不是有效的配置文件：") + fault),
             qPrintable(message));
    QVERIFY(config().shown() == before);
    QVERIFY(config().profile() == profileBefore);

    m_messages->clear();
    // A file that is not there is told as one that cannot be opened, not as an invalid profile.
    QVERIFY(!config().openProfile(m_dir.filePath(QStringLiteral("missing.json"))));
    QVERIFY(m_messages->texts().first().startsWith(QStringLiteral("无法打开")));
    QVERIFY(config().profile() == profileBefore);
}

void TestModuleConfig::editsCheckedAsInTheMainWindow_data()
{
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: taken
    QTest::addColumn<int>("raw");
    // In the rows with a message, raw is only a filler and is not looked at.
    QTest::newRow("K 65535") << Cell{Field::K, 2} << "65535" << QString() << 65535;
    // A negative K is stored as its 16-bit pattern: -1 becomes 65535, the same as typing 65535.
    QTest::newRow("K -1 as its pattern") << Cell{Field::K, 2} << "-1" << QString() << 65535;
    QTest::newRow("K 65536") << Cell{Field::K, 2} << "65536"
                             << "K值必须是-32768到65535之间的整数" << 0;
    QTest::newRow("B 1.5") << Cell{Field::B, 0} << "1.5"
                           << "B值必须是-32768到65535之间的整数" << 0;
    // -150 is stored as 65536 - 150 = 65386, which is 0xFF6A.
    QTest::newRow("offset -150") << Cell{Field::Offset, 7} << "-150" << QString() << 0xFF6A;
    QTest::newRow("offset 32768")
        << Cell{Field::Offset, 7} << "32768"
        << "偏移值必须是-32768到32767之间的整数(单位为0.01℃, 例如 0.5℃ 输入 50)" << 0;
    // Editing accepts any 16-bit station, a wider range than the 1 to 247 demanded when the line
    // settings are written.
    QTest::newRow("station 70000") << Cell{Field::Station, -1} << "70000"
                                   << "要设置的站地址必须是0到65535之间的整数" << 0;
    QTest::newRow("type NTC") << Cell{Field::SensorType, 4} << "NTC" << QString() << 0x1F;
    QTest::newRow("enable 关闭") << Cell{Field::Enable, 4} << "关闭" << QString() << 0;
    QTest::newRow("parity EVEN") << Cell{Field::Parity, -1} << "EVEN" << QString() << 2;
}

void TestModuleConfig::editsCheckedAsInTheMainWindow()
{
    QFETCH(Cell, cell);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(int, raw);
    openOn();
    // The read supplies the profile that is copied next and that the edit changes.
    run([&] { config().readAll(); });
    const device::Profile before = *config().profile();
    const bool taken = config().edit(cell, typed);
    QCOMPARE(taken, message.isEmpty());
    if (taken) {
        // The profile and the table are both checked, as an edit has to reach the two together.
        QCOMPARE(device::profileValue(*config().profile(), cell), std::uint16_t(raw));
        QCOMPARE(config().item(cell)->text(), device::displayText(cell, std::uint16_t(raw)));
        QVERIFY(m_messages->texts().isEmpty());
        return;
    }
    QCOMPARE(m_messages->texts(), QStringList{message});
    QVERIFY(*config().profile() == before);
    // The cell must go back to the old value, so that the table never shows something the profile
    // does not hold.
    QCOMPARE(config().item(cell)->text(),
             device::displayText(cell, *device::profileValue(before, cell)));
}

// As a user edits: double-click opens the cell's editor, Enter takes the value.
void TestModuleConfig::editThroughTheTable()
{
    openOn();
    run([&] { config().readAll(); });
    QTableWidget *table = config().ui()->channelTable;
    QTableWidgetItem *k = config().item({Field::K, 5});
    // Opens the same editor as a double-click would, without depending on where the cell lies on
    // the screen.
    table->editItem(k);
    // The editor exists as a descendant of the table only while the cell is being edited, so
    // finding one proves that it opened.
    auto *line = table->findChild<QLineEdit *>();
    QVERIFY(line);
    QCOMPARE(line->text(), QString::number(m_module->reg(reg::kKBase + 5)));
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("-2"));
    QTest::keyClick(line, Qt::Key_Return);
    // The value may be taken only once the event loop runs again, hence the retry. -2 is kept as
    // 65536 - 2 = 65534, and the cell shows it in that form.
    QTRY_COMPARE(config().profile()->channels[5].k, std::uint16_t(65534));
    QCOMPARE(config().item({Field::K, 5})->text(), QStringLiteral("65534"));

    QTableWidgetItem *type = config().item({Field::SensorType, 2});
    table->editItem(type);
    auto *box = table->findChild<QComboBox *>();
    QVERIFY(box);
    // One entry for each sensor type in the register map.
    QCOMPARE(box->count(), 13);
    box->setCurrentText(QStringLiteral("RES"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(config().profile()->channels[2].typeCode, std::uint8_t(0x1E));
    QCOMPARE(config().item({Field::SensorType, 2})->text(), QStringLiteral("RES"));

    // ID and module temperature are recorded, not edited.
    QVERIFY(!(config().item({Field::Id, -1})->flags() & Qt::ItemIsEditable));
    QVERIFY(!(config().item({Field::ModuleTemperature, -1})->flags() & Qt::ItemIsEditable));
    QVERIFY(m_messages->texts().isEmpty());
}

// A station address the module refuses (exception 03 to that one request): the write stops
// there, and the table shows what the module holds.
void TestModuleConfig::refusedValueStopsAndReadsBack()
{
    openOn();
    device::Profile p = sampleProfile();
    // A valid address, so the window lets it pass and the refusal has to come from the module.
    p.module.station = 30;
    const QString path = m_dir.filePath(QStringLiteral("site.json"));
    QVERIFY(writeFile(path, device::profileToJson(p, QDateTime::currentDateTime())));
    QVERIFY(config().openProfile(path));
    config().ui()->lineSettingsBox->setChecked(true);
    // The handler runs when the request has arrived and before the reply to it is made, so what it
    // sets applies to this very request.
    connect(m_module.get(), &sim::ModuleSimulator::frameReceived, this,
            [&](const QByteArray &frame) {
                const int address = (std::uint8_t(frame.at(2)) << 8) | std::uint8_t(frame.at(3));
                if (std::uint8_t(frame.at(1)) != 0x06 || address != reg::kStationAddress)
                    return;
                m_module->setExceptionReply(3); // for this request only: it is answered next
                // Reset on the next turn of the event loop, after the reply. Otherwise the read
                // back would be refused too and the table could not show what the module holds.
                QTimer::singleShot(0, m_module.get(), [&] { m_module->setExceptionReply({}); });
            });
    run([&] { config().writeModule(); });
    QCOMPARE(m_messages->texts().size(), 1);
    const QString message = m_messages->texts().first();
    QVERIFY2(message.startsWith(QStringLiteral("模块拒绝了站地址的值30：异常03")),
             qPrintable(message));
    // The station is the last of the 44 values, so 43 were written before it; the stop bits are
    // the request just before.
    QVERIFY2(message.contains(QStringLiteral("已写入43项（共44项），最后写入的是停止位")),
             qPrintable(message));
    const Cell station{Field::Station, -1};
    // Neither verified nor failed: the value was not taken, and the cell shows the 1 that was read
    // back rather than the 30 of the profile.
    QCOMPARE(markOf(config(), station), Mark::Unconfirmed);
    QCOMPARE(config().shown().value(station), std::optional<std::uint16_t>(1));
    QCOMPARE(config().item(station)->text(), QStringLiteral("1"));
    QCOMPARE(m_module->reg(reg::kStationAddress), std::uint16_t(1));
    // A refusal ends the writing but not the checking: values written earlier are still read back
    // and verified.
    QCOMPARE(markOf(config(), {Field::StopBits, -1}), Mark::Verified);
}

// The same through the session a command-line program uses, with a refusal before the last
// request: nothing after it is sent.
void TestModuleConfig::refusedValueStopsTheSession()
{
    openOn();
    device::Profile p = sampleProfile();
    p.module.baudCode = 1; // names no rate: the module refuses it
    // Works straight on the scheduler, so no table or message box is involved and the outcome is
    // found in the result alone.
    device::ProfileSession session(m_window->scheduler());
    QSignalSpy finished(&session, &device::ProfileSession::applyFinished);
    // The first flag includes the line settings, which is why the result below accounts for 44
    // values.
    session.apply(1, p, {true, false});
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    // The outcome travels as the signal's argument and is taken from the first recorded emission.
    const auto result = finished.first().first().value<device::ApplyResult>();
    QVERIFY(result.refused);
    QVERIFY(!result.wroteAll);
    QVERIFY2(result.error.startsWith(QStringLiteral("模块拒绝了波特率的值不支持")),
             qPrintable(result.error));
    // The channel blocks went before the rate and are verified by the read back. The refused rate
    // counts as not written, as do the three settings after it.
    QCOMPARE(result.count(device::CheckState::Verified), 40);
    QCOMPARE(result.count(device::CheckState::NotWritten), 4);
    QVERIFY(result.readBack.complete);
    const QList<int> written = writtenRegisters(*m_module);
    // The refused request itself reached the module, so it is the last one on record.
    QCOMPARE(written.last(), int(reg::kBaudCode));
    QVERIFY(!written.contains(reg::kParityCode));
    QVERIFY(!written.contains(reg::kStationAddress));
}

void TestModuleConfig::unplugDuringWrite()
{
    openOn();
    QVERIFY(openSampleProfile());
    // The adapter goes when the third block write (K) has reached the module.
    int writes = 0;
    connect(m_module.get(), &sim::ModuleSimulator::frameReceived, this,
            [&](const QByteArray &frame) {
                // The counter sits behind the function check, so only block writes raise it.
                // Stopping waits for the next turn of the event loop, so that the simulator is not
                // stopped in the middle of its own signal.
                if (std::uint8_t(frame.at(1)) == 0x10 && ++writes == 3)
                    QTimer::singleShot(0, m_module.get(), [&] { m_module->stop(); });
            });
    run([&] { config().writeModule(); });
    for (const Cell &cell : device::allCells())
        QVERIFY(markOf(config(), cell) != Mark::Verified);
    // Types and enables, 8 each, were confirmed. The K block had reached the module but no
    // confirmation of it arrived, so it is not counted.
    QVERIFY2(config().statusText().contains(QStringLiteral(
                 "写入中断，串口已断开：已写入16项（共40项），最后写入的是CH1..CH8 使能")),
             qPrintable(config().statusText()));
    QVERIFY(config().statusText().contains(QStringLiteral("没有任何一项已校验")));
    // The lost port is told once, by the main window.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->oComm()->PortOpen(), kWaitMs);
    // The main window may or may not have told the loss by now, so up to one message is accepted;
    // none of them may come from the write.
    QVERIFY(m_messages->texts().size() <= 1);
    for (const QString &text : m_messages->texts())
        QVERIFY(!text.contains(QStringLiteral("写入")));
}

void TestModuleConfig::moduleFallsSilentDuringWrite()
{
    // Takes back the long margin from init(), before the window opens. With it the silence would
    // last seconds for each request.
    storeValue(QStringLiteral("Line/ReplyMarginMs"), QString());
    openOn();
    QVERIFY(openSampleProfile());
    int writes = 0;
    connect(m_module.get(), &sim::ModuleSimulator::frameReceived, this,
            [&](const QByteArray &frame) {
                // Answered still; silent from the next request on.
                if (std::uint8_t(frame.at(1)) == 0x10 && ++writes == 2)
                    m_module->setMuted(true);
            });
    run([&] { config().writeModule(); });
    // The write and the read back both go unanswered, but the user gets one message for the two.
    QCOMPARE(m_messages->texts().size(), 1);
    const QString message = m_messages->texts().first();
    // The second block is still answered, so the K block, the third, is the first to meet silence.
    QVERIFY2(message.startsWith(QStringLiteral("写入CH1..CH8 K值时无应答（等待")),
             qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("已写入16项（共40项），最后写入的是CH1..CH8 使能")));
    QVERIFY2(message.endsWith(QStringLiteral("只有读回的项已校验。")), qPrintable(message));
    // The read back had no reply either: what was written is not claimed, but named.
    for (const Cell &cell : device::allCells()) {
        QVERIFY(markOf(config(), cell) != Mark::Verified);
        // Types and enables were written and confirmed but could not be read back, so they are
        // marked as failed rather than left unmarked.
        if (cell.field == Field::SensorType || cell.field == Field::Enable)
            QCOMPARE(markOf(config(), cell), Mark::Failed);
    }
}

void TestModuleConfig::closedPortIsTold_data()
{
    // The rows carry object names, by which the test finds the button to press.
    QTest::addColumn<QString>("button");
    QTest::newRow("读取全部") << QStringLiteral("readAllButton");
    QTest::newRow("比较") << QStringLiteral("compareButton");
    QTest::newRow("写入模块") << QStringLiteral("writeButton");
}

void TestModuleConfig::closedPortIsTold()
{
    QFETCH(QString, button);
    openOn();
    QVERIFY(openSampleProfile());
    // The label says what the table shows; work that never started must not change it.
    const QString view = config().ui()->viewLabel->text();
    m_window->ui()->cmdClosePort->click();
    QVERIFY(!m_window->oComm()->PortOpen());
    // Closing the port may have left messages of its own, which are not the subject here.
    m_messages->clear();
    // The spy is used directly because the expected count is 0, which run() cannot check.
    QSignalSpy finished(m_config.get(), &ModuleConfig::workFinished);
    auto *pushed = config().findChild<QPushButton *>(button);
    QVERIFY(pushed);
    pushed->click();
    // Told at once, as the live view tells it; nothing is started, nothing claimed read.
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("串口未打开!")});
    QVERIFY2(config().statusText().contains(QStringLiteral("串口未打开")),
             qPrintable(config().statusText()));
    QVERIFY(!config().busy());
    // Gives an end or a message queued by mistake the time to appear before it is ruled out.
    QTest::qWait(300);
    QCOMPARE(finished.count(), 0);
    QVERIFY2(!config().statusText().contains(QStringLiteral("已取消")),
             qPrintable(config().statusText()));
    QCOMPARE(config().ui()->viewLabel->text(), view);
    // Covers the whole test: opening the window and the profile send nothing either.
    QVERIFY(m_module->receivedFrames().isEmpty());
    for (const Cell &cell : device::allCells())
        QVERIFY(markOf(config(), cell) != Mark::Failed);
}

void TestModuleConfig::cancelReadAll()
{
    sim::ModuleSimulator::Options options;
    openOn(options);
    // Holds each reply back long enough that the reading is surely still under way when it is
    // cancelled.
    m_module->setExtraReplyDelay(std::chrono::milliseconds(200));
    // The start and the cancel happen in one turn of the event loop. readAll() returns at once
    // with the buttons already switched over, so the cancel button can be checked and pressed
    // directly.
    run([&] {
        config().readAll();
        QVERIFY(config().ui()->cancelButton->isVisible());
        QVERIFY(!config().ui()->writeButton->isEnabled());
        config().ui()->cancelButton->click();
    });
    QVERIFY(config().statusText().contains(QStringLiteral("已取消")));
    // A complete read takes six block requests; fewer show that the rest were dropped.
    QVERIFY(m_module->receivedFrames().size() < 6);
    QVERIFY(config().ui()->writeButton->isEnabled());
    QVERIFY(!config().ui()->cancelButton->isVisible());
}

void TestModuleConfig::cancelWrite()
{
    openOn();
    QVERIFY(openSampleProfile());
    m_module->setExtraReplyDelay(std::chrono::milliseconds(300));
    // Cancelled while the second block write waits for its reply.
    int writes = 0;
    // The click comes from inside the signal for the second block, while its reply is held back
    // for 300 ms, so the cancel always meets a request on its way.
    connect(m_module.get(), &sim::ModuleSimulator::frameReceived, this,
            [&](const QByteArray &frame) {
                if (std::uint8_t(frame.at(1)) == 0x10 && ++writes == 2)
                    config().ui()->cancelButton->click();
            });
    run([&] { config().writeModule(); });
    // Only the first block was confirmed, hence 8 values. The second one had been sent, but it is
    // not claimed as written.
    QVERIFY2(config().statusText().contains(
                 QStringLiteral("写入已取消：已写入8项（共40项），最后写入的是CH1..CH8 类型")),
             qPrintable(config().statusText()));
    for (const Cell &cell : device::allCells())
        QVERIFY(markOf(config(), cell) != Mark::Verified);
    QCOMPARE(writes, 2); // nothing more was sent, nothing was read back
    // Includes reads, so the cancel also gave up the read back, and nothing can be called
    // verified.
    QCOMPARE(m_module->receivedFrames().size(), 2);
    QVERIFY(m_messages->texts().isEmpty()); // the user asked for it: the status line says so
}

void TestModuleConfig::exportedRecord()
{
    openOn();
    m_module->setReg(reg::kId, 4242);
    QVERIFY(openSampleProfile());
    // An opened file is not enough for a record: nothing has been read from the module or written
    // to it yet.
    QVERIFY(!config().exportRecord(m_dir.filePath(QStringLiteral("none.csv"))));
    QCOMPARE(m_messages->texts().size(), 1);
    m_messages->clear();
    run([&] { config().writeModule(); });
    const QString csvPath = m_dir.filePath(QStringLiteral("record.csv"));
    QVERIFY(config().exportRecord(csvPath));
    const QString csv = QString::fromUtf8(readFile(csvPath));
    // One mark for each written value, so the word may appear nowhere else in the table.
    QCOMPARE(csv.count(QStringLiteral("已校验")), 40);
    QVERIFY(csv.contains(QStringLiteral("模块ID,4242")));
    // The station in the record is the one the module holds. The profile has 17, but the line
    // settings were not written.
    QVERIFY(csv.contains(QStringLiteral("站地址,1")));
    QVERIFY(csv.contains(QStringLiteral("写入与校验记录")));
    // The ending of the name selects the format, as it did with .csv above.
    const QString pdfPath = m_dir.filePath(QStringLiteral("record.pdf"));
    QVERIFY(config().exportRecord(pdfPath));
    QVERIFY(readFile(pdfPath).startsWith("%PDF-"));
    keepFile(pdfPath, QStringLiteral("commissioning-record.pdf"));
    keepPicture(m_config.get(), QStringLiteral("module-config-written.png"));
    QVERIFY(m_messages->texts().isEmpty());
}

void TestModuleConfig::stationZeroWriteAsksWithSeveralModules_data()
{
    // The list holds the addresses that the simulator answers to on the one line.
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<bool>("answer");
    QTest::newRow("two modules, 否") << QList<int>{1, 2} << false;
    QTest::newRow("two modules, 是") << QList<int>{1, 2} << true;
    QTest::newRow("one module") << QList<int>{1} << true;
}

void TestModuleConfig::stationZeroWriteAsksWithSeveralModules()
{
    QFETCH(QList<int>, stations);
    QFETCH(bool, answer);
    sim::ModuleSimulator::Options options;
    // One simulator plays all the modules, so a write sent to station 0 leaves its trace in a
    // single list of frames.
    options.addresses = stations;
    openOn(options);
    // As a station scan of this port does when it finds them all.
    m_window->scheduler()->noteModulesFound(static_cast<int>(stations.size()));
    // Set after openOn(), which has just put the station to the address in the options.
    config().setStation(0);
    QVERIFY(openSampleProfile());
    m_messages->clear();
    m_messages->setAnswer(answer);
    // With a single module, station 0 reaches only that one, and the warning must not appear.
    const bool several = stations.size() > 1;
    if (answer)
        run([&] { config().ui()->writeButton->click(); });
    else
        config().ui()->writeButton->click();

    // The one question of every write says first, with several modules, that each is written.
    QStringList questions;
    for (const ShownMessage &m : m_messages->questions())
        questions << m.text;
    QCOMPARE(questions.size(), 1);
    // Checked in both directions: the warning is part of the question with two modules and absent
    // with one.
    QCOMPARE(questions.first().contains(QStringLiteral("多个模块同时回答站地址 0")), several);
    if (!answer) {
        QVERIFY(!config().busy());
        // Read something after it: the line's order shows that no write went before.
        run([&] { config().ui()->readAllButton->click(); });
        QVERIFY(writtenRegisters(*m_module).isEmpty());
        return;
    }
    // After a "yes" the write has to go out even to station 0; the warning informs but does not
    // forbid.
    QVERIFY(!writtenRegisters(*m_module).isEmpty());
}

// Supplies main() with the application object that the windows need. The moc output is included
// after it because a class with Q_OBJECT in a .cpp file has its meta-object code compiled into the
// same file.
QTEST_MAIN(TestModuleConfig)
#include "test_moduleconfig.moc"
