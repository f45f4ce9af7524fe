// The window's line beyond the form: the buttons through the line scheduler beside another
// sender, the no-reply line, the status line and the saved traffic log, against a simulated
// module on a pseudo-terminal.
#include "base/savefile.h"
#include "session/blockread.h"
#include "device/registers.h"
#include "modbus/codec.h"
#include "line/linescheduler.h"
#include "line/pipeline.h"
#include "serial/ccomm.h"
#include "tests/support/filefixtures.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace testsupport;
using namespace std::chrono_literals;

namespace
{
// A limit for the waits, not a delay: they return once their condition is true.
constexpr int kWaitMs = 20000;

// Gives the file's non-empty lines. A file that cannot be opened gives an empty list, so callers
// check the size before they use an index. Skipping empty parts drops the piece after the last
// line feed, which keeps line counts exact.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

// The test functions share the four members below but not their contents: init() makes a new
// folder and recorder, each test calls openWindow() with the options it needs, and cleanup() takes
// everything down. Traffic is then compared from three sides: the window's monitor, the saved log,
// and the frames the simulator received and sent.
class TestLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noReplyLineAfterTheTimeout();
    void frameAfterANoReplyIsStillTheButtons();
    void buttonWaitsForARunningPoll();
    void otherSendersOnTheMonitorOnlyWhenAsked();
    void statusLineCounts();
    void statusLineWholeAsCountsGrow();
    void savedLogMatchesTheModulesLog();
    void saveFailureIsTold();
    // QtTest pairs this with the test of the same name without "_data" and runs init() and
    // cleanup() around each row, so rows do not see each other's files or messages.
    void saveRefusalsKeepTheTarget_data();
    void saveRefusalsKeepTheTarget();
    void fallbackToSingleReadsIsToldOnce();
    void loneCopyOfAWriteIsUnconfirmed_data();
    void loneCopyOfAWriteIsUnconfirmed();
    void stationZeroWriteAsksAfterACollision_data();
    void stationZeroWriteAsksAfterACollision();

private:
    void openWindow(sim::ModuleSimulator::Options options = {});

    // The order matters: members are destroyed from the last to the first, which is the order
    // cleanup() uses as well.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
};

void TestLine::init()
{
    // The store is emptied before openWindow() builds the window, so a window never starts with
    // what an earlier test left behind.
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
}

void TestLine::cleanup()
{
    // The window goes first. If the module went before it, the open port would lose its line and
    // the window would report an unplug during the teardown. The folder goes last because the
    // link, and in one test the module's log, lie in it.
    m_window.reset();
    m_module.reset();
    m_messages.reset();
    m_dir.reset();
}

void TestLine::openWindow(sim::ModuleSimulator::Options options)
{
    m_module = startModule(*m_dir, QStringLiteral("com1"), options);
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
    // Tests count messages from here, so whatever was shown while the window was being built does
    // not enter their counts.
    m_messages->clear();
}

void TestLine::noReplyLineAfterTheTimeout()
{
    openWindow();
    m_module->setMuted(true);
    auto *ui = m_window->ui();
    const int before = monitorLines(*m_window).size();
    // The lengths are those of a one-register read. The request is station, function, two bytes of
    // register, two of count and two of CRC, which makes 8. The reply is station, function, byte
    // count, two data bytes and two of CRC, which makes 7.
    const auto timeout = m_window->scheduler()->replyTimeout(8, 7);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(ui->Command58, Qt::LeftButton); // read the ID
    // The click is handled before mouseClick() returns, so the heading and the frame in hex are
    // already there, with no event loop in between. The third line, waited for next, is the one
    // about the missing reply.
    QCOMPARE(monitorLines(*m_window).mid(before).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).size() == before + 3, kWaitMs);
    // The clock was started before the click, so it cannot show less than the real wait. A value
    // below the timeout means that the window gave up too soon.
    QVERIFY2(clock.elapsed() >= timeout.count(), qPrintable(QString::number(clock.elapsed())));
    const QString line = monitorLines(*m_window).last();
    static const QRegularExpression noReply(QStringLiteral("^无应答 \\(等待 (\\d+) ms\\)$"));
    const QRegularExpressionMatch m = noReply.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    const int waited = m.captured(1).toInt();
    QVERIFY(waited >= timeout.count());
    // The two seconds of slack allow for a slow machine. The lower bound above has none, because a
    // timer may be late but must not be early.
    QVERIFY(waited < timeout.count() + 2000);
    // The read-in-progress mark stays; nothing else is said.
    QCOMPARE(ui->random_ID->text(), QStringLiteral(" "));
    QVERIFY(m_messages->messages().isEmpty());
}

void TestLine::frameAfterANoReplyIsStillTheButtons()
{
    openWindow();
    m_module->setMuted(true);
    m_module->setReg(reg::kId, 0x1234);
    // Shortens the wait for a reply that will not come. The test needs the timeout to pass, not
    // its normal length.
    m_window->scheduler()->setReplyMargin(50ms);
    QTest::mouseClick(m_window->ui()->Command58, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).last().startsWith(QStringLiteral("无应答")),
                             kWaitMs);
    // The form's rule: a frame that comes is decoded as the outstanding kind.
    m_module->injectRaw(codec::buildFrame(QStringLiteral("01 03 02 12 34")).value());
    // The muted module did not send this; the injected frame did. Its data bytes 12 34 are 0x1234,
    // and 4096 + 512 + 48 + 4 = 4660, which the form shows in decimal.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->ui()->random_ID->text(), QStringLiteral("4660"), kWaitMs);
    QCOMPARE(monitorLines(*m_window).filter(QStringLiteral("接收: ")).size(), 1);
}

void TestLine::buttonWaitsForARunningPoll()
{
    openWindow();
    auto *ui = m_window->ui();
    m_module->setReg(reg::kId, 4242);
    // Keeps the poll on the line long enough for the click to fall inside it. Without the delay
    // the poll could be over first, and nothing would have to wait.
    m_module->setExtraReplyDelay(200ms);
    const int before = monitorLines(*m_window).size();
    device::BlockReader live(m_window->scheduler(), modbus::Sender::Live);
    std::optional<device::ChannelValues> values;
    live.readChannels(1, device::ChannelRegister::Temperature,
                      [&](const device::ChannelValues &v, const device::BlockOutcome &o) {
                          QVERIFY(o.ok);
                          values = v;
                      });
    QVERIFY(m_window->scheduler()->busy());
    QTest::mouseClick(ui->Command58, Qt::LeftButton);
    // Not on the line yet, so not on the monitor either.
    QCOMPARE(monitorLines(*m_window).size(), before);
    // queued() counts what is waiting and leaves out the poll that is running, so the button's
    // request alone makes 1.
    QCOMPARE(m_window->scheduler()->queued(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(ui->random_ID->text(), QStringLiteral("4242"), kWaitMs);
    // The poll's values must be here by now, since the button's reply can come only after the poll
    // has finished.
    QVERIFY(values.has_value());
    // The simulator's list gives the true order on the line: first the poll of eight temperature
    // registers, then the button's read of one. Index 1 is therefore the button's frame in the
    // monitor check below.
    QCOMPARE(m_module->receivedFrames(),
             (QList<QByteArray>{device::readRequest(1, reg::kTemperatureBase, 8),
                                device::readRequest(1, reg::kId, 1)}));
    // The monitor shows the button's traffic only, as the form always did.
    QCOMPARE(monitorLines(*m_window).mid(before),
             (QStringList{
                 QStringLiteral("发送: "), codec::GetHEXString(m_module->receivedFrames().at(1)),
                 QStringLiteral("接收: "), codec::GetHEXString(m_module->sentFrames().at(1))}));
}

void TestLine::otherSendersOnTheMonitorOnlyWhenAsked()
{
    openWindow();
    device::BlockReader live(m_window->scheduler(), modbus::Sender::Live);
    int done = 0;
    const auto readOnce = [&] {
        live.readChannels(
            1, device::ChannelRegister::Temperature,
            [&](const device::ChannelValues &, const device::BlockOutcome &) { ++done; });
    };
    // Taken once for the whole test. The first read must add nothing, so the same mark still fits
    // when the second read is compared.
    const int before = monitorLines(*m_window).size();
    readOnce();
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, kWaitMs);
    QCOMPARE(monitorLines(*m_window).size(), before);

    m_window->monitorAllAction()->trigger();
    QVERIFY(m_window->monitorAllAction()->isChecked());
    readOnce();
    QTRY_COMPARE_WITH_TIMEOUT(done, 2, kWaitMs);
    // Index 1 is the second read. The first one, made while the option was off, is index 0 and is
    // not added to the monitor afterwards.
    QCOMPARE(monitorLines(*m_window).mid(before),
             (QStringList{QStringLiteral("发送 (live): "),
                          codec::GetHEXString(m_module->receivedFrames().at(1)),
                          QStringLiteral("接收 (live): "),
                          codec::GetHEXString(m_module->sentFrames().at(1))}));

    // A silent module: the sender's no-reply line too.
    m_module->setMuted(true);
    m_window->scheduler()->setReplyMargin(50ms);
    readOnce();
    QTRY_COMPARE_WITH_TIMEOUT(done, 3, kWaitMs);
    QVERIFY2(monitorLines(*m_window).last().startsWith(QStringLiteral("无应答 (等待 ")) &&
                 monitorLines(*m_window).last().endsWith(QStringLiteral("(live)")),
             qPrintable(monitorLines(*m_window).last()));
}

void TestLine::statusLineCounts()
{
    openWindow();
    QLabel *status = m_window->statusLine();
    // Compares the beginning only, because the text may go on with the time of the last reply.
    QVERIFY(status->text().startsWith(QStringLiteral("请求 0  应答 0  无应答 0  CRC错 0  异常 0")));
    QTest::mouseClick(m_window->ui()->Command58, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("请求 1  应答 1  无应答 0")),
                             kWaitMs);
    QVERIFY2(status->text().contains(QRegularExpression(QStringLiteral("上次应答 \\d+ ms$"))),
             qPrintable(status->text()));
    m_module->setCorruptReplyCrc(true);
    QTest::mouseClick(m_window->ui()->Command58, Qt::LeftButton);
    // A reply with a bad CRC counts neither as a reply nor as a missing one. The outcomes
    // therefore add up to the requests: 2 = 1 + 1 here, and 3 = 1 + 1 + 1 after the muted read.
    QTRY_VERIFY_WITH_TIMEOUT(
        status->text().startsWith(QStringLiteral("请求 2  应答 1  无应答 0  CRC错 1  异常 0")),
        kWaitMs);
    m_module->setCorruptReplyCrc(false);
    m_module->setMuted(true);
    m_window->scheduler()->setReplyMargin(50ms);
    QTest::mouseClick(m_window->ui()->Command58, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        status->text().startsWith(QStringLiteral("请求 3  应答 1  无应答 1  CRC错 1  异常 0")),
        kWaitMs);
    // Counted since the port was opened.
    QTest::mouseClick(m_window->ui()->cmdClosePort, Qt::LeftButton);
    QTest::mouseClick(m_window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(status->text().startsWith(QStringLiteral("请求 0  应答 0  无应答 0  CRC错 0  异常 0")));
}

void TestLine::statusLineWholeAsCountsGrow()
{
    openWindow();
    // The menu bar gets its real layout when the window is shown, so widths taken before that
    // would mean nothing.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QLabel *status = m_window->statusLine();
    const int startWidth = status->width();
    // Three-digit counts and a reply time: a longer text than the window started with.
    constexpr int kReads = 120;
    int done = 0;
    for (int i = 0; i < kReads; ++i) {
        modbus::Transaction t;
        t.request = device::readRequest(1, reg::kId, 1);
        t.expectedReplyLength = 7;
        t.sender = modbus::Sender::Live;
        t.done = [&done](const modbus::Result &) { ++done; };
        // The loop queues all 120 requests before the event loop runs again, and the scheduler
        // works through them one at a time. The callbacks refer to `done`, so the test has to stay
        // in this function until they have run.
        m_window->scheduler()->submit(std::move(t));
    }
    QTRY_COMPARE_WITH_TIMEOUT(done, kReads, kWaitMs);
    // A wait of its own, because the last callback may run before the label has been updated.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("请求 120  应答 120")),
                             kWaitMs);
    // Proves that the text really outgrew the starting width. Without it the next check could pass
    // with a label that never had to grow.
    QVERIFY(status->sizeHint().width() > startWidth);
    // The whole text is shown, inside the menu bar, beside the menus.
    QTRY_VERIFY2_WITH_TIMEOUT(
        status->width() >= status->sizeHint().width(),
        qPrintable(QStringLiteral("%1 < %2").arg(status->width()).arg(status->sizeHint().width())),
        kWaitMs);
    QVERIFY(status->geometry().right() < m_window->menuBar()->width());
    const QList<QAction *> menus = m_window->menuBar()->actions();
    QVERIFY(status->geometry().left() >= m_window->menuBar()->actionGeometry(menus.last()).right());
}

void TestLine::savedLogMatchesTheModulesLog()
{
    sim::ModuleSimulator::Options options;
    options.logPath = m_dir->filePath(QStringLiteral("module.log"));
    openWindow(options);
    auto *ui = m_window->ui();
    // The register holds tenths of a degree, so 235 has to appear as 23.5 in the log.
    m_module->setReg(reg::kTemperatureBase, 235);
    ui->CHx->setCurrentIndex(0);
    // `replies` is the total since the module started, not the number for this press, hence 1, 2,
    // 3 below. The idle check is needed too: the module has sent its reply before the window has
    // received and logged it.
    const auto press = [&](QPushButton *button, int replies) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_window->scheduler()->busy() && m_module->sentFrames().size() == replies, kWaitMs);
    };
    press(ui->Command8, 1); // CH1 temperature
    ui->Array_Rp->setText(QStringLiteral("1234"));
    press(ui->Command10, 2); // write CH1 K
    press(ui->Command20, 3); // station address
    device::BlockReader live(m_window->scheduler(), modbus::Sender::Live);
    bool read = false;
    live.readChannels(
        1, device::ChannelRegister::Temperature,
        [&](const device::ChannelValues &, const device::BlockOutcome &) { read = true; });
    QTRY_VERIFY_WITH_TIMEOUT(read, kWaitMs);
    m_window->scheduler()->setReplyMargin(50ms);
    m_module->setMuted(true);
    QTest::mouseClick(ui->Command58, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).last().startsWith(QStringLiteral("无应答")),
                             kWaitMs);

    const QString path = m_dir->filePath(QStringLiteral("saved.txt"));
    QVERIFY(m_window->saveTrafficLog(path));
    QVERIFY(m_messages->messages().isEmpty());
    const QStringList saved = fileLines(path);
    const QStringList module = fileLines(options.logPath);
    // Three button presses and the live read give a request and a reply each, which is 8 lines.
    // The unanswered read adds its request and the no-reply line, which makes 10. The indexes used
    // below depend on this order.
    QVERIFY2(saved.size() == 10, qPrintable(saved.join(QLatin1Char('\n'))));

    // Line for line the other side of the module's log: what it received we sent.
    static const QRegularExpression frameLine(QStringLiteral(
        R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})  (TX|RX)  ((?:[0-9A-F]{2} )*[0-9A-F]{2})(?: \(\+(\d+) ms\))?(?:  (.*))?$)"));
    QStringList mirrored;
    for (const QString &line : saved) {
        // The no-reply line carries no frame, so the module's log has nothing to match it. That
        // leaves 9 lines to compare: 5 requests and 4 replies.
        if (line.contains(QStringLiteral("  --  ")))
            continue;
        const QRegularExpressionMatch m = frameLine.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // The directions are swapped, since a frame the window logs as TX is one the module logs
        // as RX. Only the direction and the bytes are compared; the stamp and the explanation are
        // left out.
        mirrored << (m.captured(2) == QLatin1String("TX") ? QStringLiteral("RX ")
                                                          : QStringLiteral("TX ")) +
                        m.captured(3);
        // Group 4 is the time from request to reply. It is optional in the pattern because sent
        // lines lack it, so its presence on received lines is checked here.
        if (m.captured(2) == QLatin1String("RX"))
            QVERIFY2(!m.captured(4).isEmpty(), qPrintable(line));
    }
    QCOMPARE(mirrored, module);

    // What each line means, in the module's terms.
    QVERIFY2(saved.at(0).endsWith(QStringLiteral("  读 CH1 实时温度")), qPrintable(saved.at(0)));
    QVERIFY2(saved.at(1).endsWith(QStringLiteral("  CH1 实时温度 = 23.5 ℃")),
             qPrintable(saved.at(1)));
    QVERIFY2(saved.at(2).endsWith(QStringLiteral("  写 CH1 K 值 = 1234")), qPrintable(saved.at(2)));
    QVERIFY2(saved.at(3).endsWith(QStringLiteral("  已写 CH1 K 值")), qPrintable(saved.at(3)));
    QVERIFY2(saved.at(5).endsWith(QStringLiteral("  站地址 = 1")), qPrintable(saved.at(5)));
    // A sender other than the form is named at the end of the line; the button lines above end
    // without a tag.
    QVERIFY2(saved.at(6).endsWith(QStringLiteral("  读 CH1-CH8 实时温度  [live]")),
             qPrintable(saved.at(6)));
    QVERIFY2(saved.at(7).contains(QStringLiteral("  CH1-CH8 实时温度 = 23.5, ")),
             qPrintable(saved.at(7)));
    QVERIFY2(saved.at(8).endsWith(QStringLiteral("  读 模块 ID")), qPrintable(saved.at(8)));
    QVERIFY2(saved.at(9).contains(
                 QRegularExpression(QStringLiteral("  --  无应答 \\(等待 \\d+ ms\\)$"))),
             qPrintable(saved.at(9)));
    // Time stamps in order, to the millisecond.
    QStringList stamps;
    // The date, a space and the time to the millisecond take 10 + 1 + 12 = 23 characters. With
    // this fixed width, sorting as text is sorting by time, and equal stamps do no harm.
    for (const QString &line : saved)
        stamps << line.left(23);
    QStringList sorted = stamps;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(stamps, sorted);
}

void TestLine::saveFailureIsTold()
{
    openWindow();
    QTest::mouseClick(m_window->ui()->Command58, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_module->sentFrames().size() == 1 && !m_window->scheduler()->busy(),
                             kWaitMs);
    // The folder in this path does not exist, so the file cannot be created.
    const QString path = m_dir->filePath(QStringLiteral("no such folder/saved.txt"));
    QVERIFY(!m_window->saveTrafficLog(path));
    QCOMPARE(m_messages->messages().size(), 1);
    const ShownMessage message = m_messages->messages().first();
    QCOMPARE(message.icon, QMessageBox::Warning);
    QVERIFY2(message.text.contains(path) && message.text.contains(QStringLiteral("未能保存")),
             qPrintable(message.text));
    QVERIFY(!QFile::exists(path));

    // A file that exists is replaced whole.
    const QString existing = m_dir->filePath(QStringLiteral("old.txt"));
    QFile old(existing);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than the new\n");
    old.close();
    QVERIFY(m_window->saveTrafficLog(existing));
    const QStringList lines = fileLines(existing);
    // One request and one reply. A remainder of the old content would show up as a further line or
    // spoil one of these.
    QCOMPARE(lines.size(), 2);
    // Station 1, function 3, register 0x0021, one register. The CRC that follows is not part of
    // the comparison.
    QVERIFY(lines.first().contains(QStringLiteral("  TX  01 03 00 21 00 01")));
}

// 文件 → 保存通信记录 on a full disk, or to a path that names no regular file: told, and
// what was there stays.
void TestLine::saveRefusalsKeepTheTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The full disk is imitated by a limit on file size, so the expected reason is the system's
    // text for a file that is too large, not the one for a lack of space.
    QTest::newRow("full disk") << "full" << qt_error_string(EFBIG);
    QTest::newRow("fifo") << "fifo" << base::refusalReason(base::TargetKind::Fifo);
    QTest::newRow("character device")
        << "device" << base::refusalReason(base::TargetKind::CharDevice);
}

void TestLine::saveRefusalsKeepTheTarget()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    openWindow();
    QTest::mouseClick(m_window->ui()->Command58, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_module->sentFrames().size() == 1 && !m_window->scheduler()->busy(),
                             kWaitMs);
    const QString path = m_dir->filePath(QStringLiteral("traffic.txt"));
    const QByteArray old = "an older record\n";
    if (kind == "full") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    } else if (kind == "fifo") {
        QVERIFY(testfiles::makeFifo(path));
    } else {
        QVERIFY(testfiles::makeCharDevice(path, 1, 3));
    }
    // Starts as true so that the check below passes only if saveTrafficLog() itself returned
    // false.
    bool saved = true;
    {
        // Ten bytes are less than a single log line, so the write fails partway. The other kinds
        // get no limit. The inner block ends this object's life right after the save, before the
        // test goes on to its checks.
        const testfiles::FileSizeLimit full{kind == "full" ? rlim_t(10) : RLIM_INFINITY};
        saved = m_window->saveTrafficLog(path);
    }
    QVERIFY(!saved);
    QCOMPARE(m_messages->messages().size(), 1);
    QCOMPARE(m_messages->messages().first().text,
             QStringLiteral("通信记录未能保存到 %1:\r\n%2").arg(path, reason));
    if (kind == "full") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The old record must be intact even though writing had begun, so the save may not empty
        // the target before the new content is complete.
        QCOMPARE(file.readAll(), old);
    }
    if (kind == "device")
        QVERIFY(testfiles::isCharDevice(path));
    // No half-written file may remain beside the target. QDir::System is needed for the listing to
    // include a fifo or a device at all.
    QCOMPARE(QDir(m_dir->path()).entryList({"traffic*"}, QDir::AllEntries | QDir::System),
             QStringList{"traffic.txt"});
}

void TestLine::fallbackToSingleReadsIsToldOnce()
{
    sim::ModuleSimulator::Options options;
    options.singleReads = true;
    openWindow(options);
    device::BlockReader live(m_window->scheduler(), modbus::Sender::Live);
    device::BlockReader profile(m_window->scheduler(), modbus::Sender::Profile);
    int done = 0;
    // The three reads are queued together, from two readers on one scheduler. What the first
    // learns about station 1 has to reach the other reader too, or the notice would appear twice.
    for (device::BlockReader *reader : {&live, &profile, &live}) {
        reader->readChannels(1, device::ChannelRegister::Temperature,
                             [&](const device::ChannelValues &, const device::BlockOutcome &o) {
                                 QVERIFY(o.ok);
                                 // Comes after the check, so a failed read is not counted and the
                                 // wait below runs out as well.
                                 ++done;
                             });
    }
    QTRY_COMPARE_WITH_TIMEOUT(done, 3, kWaitMs);
    const QStringList told =
        monitorLines(*m_window).filter(QStringLiteral("不接受多个寄存器的读取"));
    QCOMPARE(told, QStringList{QStringLiteral("站 1 不接受多个寄存器的读取, 以后逐个读取")});
    QVERIFY(m_messages->messages().isEmpty());
}

void TestLine::loneCopyOfAWriteIsUnconfirmed_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<bool>("unconfirmed");
    // A module answers a single-register write by repeating the request, so its reply looks just
    // like an echo. With the module muted, the one copy that arrives is the adapter's. In the next
    // row it is the module's, but the window cannot tell the two apart.
    QTest::newRow("echoing adapter, no module") << true << true << false << true;
    QTest::newRow("plain module, the write first") << false << false << false << true;
    // A read's reply differs from its request, so reading first shows that the port does not echo,
    // and a lone copy then counts as the reply. In the last row two copies arrive, an echo and a
    // reply, which settles it as well.
    QTest::newRow("plain module, after a read") << false << false << true << false;
    QTest::newRow("echoing adapter and module") << true << false << false << false;
}

// The form's 设置 sends its one frame as it always did. Where the port's echo is not known, a
// lone copy of it may be the module's reply or only the adapter's echo: the monitor and the
// saved log say so and never that it was written.
void TestLine::loneCopyOfAWriteIsUnconfirmed()
{
    QFETCH(bool, echo);
    QFETCH(bool, muted);
    QFETCH(bool, readFirst);
    QFETCH(bool, unconfirmed);
    const QString unconfirmedText = QStringLiteral("未确认 (可能只是适配器回显)");
    sim::ModuleSimulator::Options options;
    options.echo = echo;
    openWindow(options);
    auto *ui = m_window->ui();
    ui->CHx->setCurrentIndex(0);
    if (readFirst) {
        QTest::mouseClick(ui->Command2, Qt::LeftButton); // read CH1 offset
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_window->scheduler()->busy() && m_module->sentFrames().size() == 1, kWaitMs);
    }
    // Muting comes after the optional read, which needs its answer. The mark on the next line is
    // also taken after it, so `shown` holds the write's lines only.
    m_module->setMuted(muted);
    const int before = monitorLines(*m_window).size();
    ui->just1->setText(QStringLiteral("5"));
    QTest::mouseClick(ui->Command3, Qt::LeftButton); // write CH1 offset
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).mid(before).contains(QStringLiteral("接收: ")),
                             kWaitMs);
    // The first received heading may belong to the echo. The line has to be idle before the lines
    // are collected, so that a second copy is included.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->scheduler()->busy(), kWaitMs);
    const QStringList shown = monitorLines(*m_window).mid(before);
    const qsizetype received = shown.indexOf(QStringLiteral("接收: "));
    // Guards the index used below: a heading must be there, with a frame after it.
    QVERIFY2(received >= 0 && received + 1 < shown.size(), qPrintable(shown.join(u'|')));
    const QString write = shown.at(shown.indexOf(QStringLiteral("发送: ")) + 1);
    QCOMPARE(shown.at(received + 1), write); // the copy, or the module's own reply
    QCOMPARE(shown.contains(unconfirmedText), unconfirmed);
    if (unconfirmed)
        QCOMPARE(shown.at(received + 2), unconfirmedText);
    // The port is known to echo only when the echo and the reply have both been seen. With the
    // module muted there is one copy, so the echo stays unproven even though the adapter does
    // echo.
    QCOMPARE(m_window->oComm()->echoing(), echo && !muted);

    const QString path = m_dir->filePath(QStringLiteral("saved.txt"));
    QVERIFY(m_window->saveTrafficLog(path));
    const QStringList saved = fileLines(path);
    QVERIFY2(!saved.isEmpty(), qPrintable(path));
    const QString last = saved.last();
    // The last saved line must be the received copy of the same frame. The check after it looks at
    // how that copy is explained: as unconfirmed, or as written.
    QVERIFY2(last.contains(QStringLiteral("  RX  ") + write), qPrintable(last));
    QVERIFY2(last.endsWith(QStringLiteral("  ") +
                           (unconfirmed ? unconfirmedText : QStringLiteral("已写 CH1 偏移量"))),
             qPrintable(last));
}

void TestLine::stationZeroWriteAsksAfterACollision_data()
{
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<bool>("answer");
    QTest::newRow("two modules, 否") << QList<int>{1, 2} << false;
    QTest::newRow("two modules, 是") << QList<int>{1, 2} << true;
    // With a single module no question is expected. The answer is still true, because it also
    // selects the branch below that expects the write to go out.
    QTest::newRow("one module") << QList<int>{1} << true;
}

void TestLine::stationZeroWriteAsksAfterACollision()
{
    QFETCH(QList<int>, stations);
    QFETCH(bool, answer);
    sim::ModuleSimulator::Options options;
    options.addresses = stations;
    openWindow(options);
    m_messages->setAnswer(answer);
    auto *ui = m_window->ui();
    ui->Slaveaddr->setText(QStringLiteral("0"));
    const auto questions = [this] {
        QStringList texts;
        for (const ShownMessage &m : m_messages->questions())
            texts << m.text;
        return texts;
    };
    const auto readId = [&] {
        // The count is taken before the click. Waiting for it to grow proves that this read
        // reached the module; waiting for an idle line alone could not show that.
        const qsizetype heard = m_module->receivedFrames().size();
        QTest::mouseClick(ui->Command58, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_module->receivedFrames().size() > heard, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->scheduler()->busy(), kWaitMs);
    };
    const auto offsetWrites = [this] {
        int n = 0;
        // Counts 8-byte frames with function 0x06, a single-register write. The comparison adds 0
        // or 1. The offset is the one register this test writes, so the function code is enough to
        // recognise it.
        for (const QByteArray &f : m_module->receivedFrames())
            n += f.size() == 8 && f.at(1) == 0x06;
        return n;
    };

    readId(); // every module on the line answers it
    const bool several = stations.size() > 1;
    QCOMPARE(m_window->scheduler()->collision(), several);
    if (several) {
        // The message may come after the scheduler has gone idle, so it gets a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages->texts().filter(QStringLiteral("多个模块")).size(), 1,
                                  kWaitMs);
        QCOMPARE(m_messages->texts().first(), QStringLiteral("多个模块同时回答站地址 0"));
    } else {
        QCOMPARE(ui->random_ID->text(), QStringLiteral("23101"));
    }

    ui->CHx->setCurrentIndex(0);
    ui->just1->setText(QStringLiteral("12"));
    QTest::mouseClick(ui->Command3, Qt::LeftButton);
    // Checked without a wait: the recorder answers the question while the click is being handled,
    // so it is already on the list.
    QCOMPARE(questions().size(), several ? 1 : 0);
    if (several)
        QVERIFY2(questions().first().contains(QStringLiteral("仍要写入")),
                 qPrintable(questions().first()));
    if (answer) {
        // Reached after 是 and also with one module, where no question came up. In both cases
        // exactly one write must arrive.
        QTRY_COMPARE_WITH_TIMEOUT(offsetWrites(), 1, kWaitMs);
    } else {
        readId(); // a frame after the refused write: the line's order shows none went before it
        QCOMPARE(offsetWrites(), 0);
    }
    // Told once: a second collision says nothing more.
    readId();
    // count() matches whole texts, so the question about writing anyway is not included. With two
    // modules the notice stays at 1 after further collisions, and with one module it stays at 0.
    QCOMPARE(m_messages->texts().count(QStringLiteral("多个模块同时回答站地址 0")),
             several ? 1 : 0);
}

TQM_WINDOW_TEST_MAIN(TestLine)
#include "test_line.moc"
