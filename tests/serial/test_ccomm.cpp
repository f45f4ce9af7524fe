/*
 * Tests the port object cComm, and the Sio layer beneath it, against pseudo-terminals and a
 * backend that records what was asked of the line. Most tests store the port map first, then build
 * a Rig, whose map is made from the stored entries, and open a number through it. Bytes written to
 * the master reach cComm by polls on a real timer, while frame ends depend on a clock that the
 * test moves by hand. Results are read from three places: the signal spies, the record, and the
 * master end of the terminal. A map changed after the Rig was built needs a reload before the next
 * open.
 */
#include "test_ccomm.h"

#include "mapentries.h"
#include "pty.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/portmap.h"
#include "serial/sio.h"
#include "tests/support/recordingbackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets QtTest carry LineSettings in a data column and fetch it again by type.
Q_DECLARE_METATYPE(LineSettings)

namespace
{

// An upper limit only: the waits end as soon as their condition holds, so a slow machine costs
// time and not a failure.
constexpr int kWaitMs = 10000;

// A port object on its own polling timer, with a clock the test moves by hand. Every poll reads
// the clock exactly once, so counting the reads counts the polls.
struct Rig {
    // Over the real devices, recording what was asked of them.
    std::shared_ptr<LineRecord> record = std::make_shared<LineRecord>();
    // The order of the members matters: comm is built on ports and record, and the spies on comm,
    // so each must come after what it uses. Destruction then runs the other way round.
    PortMap ports;
    QTimer timer;
    cComm comm{ports, recordingLines(record, true)};
    std::uint32_t clock = 0;
    int polls = 0;
    QSignalSpy onComm{&comm, &cComm::OnComm};
    QSignalSpy onSend{&comm, &cComm::OnSend};
    QSignalSpy portLost{&comm, &cComm::PortLost};

    explicit Rig(std::uint32_t start = 0) : clock(start)
    {
        comm.InitObject(&timer);
        // The tick source keeps the address of this Rig and counts a poll with each reading. It
        // has to be in place before a port is opened, or the first polls would run on another
        // clock and go uncounted.
        comm.setTickSource([this] {
            ++polls;
            return clock;
        });
    }
    // Real polls run on the real timer; only their clock is ours. A port with nothing pending
    // stops polling until bytes arrive, which ends the wait too: no poll could change a thing.
    bool waitPolls(int count)
    {
        // The target is relative to the polls already made: after 7 polls, waiting for 3 ends at
        // 10. A true result may also mean that the timer has stopped, so it does not prove that
        // count polls took place.
        const int target = polls + count;
        return QTest::qWaitFor([&] { return polls >= target || !timer.isActive(); }, kWaitMs);
    }
};

// Fills a block whose values repeat only after 251 bytes, since 7 and 251 share no factor. Lost,
// doubled or shifted bytes therefore show in a comparison, also at block sizes that are powers of
// two. With seed 9 it starts 9, 16, 23.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

// Counts the processor time of the whole process, not the time on the wall: sleeping in the event
// loop adds almost nothing, a busy loop adds about a second per second.
double processCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Gives the timeout set last, in milliseconds, or -1 when none was ever set, which no expected
// value equals.
qint64 writeTimeout(const Rig &r)
{
    return r.record->writeTimeouts.isEmpty() ? -1 : r.record->writeTimeouts.constLast();
}

// The position in this table is the baud code, which the data functions rely on: 50 has code 0,
// 9600 code 12 and 921600 code 19. Reordering the table would break the comparison with
// Global::GetBaudCode.
const int kTableRates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                           4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

} // namespace

// QtTest calls this after each test function and each data row, also after a failed one, so no row
// starts with the map entries of the row before.
void TestCComm::cleanup()
{
    useMapEntries({});
}

void TestCComm::rateNotInTable_data()
{
    QTest::addColumn<int>("rate");
    // Both states of the timer are tried, because a refused rate must neither start nor stop it.
    QTest::addColumn<bool>("pollingBefore");
    QTest::newRow("56000, polling stopped") << 56000 << false;
    QTest::newRow("43000, polling running") << 43000 << true;
}

void TestCComm::rateNotInTable()
{
    QFETCH(int, rate);
    QFETCH(bool, pollingBefore);
    Pty pty;
    QVERIFY(pty.isValid());
    // The number leads to a device that would open: only the rate stops it.
    useMapEntries({{7, pty.slavePath()}});
    Rig r;
    if (pollingBefore)
        r.timer.start();

    // Stop position 1 and parity position 2 mean two stop bits and even parity. They differ from
    // the defaults on purpose, so that the second open below can show that they were kept.
    QCOMPARE(r.comm.OpenComm(7, rate, 1, 2), static_cast<int>(cComm::BadRate));
    QVERIFY(!r.comm.PortOpen());
    QVERIFY(r.record->opened.isEmpty());
    QCOMPARE(r.timer.isActive(), pollingBefore);
    QCOMPARE(r.comm.portNo(), 7);
    // The number and the line codes were taken before the rate was refused: an open with
    // positions that change nothing uses them.
    QCOMPARE(r.comm.OpenComm(7, 9600, -1, -1), static_cast<int>(cComm::Opened));
    // Only the second open reached the device; the refused one left no entry in the record.
    QCOMPARE(r.record->opened, QStringList{pty.slavePath()});
    QCOMPARE(r.record->configured.size(), 1);
    QCOMPARE(r.record->configured.constLast().parity, LineParity::Even);
    QCOMPARE(r.record->configured.constLast().stopBits, 2);
}

void TestCComm::openFails_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    // The paths starting with @ are marks, replaced in the test itself, because the temporary
    // directory they lie in exists only there.
    QTest::newRow("number with no device") << 9 << QString() << int(SioErrorKind::NotMapped);
    QTest::newRow("device missing")
        << 2 << QStringLiteral("@missing") << int(SioErrorKind::NotFound);
    QTest::newRow("link to nothing")
        << 3 << QStringLiteral("@dangling") << int(SioErrorKind::NotFound);
}

void TestCComm::openFails()
{
    QFETCH(int, number);
    QFETCH(QString, path);
    QFETCH(int, kind);
    QTemporaryDir dir;
    if (path == QLatin1String("@missing"))
        path = dir.filePath(QStringLiteral("ttyMISSING"));
    if (path == QLatin1String("@dangling")) {
        path = dir.filePath(QStringLiteral("ttyLINK"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    }
    // An empty path gives an empty map, so the number itself is unknown; the other rows map the
    // number to a path that cannot be opened.
    useMapEntries(path.isEmpty() ? QMap<int, QString>{} : QMap<int, QString>{{number, path}});
    Rig r;
    // The timer runs beforehand so that the check below proves something: a failed open stops the
    // polling, whereas a refused rate leaves it as it was.
    r.timer.start();

    QCOMPARE(r.comm.OpenComm(number, 9600, 0, 0), static_cast<int>(cComm::OpenFailed));
    QVERIFY(!r.comm.PortOpen());
    QVERIFY(r.record->openNow().isEmpty());
    QVERIFY(!r.timer.isActive());
    QCOMPARE(int(r.comm.lastOpenErrorKind()), kind);
    QVERIFY(!r.comm.lastOpenError().isEmpty());

    // A later open that succeeds forgets the failure.
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{number, pty.slavePath()}});
    // This Rig's map was made before the new entry was stored, so it has to read the settings
    // again before the number leads to the working terminal.
    r.ports.reload();
    QCOMPARE(r.comm.OpenComm(number, 9600, 0, 0), static_cast<int>(cComm::Opened));
    QCOMPARE(r.comm.lastOpenErrorKind(), SioErrorKind::None);
    QVERIFY(r.comm.lastOpenError().isEmpty());
}

void TestCComm::secondOpenChangesNothing()
{
    Pty first;
    Pty second;
    QVERIFY(first.isValid() && second.isValid());
    useMapEntries({{1, first.slavePath()}, {2, second.slavePath()}});
    Rig r;
    QCOMPARE(r.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));

    // Number, rate, stop bits and parity all differ from the first open, so taking over any one of
    // them would show in the checks that follow.
    QCOMPARE(r.comm.OpenComm(2, 19200, 1, 2), static_cast<int>(cComm::AlreadyOpen));
    QVERIFY(r.comm.PortOpen());
    QVERIFY(r.timer.isActive());
    QCOMPARE(r.comm.portNo(), 1);
    QCOMPARE(r.record->opened, QStringList{first.slavePath()});
    QCOMPARE(r.record->configured.size(), 1);
    // Read from the first terminal's own settings, which shows that the refused call did not
    // change the line that is in use.
    const Pty::Line line = first.line();
    QVERIFY(line.valid);
    QCOMPARE(line.outputSpeed, 9600u);
    QVERIFY(!line.twoStopBits);

    // The first port still delivers.
    QVERIFY(first.writeAll(QByteArrayLiteral("\x01\x02")));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), 2, kWaitMs);

    // Nor were the codes touched: the next open with positions that change nothing uses them.
    r.comm.CloseComm();
    // The position -1 keeps the code already held. One stop bit and no parity therefore still come
    // from the first open; position 1 and 2 of the refused call would have given 2 and Even.
    QCOMPARE(r.comm.OpenComm(1, 9600, -1, -1), static_cast<int>(cComm::Opened));
    QCOMPARE(r.record->configured.constLast(), (LineSettings{9600, 8, LineParity::None, 1}));
}

void TestCComm::opensAtEveryRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopCode");
    QTest::addColumn<int>("parityCode");

    // The window's parity list is None, Odd, Even.
    const char *parityNames[] = {"none", "odd", "even"};
    // These codes are written as plain numbers and compared in the test with the kSio constants,
    // so a changed constant is noticed.
    const int parityCodes[] = {0, 8, 24};
    const int stopCodes[] = {0, 4};
    // Makes 20 x 2 x 3 = 120 rows. For i = 12, stop = 1 and parity = 2 the row is "9600 even 2
    // stop", with baud code 12, stop code 4 and parity code 24.
    for (int i = 0; i < 20; ++i) {
        for (int stop = 0; stop < 2; ++stop) {
            for (int parity = 0; parity < 3; ++parity) {
                QTest::addRow("%d %s %d stop", kTableRates[i], parityNames[parity], stop + 1)
                    << kTableRates[i] << i << stop << parity << stopCodes[stop]
                    << parityCodes[parity];
            }
        }
    }
}

// A pseudo-terminal has no modem lines and keeps 8N1 whatever is asked: the open still succeeds.
void TestCComm::opensAtEveryRate()
{
    QFETCH(int, rate);
    QFETCH(int, code);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(int, stopCode);
    QFETCH(int, parityCode);
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{4, pty.slavePath()}});
    Rig r;

    QCOMPARE(r.comm.OpenComm(4, rate, stopBit, parity), static_cast<int>(cComm::Opened));
    QVERIFY(r.comm.PortOpen());
    QVERIFY(r.timer.isActive());
    QCOMPARE(r.timer.interval(), 50);
    // Exactly the calls the line settings need, in order, with what was asked: the fixed
    // 8 data bits, no flow control, DTR and RTS raised. A pseudo-terminal drops most of these,
    // so only the record shows them.
    QCOMPARE(Global::GetBaudCode(rate), code);
    // Indexed by the position in the window's list, so its order must match parityNames in the
    // data function.
    const LineParity parities[] = {LineParity::None, LineParity::Odd, LineParity::Even};
    QCOMPARE(parityCode, parity == 0   ? kSioParityNone
                         : parity == 1 ? kSioParityOdd
                                       : kSioParityEven);
    QCOMPARE(stopCode, stopBit == 0 ? kSioStop1 : kSioStop2);
    QCOMPARE(r.record->opened, QStringList{pty.slavePath()});
    QCOMPARE(r.record->configured.size(), 1);
    QCOMPARE(r.record->configured.constFirst(),
             (LineSettings{rate, 8, parities[parity], stopBit + 1}));
    QCOMPARE(r.record->flows, QList<LineFlow>{LineFlow::None});
    const QList<std::pair<ModemLine, bool>> modemLines{{ModemLine::Dtr, true},
                                                       {ModemLine::Rts, true}};
    QCOMPARE(r.record->modemLines, modemLines);

    // The second view of the same open, from the kernel's side. Parity is not compared here, only
    // in the record above, since the terminal does not keep it.
    const Pty::Line line = pty.line();
    QVERIFY(line.valid);
    QCOMPARE(line.outputSpeed, std::uint32_t(rate));
    QCOMPARE(line.twoStopBits, stopBit == 1);
    QCOMPARE(line.dataBits, 8);
    // Three bit times, at least 100 ms: 100 ms at every rate of the table.
    QCOMPARE(writeTimeout(r), 100);

    // Closing must release the device as well as clear the state, so both the port object and the
    // record are asked.
    r.comm.CloseComm();
    QVERIFY(!r.comm.PortOpen());
    QVERIFY(r.record->openNow().isEmpty());
}

void TestCComm::otherPositionsKeepCodes()
{
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{1, pty.slavePath()}});
    Rig r;
    QCOMPARE(r.comm.OpenComm(1, 9600, 1, 2), static_cast<int>(cComm::Opened));
    r.comm.CloseComm();

    // The positions 2 and 3 lie just past the ends of the lists, which have two stop settings and
    // three parities. The open still succeeds and takes the new rate, while the codes for two stop
    // bits and even parity stay.
    QCOMPARE(r.comm.OpenComm(1, 4800, 2, 3), static_cast<int>(cComm::Opened));
    QCOMPARE(r.record->configured.constLast().stopBits, 2);
    QCOMPARE(r.record->configured.constLast().parity, LineParity::Even);
    QVERIFY(pty.line().twoStopBits);
    r.comm.CloseComm();

    QCOMPARE(r.comm.OpenComm(1, 4800, -1, -1), static_cast<int>(cComm::Opened));
    QCOMPARE(r.record->configured.constLast().stopBits, 2);
    QCOMPARE(r.record->configured.constLast().parity, LineParity::Even);
    r.comm.CloseComm();

    // Valid positions replace the kept codes, including position 0, which must not be mistaken for
    // "no change".
    QCOMPARE(r.comm.OpenComm(1, 4800, 0, 1), static_cast<int>(cComm::Opened));
    QCOMPARE(r.record->configured.constLast().stopBits, 1);
    QCOMPARE(r.record->configured.constLast().parity, LineParity::Odd);
    QVERIFY(!pty.line().twoStopBits);
}

void TestCComm::idleLinePausesPolling()
{
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{1, pty.slavePath()}});
    Rig r;
    QCOMPARE(r.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));
    QVERIFY(r.timer.isActive());
    // The first poll finds nothing: the timer rests.
    QTRY_VERIFY_WITH_TIMEOUT(!r.timer.isActive(), kWaitMs);
    const int pollsWhileIdle = r.polls;
    // 300 ms is six timer intervals of 50 ms, so a timer still running would have raised the
    // count.
    QTest::qWait(300);
    QCOMPARE(r.polls, pollsWhileIdle);

    // Bytes from the far end wake it; the frame ends as always, then it rests again.
    QVERIFY(pty.writeAll(QByteArrayLiteral("\x01\x02")));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), 2, kWaitMs);
    QVERIFY(r.timer.isActive());
    QCOMPARE(r.timer.interval(), 50);
    // The clock stands still until now, so the frame cannot end before its bytes have been seen.
    // 101 ms is the first silence long enough.
    r.clock += 101;
    QTRY_COMPARE_WITH_TIMEOUT(r.onComm.count(), 1, kWaitMs);
    // Bytes that are still held do not keep the timer running: once the end of the frame is
    // signalled it rests, although GetData is called only afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!r.timer.isActive(), kWaitMs);
    QCOMPARE(r.comm.GetData(), QByteArrayLiteral("\x01\x02"));

    // A device that goes while the timer rests is still noticed.
    pty.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(r.portLost.count(), 1, kWaitMs);
    QVERIFY(!r.comm.PortOpen());
}

void TestCComm::frameEnd_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("frames");

    // The start values place the wrap of the 32-bit clock at different steps. 0xFFFFFFC0 plus 80
    // gives 0x10, so the gap itself crosses it; 0xFFFFFF90 plus 80 gives 0xFFFFFFE0, and only the
    // closing silence of 100 ms crosses it, to 0x44. Elapsed time has to be an unsigned difference
    // for these rows to pass.
    QTest::newRow("80 ms apart") << quint32(1000) << 80 << 1;
    QTest::newRow("80 ms apart, gap across the wrap") << quint32(0xFFFFFFC0) << 80 << 1;
    QTest::newRow("80 ms apart, silence across the wrap") << quint32(0xFFFFFF90) << 80 << 1;
    // The limit from both sides: a gap of 100 ms still belongs to the same frame, while 101 ms in
    // the next row ends it.
    QTest::newRow("100 ms apart") << quint32(0xFFFFFFFF) << 100 << 1;
    QTest::newRow("101 ms apart") << quint32(5) << 101 << 2;
    QTest::newRow("250 ms apart") << quint32(0) << 250 << 2;
    QTest::newRow("250 ms apart, across the wrap") << quint32(0xFFFFFF50) << 250 << 2;
}

void TestCComm::frameEnd()
{
    QFETCH(quint32, start);
    QFETCH(int, gapMs);
    QFETCH(int, frames);
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{1, pty.slavePath()}});
    Rig r(start);
    QCOMPARE(r.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));

    const QByteArray first = QByteArrayLiteral("\x01\x03\x02");
    // The literal takes its length from the array, so the leading zero byte counts and this part
    // is 4 bytes long.
    const QByteArray second = QByteArrayLiteral("\x00\x2A\x39\x99");
    QVERIFY(pty.writeAll(first));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), int(first.size()), kWaitMs);

    // The gap is made by moving the clock and not by waiting, so it is exact to the millisecond
    // however slowly the test runs.
    r.clock = start + std::uint32_t(gapMs);
    QVERIFY(r.waitPolls(3));
    // With one expected frame nothing may have been signalled yet; with two, the first must have
    // ended in the gap.
    const int endedBetween = frames - 1;
    QCOMPARE(r.onComm.count(), endedBetween);

    QVERIFY(pty.writeAll(second));
    // The end of a frame does not empty the buffer. Since nothing was taken, the length is the sum
    // of both parts, 3 + 4 = 7, also when they count as two frames.
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), int(first.size() + second.size()), kWaitMs);

    // Silence must be more than 100 ms.
    r.clock += 100;
    // At a silence of exactly 100 ms the polls must change nothing; the one millisecond added next
    // makes it 101 and ends the frame.
    QVERIFY(r.waitPolls(3));
    QCOMPARE(r.onComm.count(), endedBetween);
    r.clock += 1;
    QTRY_COMPARE_WITH_TIMEOUT(r.onComm.count(), frames, kWaitMs);
    // Further polls without new bytes must not signal the same frame again.
    QVERIFY(r.waitPolls(3));
    QCOMPARE(r.onComm.count(), frames);

    // One take returns everything held, across the frame boundary, and sets the length back to 0.
    QCOMPARE(r.comm.GetData(), first + second);
    QCOMPARE(r.comm.DataLen(), 0);
}

void TestCComm::getDataWithNothingHeld()
{
    Rig fresh;
    // With nothing held the result is one byte and not an empty array; on a new object that byte
    // is zero. Callers cannot tell "nothing" from the result's size and have to ask DataLen.
    QCOMPARE(fresh.comm.GetData(), QByteArray(1, '\0'));
    QCOMPARE(fresh.comm.DataLen(), 0);

    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{1, pty.slavePath()}});
    Rig r;
    QCOMPARE(r.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));
    QVERIFY(pty.writeAll(QByteArrayLiteral("\xAB\xCD")));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), 2, kWaitMs);
    QCOMPARE(r.comm.GetData(), QByteArrayLiteral("\xAB\xCD"));
    // The buffer is not cleared: its first position is what an empty take returns.
    QCOMPARE(r.comm.GetData(), QByteArrayLiteral("\xAB"));
    QCOMPARE(r.comm.DataLen(), 0);
}

void TestCComm::frameAtCloseSignalledOnce()
{
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{1, pty.slavePath()}});
    // The clock starts 16 ms before its wrap, so the 101 ms added after the close take it to 0x55.
    Rig r(0xFFFFFFF0);
    QCOMPARE(r.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));
    QVERIFY(pty.writeAll(QByteArrayLiteral("\x05\x06\x07")));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), 3, kWaitMs);

    r.comm.CloseComm();
    QVERIFY(!r.comm.PortOpen());
    QVERIFY(r.record->openNow().isEmpty());
    // Closing does not end the frame by itself. The timer goes on without a port, because the
    // bytes received before still have to be signalled after their silence.
    QVERIFY(r.timer.isActive());
    QCOMPARE(r.onComm.count(), 0);

    r.clock += 101;
    QTRY_COMPARE_WITH_TIMEOUT(r.onComm.count(), 1, kWaitMs);
    QVERIFY(r.waitPolls(3));
    QCOMPARE(r.onComm.count(), 1);
    // The bytes outlive the close and can still be taken after the signal.
    QCOMPARE(r.comm.GetData(), QByteArrayLiteral("\x05\x06\x07"));
}

void TestCComm::receiveBufferNeverOverflows()
{
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{1, pty.slavePath()}});
    Rig r;
    QCOMPARE(r.comm.OpenComm(1, 115200, 0, 0), static_cast<int>(cComm::Opened));

    // 3000 bytes more than the buffer holds, so the limit is passed by several reads and not just
    // by one byte.
    const QByteArray flood = pattern(cComm::kBufferSize + 3000, 3);
    // The terminal holds far less than this, so writeAll has to turn the event loop; the polls
    // that run there make room for the rest.
    QVERIFY(pty.writeAll(flood, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), cComm::kBufferSize, 30000);
    // Long enough for every byte still in flight to be read (1024 a poll) and dropped.
    QVERIFY(r.waitPolls(10));
    QCOMPARE(r.comm.DataLen(), cComm::kBufferSize);
    // The oldest bytes are the ones kept: a full buffer drops what comes later and overwrites
    // nothing.
    QCOMPARE(r.comm.GetData(), flood.left(cComm::kBufferSize));

    // After the take there is room again; the dropped bytes do not come back.
    const QByteArray after = QByteArrayLiteral("\xAA\xBB\xCC\xDD\xEE");
    QVERIFY(pty.writeAll(after));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), int(after.size()), kWaitMs);
    QVERIFY(r.waitPolls(3));
    QCOMPARE(r.comm.GetData(), after);
}

void TestCComm::sendData_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("timeout");
    // 256 bit times twice over, a bit taken as at least 1 ms.
    QTest::newRow("9600") << 9600 << 512;
    // At 1200 bit/s a bit lasts 0.83 ms and counts as 1 ms, hence 512 ms as at 9600. At 600 bit/s
    // the 512 bits take 853.3 ms and at 300 bit/s 1706.7 ms, rounded to 853 and 1707.
    QTest::newRow("1200") << 1200 << 512;
    QTest::newRow("600") << 600 << 853;
    QTest::newRow("300") << 300 << 1707;
    QTest::newRow("50") << 50 << 10240;
}

void TestCComm::sendData()
{
    QFETCH(int, rate);
    QFETCH(int, timeout);
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{3, pty.slavePath()}});
    Rig r;
    QCOMPARE(r.comm.OpenComm(3, rate, 0, 0), static_cast<int>(cComm::Opened));
    // The timeout in force between writes. Three bit times are 60 ms even at 50 bit/s, so the
    // floor of 100 ms applies in each row.
    QCOMPARE(writeTimeout(r), 100);

    const QByteArray frame = QByteArray::fromHex("01030023000175c0");
    r.comm.SendData(frame);
    // The record keeps the timeout that held at the moment of the write, which is the only way to
    // see a value that is replaced again right after it.
    QCOMPARE(r.record->timeoutAtWrite.constLast(), qint64(timeout));
    QCOMPARE(writeTimeout(r), 100);
    QCOMPARE(r.onSend.count(), 1);
    QCOMPARE(r.onSend.at(0).at(0).toByteArray(), frame);
    // Pty::read does not turn the event loop, so these bytes must have been handed to the device
    // within SendData itself.
    QCOMPARE(pty.read(int(frame.size()), kWaitMs), frame);

    // Whatever timeout the port had is the one it gets back.
    QVERIFY(r.record->current);
    // A value that no rate of this test produces, set past the port object, so the check below can
    // tell a restored timeout from one simply set to 100 again.
    r.record->current->setWriteTimeout(std::chrono::milliseconds(777));
    const QByteArray big = pattern(600, 9);
    r.comm.SendData(big);
    // The timeout follows from the rate and not from the length: 600 bytes get the same as the 8
    // bytes before.
    QCOMPARE(r.record->timeoutAtWrite.constLast(), qint64(timeout));
    QCOMPARE(writeTimeout(r), 777);
    QCOMPARE(pty.read(int(big.size()), kWaitMs), big);

    // Callers test PortOpen; the object itself still reports what it was given.
    r.comm.CloseComm();
    r.comm.SendData(frame);
    // Two sends with the port open and one after the close: OnSend reports each of them, so the
    // signal does not prove that bytes left.
    QCOMPARE(r.onSend.count(), 3);
    // Proves an absence, so the full 200 ms are always spent here when the test passes.
    QVERIFY(pty.read(1, 200).isEmpty());
}

void TestCComm::farEndClosed_data()
{
    QTest::addColumn<bool>("framePending");
    QTest::newRow("frame pending") << true;
    QTest::newRow("no frame pending") << false;
}

void TestCComm::farEndClosed()
{
    QFETCH(bool, framePending);
    // Held by pointer because the terminal is replaced by a new one halfway through the test.
    auto pty = std::make_unique<Pty>();
    QVERIFY(pty->isValid());
    useMapEntries({{1, pty->slavePath()}});
    // Adding 101 to this start gives 0x05, so the end of the first frame is judged across the
    // clock's wrap.
    Rig r(0xFFFFFFA0);
    QCOMPARE(r.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));
    QVERIFY(pty->writeAll(QByteArrayLiteral("\x11\x22\x33")));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), 3, kWaitMs);
    // In this case the frame is ended first, so that nothing is waiting when the device goes.
    if (!framePending) {
        r.clock += 101;
        QTRY_COMPARE_WITH_TIMEOUT(r.onComm.count(), 1, kWaitMs);
    }

    pty->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(r.portLost.count(), 1, kWaitMs);
    QVERIFY(!r.comm.PortOpen());
    QVERIFY(r.record->openNow().isEmpty());

    // A terminal whose far end is gone keeps reporting a hang-up, so a port still being watched
    // would wake the event loop without pause and use close to 3 s of processor time. The limit of
    // 0.3 s leaves room for the ordinary polls every 50 ms.
    const double cpuBefore = processCpuSeconds();
    QTest::qWait(3000);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    QVERIFY2(cpuUsed < 0.3, qPrintable(QStringLiteral("%1 s of CPU in 3 s").arg(cpuUsed)));
    QCOMPARE(r.portLost.count(), 1);

    if (framePending) {
        // Three real seconds have passed but the hand-moved clock stood still, so the frame has
        // not ended; losing the port does not cut it short either.
        QCOMPARE(r.onComm.count(), 0);
        r.clock += 101;
        QTRY_COMPARE_WITH_TIMEOUT(r.onComm.count(), 1, kWaitMs);
    }
    // Nothing left to signal on a port that is gone: polling stops.
    QTRY_VERIFY_WITH_TIMEOUT(!r.timer.isActive(), kWaitMs);
    // One signal in both cases: before the loss when the frame had ended, after it when it was
    // pending.
    QCOMPARE(r.onComm.count(), 1);
    QCOMPARE(r.comm.GetData(), QByteArrayLiteral("\x11\x22\x33"));

    // The same object closes and opens again, here on the replacement device.
    r.comm.CloseComm();
    pty = std::make_unique<Pty>();
    QVERIFY(pty->isValid());
    useMapEntries({{1, pty->slavePath()}});
    // The new terminal may have another path, and the map in this Rig still holds the old one
    // until it is read again.
    r.ports.reload();
    QCOMPARE(r.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));
    QVERIFY(r.timer.isActive());
    QVERIFY(pty->writeAll(QByteArrayLiteral("\x44")));
    QTRY_COMPARE_WITH_TIMEOUT(r.comm.DataLen(), 1, kWaitMs);
    r.clock += 101;
    // The spies count over the whole life of the Rig: one frame from the lost device and one from
    // its replacement.
    QTRY_COMPARE_WITH_TIMEOUT(r.onComm.count(), 2, kWaitMs);
    QCOMPARE(r.comm.GetData(), QByteArrayLiteral("\x44"));
    r.comm.SendData(QByteArrayLiteral("\x55\x66"));
    QCOMPARE(pty->read(2, kWaitMs), QByteArrayLiteral("\x55\x66"));
    QCOMPARE(r.portLost.count(), 1);
}

void TestCComm::deviceBusy_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("number");
    // COM1 is a symbolic link to the device, COM2 the device itself.
    QTest::newRow("held through a link, opened by its name") << "COM1" << 2;
    // The two names are tried in both directions, so the device itself has to be recognised as
    // busy, whichever name was used first.
    QTest::newRow("held by its name, opened through a link") << "COM2" << 1;
    QTest::newRow("held by another user of the device") << "other" << 1;
}

void TestCComm::deviceBusy()
{
    QFETCH(QString, holder);
    QFETCH(int, number);
    Pty pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyMODULE"));
    QVERIFY(QFile::link(pty.slavePath(), link));
    useMapEntries({{1, link}, {2, pty.slavePath()}});

    // Both possible holders exist in each row but only one takes the device; they are declared
    // outside the branches so that it stays held to the end of the test.
    Rig holding;
    QSerialPort other;
    if (holder == QLatin1String("other")) {
        other.setPortName(pty.slavePath());
        QVERIFY(other.open(QIODevice::ReadWrite));
    } else {
        QCOMPARE(holding.comm.OpenComm(holder == QLatin1String("COM1") ? 1 : 2, 9600, 0, 0),
                 static_cast<int>(cComm::Opened));
    }

    Rig r;
    // The number opened here is never the one the holder used, so the refusal cannot come from
    // comparing port numbers.
    QCOMPARE(r.comm.OpenComm(number, 9600, 0, 0), static_cast<int>(cComm::OpenFailed));
    QCOMPARE(r.comm.lastOpenErrorKind(), SioErrorKind::Busy);
    QVERIFY(!r.comm.lastOpenError().isEmpty());
    QVERIFY(!r.comm.PortOpen());
    QVERIFY(!r.timer.isActive());
    QVERIFY(r.record->openNow().isEmpty());

    // The holder is undisturbed.
    if (holding.comm.PortOpen()) {
        // A failed open could still have reset or emptied the shared line; a byte that arrives at
        // the holder shows that its connection works.
        QVERIFY(pty.writeAll(QByteArrayLiteral("\x77")));
        QTRY_COMPARE_WITH_TIMEOUT(holding.comm.DataLen(), 1, kWaitMs);
    }
}

// Both a held lock and a missing right are a PermissionError to Qt; the system's reason tells
// them apart. Root may open anything, so the open runs in a child that drops to "nobody".
void TestCComm::permissionDenied()
{
    Pty pty;
    QVERIFY(pty.isValid());
    useMapEntries({{1, pty.slavePath()}});
    // Mode 0 leaves no access for the user the child becomes. Root would pass it, which is why the
    // child gives up root first.
    QCOMPARE(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0), 0);

    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    // The child must leave only through _exit: returning would run the remaining tests a second
    // time, and a normal exit would run the parent's exit handlers. Its checks travel as exit
    // codes, 2 for a failed change of user and 3 for a failed write.
    if (pid == 0) {
        ::close(fds[0]);
        // The group goes first, because after setuid has given up root the process may no longer
        // change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        QByteArray report;
        {
            // The block ends the life of comm, ports and timer before the report is sent, since
            // _exit runs no destructors.
            QTimer timer;
            const PortMap ports;
            cComm comm(ports);
            comm.InitObject(&timer);
            const int result = comm.OpenComm(1, 9600, 0, 0);
            report = QByteArray::number(result) + ' ' +
                     QByteArray::number(int(comm.lastOpenErrorKind())) + ' ' +
                     comm.lastOpenError().toUtf8();
        }
        const ssize_t written = ::write(fds[1], report.constData(), size_t(report.size()));
        ::_exit(written == report.size() ? 0 : 3);
    }
    ::close(fds[1]);
    // The loop ends at end of file, which comes only when no write end is open; the parent
    // therefore had to close its own copy first. Reading comes before waitpid, so the child cannot
    // get stuck on a full pipe while the parent waits for it.
    QByteArray report;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        report.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    // The report has the form "result kind message". The message may contain spaces itself, hence
    // at least three parts and not exactly three.
    const QList<QByteArray> parts = report.split(' ');
    QVERIFY2(parts.size() >= 3, report.constData());
    QCOMPARE(parts.at(0).toInt(), static_cast<int>(cComm::OpenFailed));
    QCOMPARE(parts.at(1).toInt(), int(SioErrorKind::PermissionDenied));
    // The message is cut out whole and not taken from the parts: with two one-digit numbers it
    // starts at 1 + 1 + 2 = 4, past both numbers and their two spaces.
    QCOMPARE(QString::fromUtf8(report.mid(parts.at(0).size() + parts.at(1).size() + 2)),
             qt_error_string(EACCES));
}

void TestCComm::portListEmptyMap()
{
    useMapEntries({});
    Rig r;
    // The old values show that the list is replaced: neither its length nor its contents may
    // survive the call.
    QVector<std::int32_t> list{5, 6, 7};
    QCOMPARE(r.comm.GetComPortList(list), 0);
    QCOMPARE(list, QVector<std::int32_t>(100, 0));
}

void TestCComm::portListOpenableNumbers()
{
    Pty a;
    Pty b;
    Pty held;
    QVERIFY(a.isValid() && b.isValid() && held.isValid());
    // Of the four numbers, 5 leads to no device and 9 to one that is held elsewhere, so 3 and 8
    // remain.
    useMapEntries({{3, a.slavePath()},
                   {5, QStringLiteral("/nonexistent/ttyGONE")},
                   {8, b.slavePath()},
                   {9, held.slavePath()}});
    QSerialPort other;
    other.setPortName(held.slavePath());
    QVERIFY(other.open(QIODevice::ReadWrite));

    Rig r;
    QVector<std::int32_t> list;
    QCOMPARE(r.comm.GetComPortList(list), 2);
    // The list has 100 places whatever is found. The openable numbers stand at the front in rising
    // order and the rest stays 0, so the returned count tells how many to read.
    QVector<std::int32_t> expected(100, 0);
    expected[0] = 3;
    expected[1] = 8;
    QCOMPARE(list, expected);
    // Every number tried is closed again.
    QCOMPARE(r.record->opened, (QStringList{a.slavePath(), b.slavePath()}));
    QVERIFY(r.record->openNow().isEmpty());
    // An open of a number just listed shows that the search left neither the device nor the port
    // object occupied.
    QCOMPARE(r.comm.OpenComm(8, 9600, 0, 0), static_cast<int>(cComm::Opened));
}

void TestCComm::layerPassesWhatIsAsked_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<LineSettings>("expected");
    const struct {
        const char *name;
        std::int32_t code;
        LineParity parity;
    } parities[] = {{"N", kSioParityNone, LineParity::None},
                    {"O", kSioParityOdd, LineParity::Odd},
                    {"E", kSioParityEven, LineParity::Even},
                    {"M", kSioParityMark, LineParity::Mark},
                    {"S", kSioParitySpace, LineParity::Space}};
    const std::int32_t dataCodes[] = {kSioData5, kSioData6, kSioData7, kSioData8};
    const std::int32_t stopCodes[] = {kSioStop1, kSioStop2};
    // Makes 20 x 5 x 4 x 2 = 800 rows. The mode is the three codes joined bit by bit; code 12 with
    // E, the last data size and the first stop code gives the row "9600 8E1" and expects {9600, 8,
    // Even, 1}.
    for (int code = 0; code < 20; ++code) {
        for (const auto &parity : parities) {
            for (int data = 0; data < 4; ++data) {
                for (int stop = 0; stop < 2; ++stop) {
                    QTest::addRow("%d %d%s%d", kTableRates[code], data + 5, parity.name, stop + 1)
                        << code << (parity.code | dataCodes[data] | stopCodes[stop])
                        << LineSettings{kTableRates[code], data + 5, parity.parity, stop + 1};
                }
            }
        }
    }
}

// Below the port object, every line mode reaches the line as asked, and so do flow control and
// both modem lines in either state.
void TestCComm::layerPassesWhatIsAsked()
{
    QFETCH(int, baudCode);
    QFETCH(int, mode);
    QFETCH(LineSettings, expected);
    PortMap ports;
    // The map is filled by hand and system devices are left out, so this test does not depend on
    // the settings store.
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{2, QStringLiteral("/line/two")}});
    auto record = std::make_shared<LineRecord>();
    // With false the recording lines have no real device behind them, so the path need not exist
    // and modes that a pseudo-terminal would drop can be checked.
    Sio sio(ports, recordingLines(record, false));

    QCOMPARE(sio.sio_open(2), std::int32_t(SIO_OK));
    QCOMPARE(record->opened, QStringList{QStringLiteral("/line/two")});
    QCOMPARE(sio.sio_ioctl(2, baudCode, mode), std::int32_t(SIO_OK));
    QCOMPARE(record->configured, QList<LineSettings>{expected});
    // The setting goes in as a code but comes back as the rate in bit/s.
    QCOMPARE(sio.sio_getbaud(2), expected.rate);

    QCOMPARE(sio.sio_flowctrl(2, kSioFlowHardware), std::int32_t(SIO_OK));
    QCOMPARE(sio.sio_flowctrl(2, kSioFlowSoftware), std::int32_t(SIO_OK));
    QCOMPARE(sio.sio_flowctrl(2, 0), std::int32_t(SIO_OK));
    QCOMPARE(record->flows,
             (QList<LineFlow>{LineFlow::Hardware, LineFlow::Software, LineFlow::None}));
    // The two lines are switched in turn and to opposite states, so a call that reached the wrong
    // line, or passed the state inverted, would change the recorded list.
    QCOMPARE(sio.sio_DTR(2, 0), std::int32_t(SIO_OK));
    QCOMPARE(sio.sio_RTS(2, 1), std::int32_t(SIO_OK));
    QCOMPARE(sio.sio_DTR(2, 1), std::int32_t(SIO_OK));
    QCOMPARE(sio.sio_RTS(2, 0), std::int32_t(SIO_OK));
    const QList<std::pair<ModemLine, bool>> modemLines{{ModemLine::Dtr, false},
                                                       {ModemLine::Rts, true},
                                                       {ModemLine::Dtr, true},
                                                       {ModemLine::Rts, false}};
    QCOMPARE(record->modemLines, modemLines);

    // What is not a setting at all never reaches the line.
    QCOMPARE(sio.sio_ioctl(2, 20, mode), std::int32_t(SIO_BAD_PARAM));
    QCOMPARE(sio.sio_ioctl(2, baudCode, mode | 0x40), std::int32_t(SIO_BAD_PARAM));
    QCOMPARE(sio.sio_flowctrl(2, kSioFlowHardware | kSioFlowSoftware), std::int32_t(SIO_BAD_PARAM));
    // Still the one configuration and the three flow settings of the valid calls above: the
    // refused ones added nothing.
    QCOMPARE(record->configured.size(), 1);
    QCOMPARE(record->flows.size(), 3);

    QCOMPARE(sio.sio_close(2), std::int32_t(SIO_OK));
    QVERIFY(record->openNow().isEmpty());
}

// A window and a scan, or two lines: each port object closes only what it opened, even when
// both use the same number, and a port list of one never closes the other's device.
void TestCComm::twoObjectsKeepTheirDevices()
{
    Pty a;
    Pty b;
    QVERIFY(a.isValid() && b.isValid());
    useMapEntries({{1, a.slavePath()}});
    Rig first;
    // Stored between the two Rigs, because each map is read when its Rig is built. Number 1 then
    // means terminal a for the first object and terminal b for the second.
    useMapEntries({{1, b.slavePath()}});
    Rig second;
    QCOMPARE(first.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));
    QCOMPARE(second.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));

    second.comm.CloseComm();
    QVector<std::int32_t> list;
    // The search opens and closes number 1 of its own map while the first object has its own
    // number 1 open. State shared by number would close the wrong device here.
    QCOMPARE(second.comm.GetComPortList(list), 1);
    QCOMPARE(second.comm.OpenComm(1, 9600, 0, 0), static_cast<int>(cComm::Opened));
    second.comm.CloseComm();

    // After the second object's closes, only the first one's record can show that its device was
    // left alone; the bytes sent both ways below confirm it on the line.
    QCOMPARE(first.record->openNow(), QStringList{a.slavePath()});
    QVERIFY(first.comm.PortOpen());
    QVERIFY(a.writeAll(QByteArrayLiteral("\x42\x43")));
    QTRY_COMPARE_WITH_TIMEOUT(first.comm.DataLen(), 2, kWaitMs);
    const QByteArray frame = QByteArray::fromHex("010300000001840a");
    first.comm.SendData(frame);
    QCOMPARE(a.read(int(frame.size()), kWaitMs), frame);
    QCOMPARE(first.portLost.count(), 0);
}

// A write hands its bytes on and returns: at 300 bit/s a line that drains at its rate takes
// 267 ms for these 8 bytes, and the event loop keeps turning meanwhile.
void TestCComm::writeLeavesTheLoopFree()
{
    PortMap ports;
    ports.setSystemPortsEnabled(false);
    ports.setExplicit({{1, QStringLiteral("/line/slow")}});
    auto record = std::make_shared<LineRecord>();
    QTimer timer;
    // A recorded line without a device, which drains at the set rate; a pseudo-terminal would take
    // the bytes at once and show no delay.
    cComm comm(ports, recordingLines(record, false));
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(1, 300, 0, 0), static_cast<int>(cComm::Opened));

    const QByteArray frame = QByteArray::fromHex("01030023000175c0");
    QElapsedTimer elapsed;
    elapsed.start();
    // Taken from the record's own clock, because drainedAtMs is measured on it; the separate timer
    // measures only how long the call lasts.
    const qint64 sentAt = record->clock.elapsed();
    comm.SendData(frame);
    const qint64 writeMs = elapsed.elapsed();
    QCOMPARE(record->writes, QList<QByteArray>{frame});
    // The timeout at 300 bit/s, 1707 ms, is far longer than the line needs, so a write that waited
    // for the line would not be cut short and would show in writeMs.
    QCOMPARE(record->timeoutAtWrite, QList<qint64>{1707});
    // The value is negative until the line has drained, and this wait turns the event loop in
    // which that happens.
    QTRY_VERIFY_WITH_TIMEOUT(record->drainedAtMs >= 0, kWaitMs);
    // The line really took its time; the write did not wait for it.
    QVERIFY(record->drainedAtMs - sentAt >= 250);
    // Ten bits for each of 8 bytes make 80 bits, or 267 ms at this rate, so a call that waited for
    // the line could not stay below 100 ms.
    QVERIFY2(writeMs < 100, qPrintable(QStringLiteral("the write took %1 ms").arg(writeMs)));
}
