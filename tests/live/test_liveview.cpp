// The live view end to end: the real main window on a simulated module on a pseudo-terminal,
// the window opened from its menu, polling through the line scheduler, and the CSV file it
// writes compared with what the module sent.
#include "app/liveview.h"
#include "app/trendplot.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "tests/support/filefixtures.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"
#include "ui_liveview.h"

#include <QAction>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace
{

constexpr int kWaitMs = 20000;

// One read of the eight temperatures as the module answered it.
struct Answer {
    std::array<std::optional<std::int16_t>, reg::kChannelCount> tenths;
    bool complete() const
    {
        return std::all_of(tenths.begin(), tenths.end(), [](const auto &t) { return t; });
    }
};

// The log's columns: time, utc_offset, the temperatures, the resistances when read, status.
constexpr int kFirstTemperature = 2;
constexpr int kFirstResistance = kFirstTemperature + reg::kChannelCount;

QStringList csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (lines.constLast().isEmpty())
        lines.removeLast();
    else
        lines << QStringLiteral("unfinished row");
    return lines;
}

QString tempText(std::int16_t tenths)
{
    return tenths == reg::kTemperatureFault ? QString() : live::temperatureText(tenths);
}

// Every answer has its row, in order, but the one that may have been on its way when polling
// ended (停止 or the unplug withdraws it).
#define VERIFY_ONE_ROW_PER_ANSWER(rowCount, answerCount)                                           \
    QVERIFY2((rowCount) == (answerCount) || (rowCount) + 1 == (answerCount),                       \
             qPrintable(QStringLiteral("%1 rows, %2 answers").arg(rowCount).arg(answerCount)))

} // namespace

class TestLiveView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensFromTheToolsMenu();
    void rowsCarryTheModulesValues();
    void setupCellsAsTheFormDecodes_data();
    void setupCellsAsTheFormDecodes();
    void silentModuleGivesNoReplyRows();
    void singleReadFallback();
    void buttonDuringPollingGetsItsOwnValue();
    void unpluggedAdapterStopsWithOneMessage();
    void networkLineComesBack_data();
    void networkLineComesBack();
    void lossAtAnyMomentClosesThePanel_data();
    void lossAtAnyMomentClosesThePanel();
    void periodTooShortIsShown();
    void logThatCannotBeWrittenNamesTheFile_data();
    void logThatCannotBeWrittenNamesTheFile();
    void writeErrorMidRunStopsTheLogOnly();
    void logDeletedMidRunIsTold();
    void plotKeepsOneStationAndMarksRuns();

private:
    void openOn(sim::ModuleSimulator::Options options);
    LiveView *openView();
    // The window on a module, polling at 0.5 s into the log; none when the log cannot start.
    LiveView *startLoggedPoll(const sim::ModuleSimulator::Options &options = {});
    // Rows of the log after its header.
    QStringList rows() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
    QString m_log;
    // The module's answers to the reads of the temperatures, in order.
    QList<Answer> m_answers;
    Answer m_partial;
    QByteArray m_request;
};

void TestLiveView::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
    m_log = m_dir->filePath(QStringLiteral("live.csv"));
    m_answers.clear();
    m_partial = {};
}

void TestLiveView::cleanup()
{
    m_window.reset();
    m_module.reset();
    m_messages.reset();
    m_dir.reset();
}

void TestLiveView::openOn(sim::ModuleSimulator::Options options)
{
    m_module = startModule(*m_dir, QStringLiteral("COM1"), options);
    // Record each answer to a temperature read, and move the readings on after it, so that
    // every cycle has values of its own.
    connect(m_module.get(), &sim::ModuleSimulator::frameReceived, this,
            [this](const QByteArray &f) { m_request = f; });
    connect(m_module.get(), &sim::ModuleSimulator::frameSent, this, [this](const QByteArray &f) {
        if (m_request.size() != 8 || m_request.at(1) != 0x03 || f.size() < 5 || f.at(1) != 0x03)
            return;
        const int address = (std::uint8_t(m_request.at(2)) << 8) | std::uint8_t(m_request.at(3));
        const int count = (std::uint8_t(m_request.at(4)) << 8) | std::uint8_t(m_request.at(5));
        if (address < reg::kTemperatureBase ||
            address + count > reg::kTemperatureBase + reg::kChannelCount)
            return;
        for (int i = 0; i < count; ++i)
            m_partial.tenths[static_cast<std::size_t>(address - reg::kTemperatureBase + i)] =
                static_cast<std::int16_t>((std::uint8_t(f.at(3 + 2 * i)) << 8) |
                                          std::uint8_t(f.at(4 + 2 * i)));
        if (address + count == reg::kTemperatureBase + reg::kChannelCount) {
            m_answers << m_partial;
            m_partial = {};
            m_module->advanceMeasurements();
        }
    });
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
}

LiveView *TestLiveView::startLoggedPoll(const sim::ModuleSimulator::Options &options)
{
    openOn(options);
    LiveView *view = openView();
    if (!view)
        return nullptr;
    view->ui()->periodList->setCurrentIndex(0);
    if (!view->startLog(m_log))
        return nullptr;
    view->start();
    return view;
}

LiveView *TestLiveView::openView()
{
    // As a user does: the menu entry's shortcut on the main window.
    m_window->activateWindow();
    QAction *entry = nullptr;
    for (QAction *a : m_window->toolsMenu()->actions())
        if (a->text() == QStringLiteral("实时监测(&L)…"))
            entry = a;
    if (!entry)
        return nullptr;
    entry->trigger();
    return m_window->findChild<LiveView *>();
}

QStringList TestLiveView::rows() const
{
    QStringList lines = csvLines(m_log);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

void TestLiveView::opensFromTheToolsMenu()
{
    sim::ModuleSimulator::Options options;
    options.address = 7;
    openOn(options);
    QAction *entry = nullptr;
    for (QAction *a : m_window->toolsMenu()->actions())
        if (a->text() == QStringLiteral("实时监测(&L)…"))
            entry = a;
    QVERIFY(entry);
    QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));

    LiveView *view = openView();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QVERIFY(!view->isModal());
    QCOMPARE(view->ui()->stationBox->value(), 7);
    // Changed here, for this window only.
    view->ui()->stationBox->setValue(3);
    QCOMPARE(m_window->ui()->Slaveaddr->text(), QStringLiteral("7"));

    QStringList periods;
    for (int i = 0; i < view->ui()->periodList->count(); ++i)
        periods << view->ui()->periodList->itemText(i);
    QCOMPARE(periods, (QStringList{"0.5 s", "1 s", "2 s", "5 s", "10 s", "30 s", "60 s"}));
    QCOMPARE(view->ui()->periodList->currentText(), QStringLiteral("1 s"));
    QCOMPARE(view->ui()->startButton->text(), QStringLiteral("开始"));
    QCOMPARE(view->ui()->stopButton->text(), QStringLiteral("停止"));
    QCOMPARE(view->ui()->resistanceBox->text(), QStringLiteral("电阻值"));
    QCOMPARE(view->findChild<live::TrendPlot *>()->rangeList()->count(), 4);

    // Closed and opened again: the main window's station again, the same window.
    view->close();
    m_window->ui()->Slaveaddr->setText(QStringLiteral("12"));
    QCOMPARE(openView(), view);
    QCOMPARE(view->ui()->stationBox->value(), 12);
}

void TestLiveView::rowsCarryTheModulesValues()
{
    sim::ModuleSimulator::Options options;
    options.seed = 7;
    options.openChannel = 3;
    m_module.reset();
    openOn(options);
    m_module->setReg(static_cast<std::uint16_t>(reg::kEnableBase + 4), 0); // CH5 disabled
    LiveView *view = openView();
    QVERIFY(view);
    view->ui()->periodList->setCurrentIndex(0); // 0.5 s
    view->ui()->resistanceBox->setChecked(true);
    QVERIFY(view->startLog(m_log));
    view->start();
    QVERIFY(view->polling());
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 6, kWaitMs);
    view->stop();
    QVERIFY(!view->polling());
    const int answered = int(m_answers.size());
    view->stopLog();

    const QStringList lines = csvLines(m_log);
    QCOMPARE(lines.first(),
             QStringLiteral("time,utc_offset,CH1_C,CH2_C,CH3_C,CH4_C,CH5_C,CH6_C,CH7_C,CH8_C,"
                            "CH1_res,CH2_res,CH3_res,CH4_res,CH5_res,CH6_res,CH7_res,CH8_res,"
                            "status"));
    const QStringList data = lines.mid(1);
    // One row per answer, none lost, none made up.
    VERIFY_ONE_ROW_PER_ANSWER(int(data.size()), answered);
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    static const QRegularExpression offset(QStringLiteral("^[+-]\\d\\d:\\d\\d$"));
    QDateTime previous;
    std::array<std::int16_t, 8> low{}, high{};
    low.fill(INT16_MAX);
    high.fill(INT16_MIN);
    for (int i = 0; i < data.size(); ++i) {
        const QStringList cells = data[i].split(QLatin1Char(','));
        QCOMPARE(cells.size(), 19);
        QVERIFY2(time.match(cells[0]).hasMatch(), qPrintable(cells[0]));
        QVERIFY2(offset.match(cells[1]).hasMatch(), qPrintable(cells[1]));
        const QDateTime when = QDateTime::fromString(
            QString(cells[0]).replace(u' ', u'T') + cells[1], Qt::ISODateWithMs);
        QVERIFY(when.isValid());
        QVERIFY(!previous.isValid() || when > previous);
        previous = when;
        const Answer &a = m_answers[i];
        for (int ch = 0; ch < 8; ++ch) {
            const std::int16_t t = *a.tenths[static_cast<std::size_t>(ch)];
            QCOMPARE(cells[kFirstTemperature + ch], tempText(t));
            if (t != reg::kTemperatureFault) {
                low[ch] = std::min(low[ch], t);
                high[ch] = std::max(high[ch], t);
            }
        }
        // The open sensor: a gap in both, not the 65535 its resistance register holds.
        QCOMPARE(cells[kFirstTemperature + 2], QString());
        QCOMPARE(cells[kFirstResistance + 2], QString());
        QVERIFY(!cells[kFirstResistance].isEmpty() && cells[kFirstResistance].toInt() > 1000);
        QCOMPARE(cells[18], QStringLiteral("open:CH3"));
    }
    // The values move: the module drifts.
    QVERIFY(std::adjacent_find(data.begin(), data.end()) == data.end());

    // The table: last values, the extremes since 开始, the setup read once, CH5 greyed.
    QTableWidget *table = view->ui()->channelTable;
    const Answer &last = m_answers[data.size() - 1];
    for (int ch = 0; ch < 8; ++ch) {
        if (ch == 2) {
            QCOMPARE(table->item(ch, 2)->text(), QStringLiteral("错误"));
            QCOMPARE(table->item(ch, 3)->text(), QString());
            QCOMPARE(table->item(ch, 8)->text(), QStringLiteral("错误"));
            continue;
        }
        QCOMPARE(table->item(ch, 2)->text(),
                 live::temperatureText(*last.tenths[static_cast<std::size_t>(ch)]));
        QCOMPARE(table->item(ch, 4)->text(), live::temperatureText(low[ch]));
        QCOMPARE(table->item(ch, 5)->text(), live::temperatureText(high[ch]));
        QCOMPARE(table->item(ch, 8)->text(), QStringLiteral("正常"));
        QVERIFY(!table->item(ch, 7)->text().isEmpty());
    }
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("PT1000"));
    QCOMPARE(table->item(5, 0)->text(), QStringLiteral("K"));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("PT100"));
    QCOMPARE(table->item(4, 1)->text(), QStringLiteral("关闭"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("开启"));
    QVERIFY(table->item(4, 2)->foreground().color() != table->item(0, 2)->foreground().color());
    QCOMPARE(table->item(4, 2)->background().color(), table->item(4, 6)->background().color());
    QVERIFY(table->item(4, 2)->background().style() != Qt::NoBrush);
    QVERIFY(table->item(0, 2)->background().style() == Qt::NoBrush);
    // Types and enables once, at 开始; then temperatures and resistances per cycle.
    int setupReads = 0;
    for (const QByteArray &f : m_module->receivedFrames())
        setupReads += f.mid(2, 2) == QByteArray::fromHex("00DC") ||
                      f.mid(2, 2) == QByteArray::fromHex("0258");
    QCOMPARE(setupReads, 2);

    // The plot: a line for every channel but the open one.
    const auto linesOf = [view](int channel) {
        int n = 0;
        for (QAbstractSeries *s : view->findChild<live::TrendPlot *>()->chart()->series()) {
            auto *line = qobject_cast<QLineSeries *>(s);
            n += line->isVisible() && line->count() > 0 &&
                 line->color() == live::TrendPlot::channelColour(channel);
        }
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(0), 1, kWaitMs);
    QCOMPARE(linesOf(2), 0);
}

// The type and enable cells show what the form's lists would select: the low byte is the
// code; the high byte changes nothing, and a channel is greyed only when its enable is off.
void TestLiveView::setupCellsAsTheFormDecodes_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("column"); // 0 type, 1 enable
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("greyed");
    QTest::newRow("type 01 1E is RES") << reg::kSensorTypeBase + 2 << 0x011E << 0 << "RES" << false;
    QTest::newRow("type 01 55 is no type")
        << reg::kSensorTypeBase + 2 << 0x0155 << 0 << "代码 85" << false;
    QTest::newRow("enable 01 01 is on") << reg::kEnableBase + 2 << 0x0101 << 1 << "开启" << false;
    QTest::newRow("enable 01 00 is off") << reg::kEnableBase + 2 << 0x0100 << 1 << "关闭" << true;
    QTest::newRow("enable 00 10 is neither")
        << reg::kEnableBase + 2 << 0x0010 << 1 << "代码 16" << false;
}

void TestLiveView::setupCellsAsTheFormDecodes()
{
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, greyed);
    openOn({});
    QVERIFY(m_module->setReg(std::uint16_t(address), std::uint16_t(value)));
    LiveView *view = openView();
    QVERIFY(view);
    view->start();
    QTableWidget *table = view->ui()->channelTable;
    QTRY_VERIFY_WITH_TIMEOUT(!table->item(2, 1)->text().isEmpty(), kWaitMs);
    view->stop();
    QCOMPARE(table->item(2, column)->text(), text);
    const bool grey = table->item(2, 2)->background().style() != Qt::NoBrush;
    QCOMPARE(grey, greyed);
    QVERIFY(table->item(0, 2)->background().style() == Qt::NoBrush);
}

void TestLiveView::silentModuleGivesNoReplyRows()
{
    LiveView *view = startLoggedPoll();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 3, kWaitMs);
    const int answeredBefore = int(m_answers.size());
    m_module->setMuted(true);
    const auto silentRows = [this] {
        return int(rows().filter(QRegularExpression(QStringLiteral(",no-reply$"))).size());
    };
    QTRY_VERIFY_WITH_TIMEOUT(silentRows() >= 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(view->ui()->channelTable->item(0, 8)->text(),
                              QStringLiteral("无应答"), kWaitMs);
    // The silent station is named; the period is not blamed for its silence.
    QTRY_COMPARE_WITH_TIMEOUT(view->ui()->periodNote->text(), QStringLiteral("站 1 无应答"),
                              kWaitMs);
    QVERIFY(!view->ui()->periodNote->isHidden());
    const int answeredInAll = int(m_answers.size()); // the one on its way when it fell silent
    m_module->setMuted(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_answers.size() >= answeredInAll + 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(view->ui()->periodNote->isHidden(), kWaitMs);
    view->stop();
    view->stopLog();

    const QStringList data = rows();
    // Every answer before the silence has its row, and the silence rows follow.
    int i = 0;
    for (; i < data.size() && !data[i].endsWith(QLatin1String(",no-reply")); ++i) {
        QVERIFY(i < m_answers.size());
        const QStringList cells = data[i].split(QLatin1Char(','));
        QCOMPARE(cells[kFirstTemperature], tempText(*m_answers[i].tenths[0]));
        QCOMPARE(cells.last(), QStringLiteral("open:CH8")); // the fixed readings open CH8
    }
    QVERIFY2(i >= answeredBefore && i == answeredInAll,
             qPrintable(QStringLiteral("%1 rows before the silence, %2 then %3 answers")
                            .arg(i)
                            .arg(answeredBefore)
                            .arg(answeredInAll)));
    int silent = 0;
    for (; i < data.size() && data[i].endsWith(QLatin1String(",no-reply")); ++i, ++silent)
        QCOMPARE(data[i].section(QLatin1Char(','), kFirstTemperature, kFirstResistance - 1),
                 QStringLiteral(",,,,,,,"));
    QVERIFY(silent >= 2);
    // Answers again: rows with values again, each the module's.
    QVERIFY(i < data.size());
    for (int k = answeredInAll; i < data.size(); ++i, ++k)
        QCOMPARE(data[i].split(QLatin1Char(','))[kFirstTemperature],
                 tempText(*m_answers[k].tenths[0]));
}

void TestLiveView::singleReadFallback()
{
    sim::ModuleSimulator::Options options;
    options.singleReads = true;
    options.seed = 3;
    LiveView *view = startLoggedPoll(options);
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 3, kWaitMs);
    QVERIFY2(view->ui()->statusLine->text().contains(QStringLiteral("逐个读取")),
             qPrintable(view->ui()->statusLine->text()));
    view->stop();
    view->stopLog();
    const QStringList data = rows();
    VERIFY_ONE_ROW_PER_ANSWER(int(data.size()), int(m_answers.size()));
    for (int i = 0; i < data.size(); ++i) {
        const QStringList cells = data[i].split(QLatin1Char(','));
        for (int ch = 0; ch < 8; ++ch)
            QCOMPARE(cells[kFirstTemperature + ch],
                     tempText(*m_answers[i].tenths[static_cast<std::size_t>(ch)]));
        QCOMPARE(cells.last(), QStringLiteral("ok"));
    }
    // One block read refused, then one register per request.
    int blocks = 0, singles = 0;
    for (const QByteArray &f : m_module->receivedFrames()) {
        if (f.at(1) != 0x03)
            continue;
        (f.at(5) == 1 ? singles : blocks) += 1;
    }
    QCOMPARE(blocks, 1);
    QVERIFY(singles >= 8 * 3 + 16);
    QCOMPARE(view->ui()->channelTable->item(1, 0)->text(), QStringLiteral("PT1000"));

    // Every 开始 tries a block again, and falls back again when it is refused.
    const qsizetype answered = m_answers.size();
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_answers.size() >= answered + 2, kWaitMs);
    view->stop();
    blocks = 0;
    for (const QByteArray &f : m_module->receivedFrames())
        blocks += f.at(1) == 0x03 && f.at(5) != 1;
    QCOMPARE(blocks, 2);
    QCOMPARE(view->ui()->channelTable->item(1, 0)->text(), QStringLiteral("PT1000"));
}

void TestLiveView::buttonDuringPollingGetsItsOwnValue()
{
    openOn({});
    m_module->setReg(reg::kKBase, 1234);
    m_module->setReg(reg::kModuleTemperature, 287);
    LiveView *view = openView();
    view->ui()->periodList->setCurrentIndex(0);
    view->ui()->resistanceBox->setChecked(true);
    QVERIFY(view->startLog(m_log));
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 2, kWaitMs);

    auto *ui = m_window->ui();
    ui->CHx->setCurrentIndex(0);
    for (int round = 0; round < 3; ++round) {
        ui->Array_Rp->setText(QStringLiteral("x"));
        ui->NtcTemp->setText(QStringLiteral("x"));
        const int before = int(rows().size());
        QTest::mouseClick(ui->Command9, Qt::LeftButton); // K of CH1
        QTRY_COMPARE_WITH_TIMEOUT(ui->Array_Rp->text(), QStringLiteral("1234"), kWaitMs);
        QTest::mouseClick(ui->Command25, Qt::LeftButton); // module temperature
        QTRY_COMPARE_WITH_TIMEOUT(ui->NtcTemp->text(), QStringLiteral("28.7"), kWaitMs);
        // Polling went on meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() > before, kWaitMs);
    }
    view->stop();
    view->stopLog();
    // No poll took a button's reply for its own, nor the other way round.
    const QStringList data = rows();
    VERIFY_ONE_ROW_PER_ANSWER(int(data.size()), int(m_answers.size()));
    for (int i = 0; i < data.size(); ++i)
        QCOMPARE(data[i].split(QLatin1Char(','))[kFirstTemperature],
                 tempText(*m_answers[i].tenths[0]));
    QVERIFY(m_messages->texts().isEmpty());
}

void TestLiveView::unpluggedAdapterStopsWithOneMessage()
{
    LiveView *view = startLoggedPoll();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 3, kWaitMs);
    m_module->stop(); // the adapter goes
    QTRY_VERIFY_WITH_TIMEOUT(!view->polling(), kWaitMs);
    QVERIFY(!view->logging());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->oComm()->PortOpen(), kWaitMs);
    QTest::qWait(1500); // anything that would come later
    QCOMPARE(m_messages->messages().size(), 1);
    QVERIFY(view->ui()->statusLine->text().contains(QStringLiteral("串口已断开")));
    QCOMPARE(view->ui()->startButton->isEnabled(), true);
    // The file is whole: a header and complete rows, each the module's.
    const QStringList data = rows();
    QVERIFY(!data.contains(QStringLiteral("unfinished row")));
    VERIFY_ONE_ROW_PER_ANSWER(int(data.size()), int(m_answers.size()));
    for (int i = 0; i < data.size(); ++i)
        QCOMPARE(data[i].split(QLatin1Char(','))[kFirstTemperature],
                 tempText(*m_answers[i].tenths[0]));
}

// The server of a network line restarts during a poll: the window stays open and polling goes
// on, the rows between say line-lost, the buttons and the status lines say the line is being
// connected again, no box comes, and the return is told once. Stopping the poll while the line
// is still down is the unplug of before: the port closes and the user is told once.
void TestLiveView::networkLineComesBack_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::newRow("modbus-tcp://") << true;
    QTest::newRow("tcp://") << false;
}

void TestLiveView::networkLineComesBack()
{
    QFETCH(bool, gateway);
    sim::ModuleSimulator::Options options;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        options.tcpPort = probe.serverPort();
    }
    options.modbusTcp = gateway;
    LiveView *view = startLoggedPoll(options);
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 3, kWaitMs);
    const auto lost = [this] {
        return int(rows().filter(QRegularExpression(QStringLiteral(",line-lost$"))).size());
    };
    m_module->stop(); // the server goes
    QTRY_VERIFY_WITH_TIMEOUT(lost() >= 2, kWaitMs);
    QVERIFY(view->polling());
    QVERIFY(view->logging());
    QVERIFY(m_window->oComm()->PortOpen());
    QVERIFY(m_window->ui()->cmdClosePort->isEnabled()); // the panel shows it open
    QVERIFY(!m_window->ui()->cmdOpenPort->isEnabled());
    QVERIFY2(view->ui()->statusLine->text().contains(QStringLiteral("正在重新连接")),
             qPrintable(view->ui()->statusLine->text()));
    QCOMPARE(view->ui()->channelTable->item(0, 8)->text(), QStringLiteral("正在重新连接"));
    QVERIFY(m_messages->messages().isEmpty());
    // A button is not sent into the gap; it says why.
    m_window->ui()->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(m_window->ui()->Command7, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->texts(), QStringList{QStringLiteral("线路正在重新连接")},
                              kWaitMs);
    m_messages->clear();

    m_module = startModule(*m_dir, QStringLiteral("COM1"), options); // the server is back
    const int before = int(rows().size());
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= before + 4 &&
                                 !rows().last().endsWith(QStringLiteral(",line-lost")),
                             kWaitMs * 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        !view->ui()->statusLine->text().contains(QStringLiteral("正在重新连接")), kWaitMs);
    QCOMPARE(monitorLines(*m_window).count(QStringLiteral("网络线路已重新连接")), 1);
    QVERIFY(m_messages->messages().isEmpty());
    const QStringList data = rows();
    const qsizetype firstLost = data.indexOf(QRegularExpression(QStringLiteral(".*,line-lost$")));
    const qsizetype lastLost =
        data.lastIndexOf(QRegularExpression(QStringLiteral(".*,line-lost$")));
    QVERIFY(firstLost >= 3);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const QStringList cells = data[i].split(QLatin1Char(','));
        if (i >= firstLost && i <= lastLost) {
            QCOMPARE(cells.last(), QStringLiteral("line-lost"));
            QCOMPARE(data[i].section(QLatin1Char(','), kFirstTemperature, kFirstTemperature + 7),
                     QStringLiteral(",,,,,,,"));
        } else {
            QCOMPARE(cells.last(), QStringLiteral("open:CH8")); // every value of the module's
            QVERIFY2(!cells[kFirstTemperature].isEmpty(), qPrintable(data[i]));
        }
    }

    // Down again, and the poll stops before it is back: the lost-port message, once.
    m_module->stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        view->ui()->statusLine->text().contains(QStringLiteral("正在重新连接")), kWaitMs);
    view->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->oComm()->PortOpen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->messages().size(), 1, kWaitMs);
    QVERIFY(m_messages->messages().first().text.contains(QStringLiteral("已断开")));
    QTest::qWait(1500); // nothing more comes
    QCOMPARE(m_messages->messages().size(), 1);
}

// The module's line goes at moments of a 0.5 s cycle counted from a request's arrival. Just
// before the next request, the read that clears the line for it used to drop the loss: the
// port stayed open and every later request went into nothing.
void TestLiveView::lossAtAnyMomentClosesThePanel_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("afterMs");
    QTest::newRow("as the request arrives") << 2 << 0;
    QTest::newRow("mid-period") << 2 << 250;
    QTest::newRow("45 ms before the next request") << 3 << 455;
    QTest::newRow("25 ms before the next request") << 2 << 475;
    QTest::newRow("10 ms before the next request") << 3 << 490;
    QTest::newRow("2 ms before the next request") << 2 << 498;
}

void TestLiveView::lossAtAnyMomentClosesThePanel()
{
    QFETCH(int, request);
    QFETCH(int, afterMs);
    LiveView *view = startLoggedPoll();
    QVERIFY(view);
    int requests = 0;
    connect(m_module.get(), &sim::ModuleSimulator::frameReceived, this, [&] {
        if (++requests == request)
            QTimer::singleShot(afterMs, Qt::PreciseTimer, m_module.get(),
                               &sim::ModuleSimulator::stop);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->oComm()->PortOpen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->messages().size(), 1, kWaitMs);
    QVERIFY(!view->polling());
    QVERIFY(m_window->ui()->cmdOpenPort->isEnabled());
    QVERIFY(!m_window->ui()->cmdClosePort->isEnabled());
    QVERIFY(view->ui()->statusLine->text().contains(QStringLiteral("串口已断开")));
    const int sent = requests;
    QTest::qWait(1500); // anything that would come later
    QCOMPARE(m_messages->messages().size(), 1);
    QCOMPARE(requests, sent);
}

void TestLiveView::periodTooShortIsShown()
{
    openOn({});
    LiveView *view = openView();
    view->ui()->periodList->setCurrentIndex(0); // 0.5 s
    // Two reads a cycle, each answered well within its reply timeout: the period is too short,
    // the module is not silent.
    view->ui()->resistanceBox->setChecked(true);
    m_module->setExtraReplyDelay(300ms);
    QVERIFY(view->startLog(m_log));
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(!view->ui()->periodNote->isHidden(), kWaitMs);
    QVERIFY2(view->ui()->periodNote->text().contains(QStringLiteral("太短")),
             qPrintable(view->ui()->periodNote->text()));
    // The next cycle starts as the last ends: no cycle waits for a period of its own.
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 4, kWaitMs);
    m_module->setExtraReplyDelay(0ms);
    QTRY_VERIFY_WITH_TIMEOUT(view->ui()->periodNote->isHidden(), kWaitMs);
    view->stop();
    view->stopLog();
    const QStringList data = rows();
    VERIFY_ONE_ROW_PER_ANSWER(int(data.size()), int(m_answers.size()));
}

// A device, or an existing file that is no log of these columns (a profile): refused, and the
// file is not truncated.
void TestLiveView::logThatCannotBeWrittenNamesTheFile_data()
{
    QTest::addColumn<bool>("device");
    QTest::newRow("a profile") << false;
    QTest::newRow("a character device") << true;
}

void TestLiveView::logThatCannotBeWrittenNamesTheFile()
{
    QFETCH(bool, device);
    openOn({});
    LiveView *view = openView();
    const QByteArray profile = "{\n    \"format\": \"tqm5516-profile\",\n    \"version\": 1\n}\n";
    if (device) {
        QVERIFY(testfiles::makeCharDevice(m_log, 1, 7));
    } else {
        QFile file(m_log);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(profile) == profile.size());
    }
    QVERIFY(!view->startLog(m_log));
    QVERIFY(!view->logging());
    QCOMPARE(m_messages->messages().size(), 1);
    QVERIFY(
        m_messages->texts().first().startsWith(QStringLiteral("无法打开记录文件 %1：").arg(m_log)));
    if (device) {
        QVERIFY(testfiles::isCharDevice(m_log));
    } else {
        QFile file(m_log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), profile);
    }
    QCOMPARE(view->ui()->logButton->text(), QStringLiteral("记录到文件…"));
    // Polling still works, without a log.
    view->ui()->periodList->setCurrentIndex(0);
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_answers.size() >= 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(view->ui()->channelTable->item(0, 8)->text(), QStringLiteral("正常"),
                              kWaitMs);
}

// The log deleted while it is written: told at the next row, not written into the void.
void TestLiveView::logDeletedMidRunIsTold()
{
    LiveView *view = startLoggedPoll();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 2, kWaitMs);
    QVERIFY(QFile::remove(m_log));
    QTRY_VERIFY_WITH_TIMEOUT(!view->logging(), kWaitMs);
    QCOMPARE(m_messages->texts(),
             QStringList{QStringLiteral("记录文件 %1 已被删除或替换，记录已停止").arg(m_log)});
    QVERIFY(view->polling());
    QVERIFY(!QFile::exists(m_log));
}

void TestLiveView::writeErrorMidRunStopsTheLogOnly()
{
    LiveView *view = startLoggedPoll();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 2, kWaitMs);
    // The disk fills: a file may grow by a little more than a row, then writes fail (EFBIG).
    const qint64 size = QFileInfo(m_log).size();
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = static_cast<rlim_t>(size + 150);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!view->logging(), kWaitMs);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(m_messages->messages().size(), 1);
    QVERIFY2(m_messages->texts().first().contains(m_log), qPrintable(m_messages->texts().first()));
    QCOMPARE(view->ui()->logButton->text(), QStringLiteral("记录到文件…"));
    // Polling goes on without the log; the file keeps its whole rows.
    QVERIFY(view->polling());
    const int answered = int(m_answers.size());
    QTRY_VERIFY_WITH_TIMEOUT(m_answers.size() >= answered + 2, kWaitMs);
    // The row that did not fit is taken back whole: the file ends with a whole row.
    const QStringList data = rows();
    QVERIFY(data.size() >= 2);
    QVERIFY(!data.contains(QStringLiteral("unfinished row")));
    for (int i = 0; i < data.size(); ++i) {
        const QStringList cells = data[i].split(QLatin1Char(','));
        QCOMPARE(cells.size(), 11);
        QCOMPARE(cells[kFirstTemperature], tempText(*m_answers[i].tenths[0]));
        QCOMPARE(cells.last(), QStringLiteral("open:CH8"));
    }
}

// Another station's values would be drawn into the same lines: 开始 on another station asks,
// and clears the plot only when told to; a later run of the same station is marked where it
// starts.
void TestLiveView::plotKeepsOneStationAndMarksRuns()
{
    openOn({});
    LiveView *view = openView();
    QVERIFY(view);
    QChart *chart = view->findChild<live::TrendPlot *>()->chart();
    const auto points = [chart] {
        qsizetype n = 0;
        for (QAbstractSeries *s : chart->series())
            if (auto *line = qobject_cast<QLineSeries *>(s); line && line->isVisible())
                n += line->count();
        return n;
    };
    const auto marks = [chart] {
        QStringList texts;
        for (QGraphicsItem *item : chart->childItems())
            if (auto *label = dynamic_cast<QGraphicsSimpleTextItem *>(item);
                label && label->isVisible())
                texts << label->text();
        return texts;
    };
    view->ui()->periodList->setCurrentIndex(0);
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(points() >= 16, kWaitMs);
    view->stop();
    QVERIFY(marks().isEmpty());

    // The same station again: no question, a mark at the run's start.
    const QDateTime second = QDateTime::currentDateTime();
    view->start();
    QVERIFY(view->polling());
    QVERIFY(m_messages->questions().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(marks().size(), 1, kWaitMs);
    const QTime shown =
        QTime::fromString(marks().constFirst().section(u' ', 1), QStringLiteral("HH:mm:ss"));
    QVERIFY2(shown.isValid() && std::abs(shown.secsTo(second.time())) <= 2,
             qPrintable(marks().constFirst()));
    QVERIFY(marks().constFirst().startsWith(QStringLiteral("开始 ")));
    view->stop();
    const qsizetype before = points();

    // Another station, and the user says no: nothing starts, the plot stays.
    view->ui()->stationBox->setValue(2);
    m_messages->setAnswer(false);
    view->start();
    QVERIFY(!view->polling());
    QCOMPARE(m_messages->questions().size(), 1);
    const QString question = m_messages->questions().constFirst().text;
    QVERIFY2(question.contains(QStringLiteral("站 1")) && question.contains(QStringLiteral("站 2")),
             qPrintable(question));
    QCOMPARE(points(), before);
    QCOMPARE(marks().size(), 1);

    // Yes: the plot is cleared, marks included, and station 2 is polled.
    m_messages->setAnswer(true);
    view->start();
    QVERIFY(view->polling());
    QCOMPARE(m_messages->questions().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(points(), qsizetype(0), kWaitMs);
    QVERIFY(marks().isEmpty());
    view->stop();
}

TQM_WINDOW_TEST_MAIN(TestLiveView)
#include "test_liveview.moc"
