// The traffic window (工具 → 通信记录) against a simulated module: lines as frames go, the
// filters by sender, station and outcome, pause, save of what is shown, and the history read
// only when it opens.
#include "app/frmmain.h"
#include "app/trafficwindow.h"
#include "session/blockread.h"
#include "device/describe.h"
#include "device/registers.h"
#include "i18n/language.h"
#include "modbus/codec.h"
#include "line/linescheduler.h"
#include "line/trafficlog.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_trafficwindow.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

using namespace testsupport;
using namespace std::chrono_literals;

// A filter row: a sender, or none for every sender.
Q_DECLARE_METATYPE(std::optional<modbus::Sender>)

namespace
{
// Upper bound for the polling checks. They return as soon as their condition holds, so the full
// time is spent only when a test fails.
constexpr int kWaitMs = 20000;

// Reads a saved file back as UTF-8 lines. An unreadable file gives an empty list, and
// SkipEmptyParts drops the empty piece after a final newline, so blank lines never show up in a
// comparison.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString cell(const TrafficModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// One column from top to bottom, so comparing it with a list checks the order and the number of
// rows as well as their text.
QStringList column(const TrafficModel &model, int col)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << cell(model, row, col);
    return out;
}
} // namespace

class TestTraffic : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so no traffic
    // or message count carries over from one row to the next.
    void init();
    void cleanup();

    void opensFromTheToolsMenu();
    void linesAppearAsFramesGo();
    void filters_data();
    void filters();
    void pauseHoldsAndResumes();
    void saveWritesWhatIsShown();
    void historyReadOnlyOnOpening();
    void fitsSmallScreens_data();
    void fitsSmallScreens();

private:
    void openWindow();
    // Reads the ID of `station` as `sender`; returns once it has its outcome.
    void read(int station, modbus::Sender sender, std::uint16_t address = reg::kId);

    // Declared in the order they are built, each later one leaning on an earlier one. cleanup()
    // releases them in the opposite order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
};

void TestTraffic::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    // A fresh recorder for each test lets saveWritesWhatIsShown() expect an exact number of
    // messages.
    m_messages = std::make_unique<MessageRecorder>();
}

void TestTraffic::cleanup()
{
    // The window goes first because it was opened on the module, and the directory goes last
    // because the module was started in it.
    m_window.reset();
    m_module.reset();
    m_messages.reset();
    m_dir.reset();
}

// Called by the tests that need a line, not by init(), because fitsSmallScreens() works without a
// module or a main window.
void TestTraffic::openWindow()
{
    // The same options go to the module and to the window, so both ends are set up alike.
    const sim::ModuleSimulator::Options options;
    m_module = startModule(*m_dir, QStringLiteral("com1"), options);
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
    // Short waits for the stations that do not answer.
    m_window->scheduler()->setReplyMargin(100ms);
}

// Submits one transaction and runs the event loop until its callback has fired. Calls therefore go
// onto the line one after another, and the order of calls in a test is the order of transactions
// in the scheduler's history. The tests that count transactions rely on this.
void TestTraffic::read(int station, modbus::Sender sender, std::uint16_t address)
{
    bool done = false;
    modbus::Transaction t;
    t.request = device::readRequest(static_cast<std::uint8_t>(station), address, 1);
    // Length of a Modbus RTU reply carrying one register: station 1, function 1, byte count 1,
    // data 2 and CRC 2 make 7 bytes. It goes with the count of 1 in the request; two registers
    // would need 9.
    t.expectedReplyLength = 7;
    t.sender = sender;
    // The result is ignored on purpose: the callback also has to fire for a missing, exceptional
    // or corrupt reply, since the tests use read() to provoke those.
    t.done = [&done](const modbus::Result &) { done = true; };
    m_window->scheduler()->submit(std::move(t));
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
}

void TestTraffic::opensFromTheToolsMenu()
{
    openWindow();
    QAction *entry = nullptr;
    // The entry is matched by its whole Chinese text, mnemonic and ellipsis included, so this test
    // needs the Chinese interface. With no match the pointer stays null and the next check fails.
    for (QAction *a : m_window->toolsMenu()->actions())
        if (a->text() == QStringLiteral("通信记录(&R)…"))
            entry = a;
    QVERIFY(entry);
    entry->trigger();
    auto *traffic = m_window->findChild<TrafficWindow *>();
    QVERIFY(traffic);
    QTRY_VERIFY_WITH_TIMEOUT(traffic->isVisible(), kWaitMs);
    read(1, modbus::Sender::Live);
    QTRY_COMPARE_WITH_TIMEOUT(traffic->model()->rowCount(), 2, kWaitMs);
}

void TestTraffic::linesAppearAsFramesGo()
{
    openWindow();
    TrafficWindow traffic(m_window->scheduler());
    traffic.show();
    TrafficModel &model = *traffic.model();
    // Opening the main window must leave nothing in the traffic, otherwise the fixed row numbers
    // below would be shifted.
    QCOMPARE(model.rowCount(), 0);

    read(1, modbus::Sender::Live);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, kWaitMs);
    const QByteArray request = device::readRequest(1, reg::kId, 1);
    QCOMPARE(cell(model, 0, TrafficModel::Direction), QStringLiteral("TX"));
    QCOMPARE(cell(model, 0, TrafficModel::Hex), codec::GetHEXString(request));
    QCOMPARE(cell(model, 0, TrafficModel::Station), QStringLiteral("1"));
    QCOMPARE(cell(model, 0, TrafficModel::Sender), senderName(modbus::Sender::Live));
    QCOMPARE(cell(model, 0, TrafficModel::Meaning), device::describeRequest(request));
    QCOMPARE(cell(model, 1, TrafficModel::Direction), QStringLiteral("RX"));
    // The reply read against its request, as the saved log has it.
    const modbus::TrafficEntry reply = m_window->scheduler()->history().back();
    // Only the end of the cell is fixed, so the model may put other text before the description.
    QVERIFY(cell(model, 1, TrafficModel::Meaning)
                .endsWith(device::describeReply(request, reply.bytes)));
    // Every string ends with an empty one, so the check above would prove nothing if the
    // description were empty.
    QVERIFY(!device::describeReply(request, reply.bytes).isEmpty());
    // Checks the shape only, such as 09:05:03.120, because the actual time cannot be known
    // beforehand.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                .match(cell(model, 1, TrafficModel::Time))
                .hasMatch());

    // A station that does not answer: its request and a no-reply line.
    read(7, modbus::Sender::Live);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 4, kWaitMs);
    QCOMPARE(cell(model, 3, TrafficModel::Direction), QStringLiteral("--"));
    // No frame came back, yet the row still names the station that was asked.
    QCOMPARE(cell(model, 3, TrafficModel::Station), QStringLiteral("7"));
    QVERIFY(cell(model, 3, TrafficModel::Meaning).startsWith(QStringLiteral("无应答")));
}

void TestTraffic::filters_data()
{
    QTest::addColumn<std::optional<modbus::Sender>>("sender");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("outcome");
    // Transactions made below, by their number: 0 live→1 reply, 1 scan→7 no reply,
    // 2 live→1 exception, 3 profile→1 wrong reply (CRC), 4 live→7 no reply.
    QTest::addColumn<QList<int>>("transactions");
    using O = TrafficFilter::Outcome;
    using S = std::optional<modbus::Sender>;
    // Holds no sender, which matches all of them; a station of -1 likewise means any station. The
    // outcome travels as an int and is cast back in filters().
    const S every;
    QTest::newRow("everything") << every << -1 << int(O::Any) << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("sender live") << S(modbus::Sender::Live) << -1 << int(O::Any)
                                 << QList<int>{0, 2, 4};
    QTest::newRow("sender scan") << S(modbus::Sender::Scan) << -1 << int(O::Any) << QList<int>{1};
    QTest::newRow("station 7") << every << 7 << int(O::Any) << QList<int>{1, 4};
    QTest::newRow("station 1") << every << 1 << int(O::Any) << QList<int>{0, 2, 3};
    QTest::newRow("no reply") << every << -1 << int(O::NoReply) << QList<int>{1, 4};
    QTest::newRow("exception") << every << -1 << int(O::Exception) << QList<int>{2};
    QTest::newRow("wrong reply") << every << -1 << int(O::WrongReply) << QList<int>{3};
    // The criteria must all hold: live gives 0, 2, 4, station 7 gives 1, 4 and no reply gives 1,
    // 4, which leaves only 4.
    QTest::newRow("live, no reply, station 7")
        << S(modbus::Sender::Live) << 7 << int(O::NoReply) << QList<int>{4};
    // Each criterion matches something alone, scan 1 and station 1 0, 2, 3, but they share no
    // transaction, so no row may remain.
    QTest::newRow("scan at station 1")
        << S(modbus::Sender::Scan) << 1 << int(O::Any) << QList<int>{};
}

void TestTraffic::filters()
{
    QFETCH(std::optional<modbus::Sender>, sender);
    QFETCH(int, station);
    QFETCH(int, outcome);
    QFETCH(QList<int>, transactions);
    openWindow();
    TrafficWindow traffic(m_window->scheduler());
    traffic.show();
    TrafficFilter filter;
    filter.sender = sender;
    filter.station = station;
    filter.outcome = static_cast<TrafficFilter::Outcome>(outcome);

    // Half the traffic before the filter is set (it comes from the window's own lines), half
    // after (it is filtered as it comes).
    const auto run = [this](int n) {
        switch (n) {
        case 0:
            return read(1, modbus::Sender::Live);
        case 1:
            return read(7, modbus::Sender::Scan);
        case 2:
            // The module answers a read of this address with an exception, which the "exception"
            // row depends on.
            return read(1, modbus::Sender::Live, 0x7777);
        case 3:
            // Corruption is on for this one read. As read() waits for the outcome, the reply has
            // already been handled when it is switched off again.
            m_module->setCorruptReplyCrc(true);
            read(1, modbus::Sender::Profile);
            m_module->setCorruptReplyCrc(false);
            return;
        default:
            return read(7, modbus::Sender::Live);
        }
    };
    // The numbers in the data rows are positions in this sequence, so reordering or adding runs
    // means renumbering them.
    run(0);
    run(1);
    run(2);
    traffic.setFilter(filter);
    run(3);
    run(4);
    // The scheduler's own history tells which lines belong to which transaction.
    const std::deque<modbus::TrafficEntry> all = m_window->scheduler()->history();
    QStringList expected;
    // Each sent entry starts a new transaction, and what follows belongs to it until the next one.
    // Starting at -1 gives the first request number 0, so request, reply, request, no-reply line
    // count as 0, 0, 1, 1. An outcome filter is thus expected to keep the request along with its
    // result.
    int n = -1;
    for (const modbus::TrafficEntry &e : all) {
        if (e.sent)
            ++n;
        if (transactions.contains(n))
            expected << (e.bytes.isEmpty() ? QString() : codec::GetHEXString(e.bytes));
    }
    // Exactly five requests went out. A repeated request would add a sent entry and shift the
    // numbers used above.
    QCOMPARE(n, 4);
    QTRY_COMPARE_WITH_TIMEOUT(column(*traffic.model(), TrafficModel::Hex), expected, kWaitMs);
    // Back to everything: every line again, from the window's own store.
    traffic.setFilter({});
    QCOMPARE(traffic.model()->rowCount(), static_cast<int>(all.size()));
}

void TestTraffic::pauseHoldsAndResumes()
{
    openWindow();
    TrafficWindow traffic(m_window->scheduler());
    traffic.show();
    // Found by its object name, so renaming the button in the form breaks this lookup.
    auto *pause = traffic.findChild<QPushButton *>(QStringLiteral("pause"));
    QVERIFY(pause);
    read(1, modbus::Sender::Live);
    QTRY_COMPARE_WITH_TIMEOUT(traffic.model()->rowCount(), 2, kWaitMs);
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(traffic.model()->paused());
    read(1, modbus::Sender::Live);
    read(7, modbus::Sender::Live);
    // Held: nothing more shown, though the lines are kept.
    QCOMPARE(traffic.model()->rowCount(), 2);
    // Three reads of two lines each: the 2 shown before the pause and 4 held back.
    QCOMPARE(traffic.model()->kept(), 6);
    // A filter changed while paused still holds at the pause.
    TrafficFilter live;
    // All six lines are live, so this filter hides none of them; the count staying at 2 is due to
    // the pause alone.
    live.sender = modbus::Sender::Live;
    traffic.setFilter(live);
    QCOMPARE(traffic.model()->rowCount(), 2);
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(!traffic.model()->paused());
    // Resuming shows the held lines at once, which is why this is compared without waiting.
    QCOMPARE(traffic.model()->rowCount(), 6);
    read(1, modbus::Sender::Live);
    QTRY_COMPARE_WITH_TIMEOUT(traffic.model()->rowCount(), 8, kWaitMs);
}

void TestTraffic::saveWritesWhatIsShown()
{
    openWindow();
    // Two reads before the window exists and two after, one live in each pair, so the saved file
    // must join lines from the history with lines that arrived later.
    read(1, modbus::Sender::Live);
    read(7, modbus::Sender::Scan);
    TrafficWindow traffic(m_window->scheduler());
    traffic.show();
    read(1, modbus::Sender::Buttons);
    read(7, modbus::Sender::Live);
    TrafficFilter live;
    live.sender = modbus::Sender::Live;
    traffic.setFilter(live);

    // The saved traffic log's lines of the same frames, and only those.
    const std::deque<modbus::TrafficEntry> all = m_window->scheduler()->history();
    // The log is made from the whole history and picked from afterwards, because a reply is
    // described against its request. It has one line per entry, so the same index serves both
    // lists.
    QStringList logLines =
        modbus::trafficLog(all, {device::describeRequest, device::describeReply});
    QStringList expected;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].sender == modbus::Sender::Live)
            expected << logLines.at(static_cast<int>(i));
    // Two live transactions of two lines each. This also keeps the file comparison from passing on
    // empty lists.
    QCOMPARE(expected.size(), 4);
    const QString path = m_dir->filePath(QStringLiteral("shown.txt"));
    QVERIFY(traffic.saveShown(path));
    QCOMPARE(fileLines(path), expected);

    // A target that cannot be written is told, and nothing is lost.
    QVERIFY(!traffic.saveShown(m_dir->path()));
    // One message in total, so the successful save before it must not have raised any.
    QCOMPARE(m_messages->messages().size(), 1);
}

void TestTraffic::historyReadOnlyOnOpening()
{
    openWindow();
    read(1, modbus::Sender::Live);
    modbus::LineScheduler *line = m_window->scheduler();
    int reads = 0;
    // The window takes its history through this function, which lets the test count how often it
    // asks.
    TrafficWindow traffic(line, [line, &reads] {
        ++reads;
        return line->history();
    });
    traffic.show();
    QCOMPARE(reads, 1);
    QCOMPARE(traffic.model()->rowCount(), 2);
    // Even steps ask station 7 and odd ones station 1, five each. With the first read that makes 2
    // + 10 × 2 = 22 lines, of which station 7 has 5 × 2 = 10.
    for (int i = 0; i < 10; ++i)
        read(i % 2 ? 1 : 7, modbus::Sender::Live);
    QTRY_COMPARE_WITH_TIMEOUT(traffic.model()->rowCount(), 22, kWaitMs);
    TrafficFilter filter;
    filter.station = 7;
    traffic.setFilter(filter);
    QCOMPARE(traffic.model()->rowCount(), 10);
    // Setting the filter worked from the lines the window already holds, without another reading
    // of the history.
    QCOMPARE(reads, 1);
    // Closed, it lets its lines go and follows nothing; opened again, it reads once more.
    traffic.hide();
    QCOMPARE(traffic.model()->kept(), 0);
    // This read reaches the scheduler's history but not the closed window; the reopened one has to
    // pick it up from there.
    read(1, modbus::Sender::Live);
    QCOMPARE(traffic.model()->kept(), 0);
    traffic.show();
    QCOMPARE(reads, 2);
    // The station filter is lifted first, since the row count is compared with the whole history.
    traffic.setFilter({});
    QCOMPARE(traffic.model()->rowCount(), static_cast<int>(line->history().size()));
}

void TestTraffic::fitsSmallScreens_data()
{
    QTest::addColumn<QString>("language");
    // Label and button widths change with the language, so the layout is measured in each.
    QTest::newRow("Chinese") << QString::fromLatin1(i18n::kChinese);
    QTest::newRow("English") << QString::fromLatin1(i18n::kEnglish);
}

// Opened whole on a 1366x768 screen (a title bar and a panel of 40 pixels each aside), and at
// 1024x600 every control keeps its room: only the table shrinks, and it scrolls.
void TestTraffic::fitsSmallScreens()
{
    QFETCH(QString, language);
    // The language has to be stored and installed before the window is built, so that its texts
    // are in that language when measured.
    storeValue(QLatin1String(i18n::kLanguageKey), language);
    i18n::installFromSettings();
    {
        // Only the layout is tested, so there is no scheduler. The inner block destroys the window
        // before the language is changed back.
        TrafficWindow traffic(nullptr);
        traffic.show();
        QVERIFY2(traffic.width() <= 1366 && traffic.height() <= 768 - 80,
                 qPrintable(QStringLiteral("%1x%2").arg(traffic.width()).arg(traffic.height())));
        const QSize least = traffic.minimumSizeHint();
        QVERIFY2(least.width() <= 1024 && least.height() <= 600 - 80,
                 qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
        traffic.resize(1024, 600 - 80);
        // Lets the layout settle after the resize before the controls are measured.
        QCoreApplication::processEvents();
        for (QWidget *control : traffic.findChildren<QWidget *>()) {
            if (control->inherits("QAbstractButton") || control->inherits("QComboBox") ||
                control->inherits("QAbstractSpinBox") || control->inherits("QLabel")) {
                // Only direct children are checked, because geometry() is relative to the parent;
                // for a nested widget it could not be compared with the window's own rectangle.
                if (!control->isVisible() || control->parentWidget() != &traffic)
                    continue;
                QVERIFY2(control->width() >= control->minimumSizeHint().width(),
                         qPrintable(control->objectName()));
                QVERIFY2(traffic.rect().contains(control->geometry()),
                         qPrintable(control->objectName()));
            }
        }
    }
    // Other tests look for Chinese text, such as the menu entry and the no-reply line, so the
    // language must not stay as this row set it.
    pinChinese();
}

TQM_WINDOW_TEST_MAIN(TestTraffic)
#include "test_traffic.moc"
