// The line scheduler's parts that need no port: whether bytes are the reply of a request, a
// frame complete too early to be one, several modules answering station 0, the status counters,
// the stations read one register at a time and the senders' marks in the logs. Frames are
// written in hex with their CRC from codec::crc16, which test_codec checks on known frames.

#include "line/linestats.h"
#include "line/matching.h"
#include "line/readpolicy.h"
#include "line/sender.h"
#include "modbus/codec.h"

#include <QtTest>

using modbus::Outcome;
using modbus::ReplyFault;
using modbus::Result;
using namespace std::chrono_literals;

// Lets both enums serve as test data columns, whose values QtTest stores through the metatype
// system; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(modbus::Outcome)
Q_DECLARE_METATYPE(modbus::ReplyFault)

namespace
{
// Turns spaced hex into a whole frame: the six bytes of "01 03 00 28 00 01" become eight. The CRC
// covers the bytes given, so the text must not contain one already.
QByteArray frame(const char *text)
{
    QByteArray bytes = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    const std::uint16_t crc = codec::crc16(bytes.constData(), bytes.size());
    // Modbus RTU sends the CRC low byte first, unlike the register values, which go high byte
    // first.
    bytes.append(static_cast<char>(crc & 0xFF));
    bytes.append(static_cast<char>(crc >> 8));
    return bytes;
}

// A read of one register from station 1. Its normal reply is station, function, byte count, two
// data bytes and two CRC bytes, which is the expected length of 7 used throughout these tests.
const QByteArray kReadTemp = frame("01 03 00 28 00 01");
// The same read sent to station 0, which a module of any address may answer; the reply's station
// byte then cannot be held against the request's.
const QByteArray kReadAnyTemp = frame("00 03 00 28 00 01");
} // namespace

// QtTest runs the private slots as tests and calls the slot with the same name plus "_data" first
// to fill the table. Renaming one of a pair without the other separates a test from its rows.
class TestLineMatching : public QObject
{
    Q_OBJECT

private slots:
    void judgeReply_data();
    void judgeReply();
    void replyComplete_data();
    void replyComplete();
    void completeTooEarly_data();
    void completeTooEarly();
    void unsettledWriteIsNotSent_data();
    void unsettledWriteIsNotSent();
    void severalStationsHeldAsOneReply();
    void lateFrameOfAnotherStation();
    void scanFindingIsACollisionToo();
    void statsCountEachKind_data();
    void statsCountEachKind();
    void singleReadsPerStation();
    void senderLabels_data();
    void senderLabels();
};

// The expected length stays 7 in every row, even for exceptions of 5 bytes, so an exception has to
// be recognised by its function byte, 0x03 with the top bit set giving 0x83, and not by its
// length.
void TestLineMatching::judgeReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<ReplyFault>("fault");
    QTest::addColumn<int>("code");
    QTest::newRow("01 03 02 00 EB: its reply")
        << kReadTemp << frame("01 03 02 00 EB") << 7 << Outcome::Reply << ReplyFault::None << 0;
    QTest::newRow("01 83 02: its exception")
        << kReadTemp << frame("01 83 02") << 7 << Outcome::Exception << ReplyFault::None << 2;
    // A well-formed frame, but from station 2 when station 1 was asked. The code stays 0, so the
    // 02 in a foreign exception is not reported as the module's own.
    QTest::newRow("02 83 02: another station's exception")
        << kReadTemp << frame("02 83 02") << 7 << Outcome::WrongReply << ReplyFault::OtherStation
        << 0;
    // 0x86 is function 06 with the exception bit, while the request was function 03.
    QTest::newRow("01 86 02: the exception of another function")
        << kReadTemp << frame("01 86 02") << 7 << Outcome::WrongReply << ReplyFault::OtherFunction
        << 0;
    QTest::newRow("05 83 04 to station 0: the module's exception")
        << kReadAnyTemp << frame("05 83 04") << 7 << Outcome::Exception << ReplyFault::None << 4;
    // The length is the expected 7 and the station and function fit, so the two zero CRC bytes are
    // the one thing wrong.
    QTest::newRow("a CRC fault") << kReadTemp << QByteArray::fromHex("010302 00EB 0000") << 7
                                 << Outcome::WrongReply << ReplyFault::Crc << 0;
    // Byte count 4 makes a frame of 9 bytes instead of 7. Its CRC is right, so the fault has to be
    // the length.
    QTest::newRow("one register too many") << kReadTemp << frame("01 03 04 00 EB 00 EC") << 7
                                           << Outcome::WrongReply << ReplyFault::Length << 0;
}

void TestLineMatching::judgeReply()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    QFETCH(Outcome, outcome);
    QFETCH(ReplyFault, fault);
    QFETCH(int, code);
    const Result r = modbus::judgeReply(request, reply, expected);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.fault, fault);
    QCOMPARE(int(r.exceptionCode), code);
    // Request and reply come back unchanged in every row, including the ones judged wrong, so a
    // caller can still show what arrived.
    QCOMPARE(r.request, request);
    QCOMPARE(r.reply, reply);
}

void TestLineMatching::replyComplete_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<bool>("complete");
    const QByteArray reply = frame("01 03 02 00 EB");
    QTest::newRow("the whole reply") << kReadTemp << reply << true;
    QTest::newRow("all but its last byte") << kReadTemp << reply.left(6) << false;
    // Seven bytes are there, yet reaching the expected length does not end the wait while the CRC
    // does not fit.
    QTest::newRow("its length, CRC wrong")
        << kReadTemp << QByteArray::fromHex("01030200EB0000") << false;
    // Five bytes finish the wait although seven are expected; otherwise each exception would cost
    // the full reply timeout.
    QTest::newRow("its exception") << kReadTemp << frame("01 83 02") << true;
    QTest::newRow("another station's exception") << kReadTemp << frame("02 83 02") << false;
}

void TestLineMatching::replyComplete()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, held);
    QFETCH(bool, complete);
    QCOMPARE(modbus::replyComplete(request, held, 7), complete);
}

void TestLineMatching::completeTooEarly_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<qint64>("sinceHandedUs");
    QTest::addColumn<bool>("early");
    // 8 bytes of request and 7 of reply at 10 bits a byte and 9600 bit/s: 15.625 ms.
    QTest::newRow("9600, reply complete after 10 ms")
        << 9600 << false << 7 << qint64(10000) << true;
    // 15600 µs lies just under the 15625 µs the 15 bytes need, and the next row just over it, so
    // the two rows pin the limit from both sides.
    QTest::newRow("9600, reply complete after 15.6 ms")
        << 9600 << false << 7 << qint64(15600) << true;
    QTest::newRow("9600, reply complete after 15.7 ms")
        << 9600 << false << 7 << qint64(15700) << false;
    // An exception needs only its own 5 bytes: 13.542 ms.
    QTest::newRow("9600, exception after 14 ms") << 9600 << false << 5 << qint64(14000) << false;
    // Request and exception are 13 bytes, or 130 bits. The row above at 14 ms would be early for a
    // 7-byte reply, so the two together show that the size of the frame received sets the limit,
    // not the expected length.
    QTest::newRow("9600, exception after 13 ms") << 9600 << false << 5 << qint64(13000) << true;
    // One microsecond would be far too early on a serial line, but the baud rate says nothing
    // about when bytes arrive over a network.
    QTest::newRow("a network port cannot tell") << 9600 << true << 7 << qint64(1) << false;
    // Without a rate there is no transmission time to compare with, so the frame is not called
    // early.
    QTest::newRow("rate not known") << 0 << false << 7 << qint64(1) << false;
}

void TestLineMatching::completeTooEarly()
{
    QFETCH(int, rate);
    QFETCH(bool, network);
    QFETCH(int, frameSize);
    QFETCH(qint64, sinceHandedUs);
    QFETCH(bool, early);
    const modbus::LineTiming timing{rate, 10, network};
    // The 7 is the expected reply length, while frameSize is what really arrived; they differ in
    // the exception rows.
    QCOMPARE(modbus::completeTooEarly(kReadTemp, 7, frameSize, timing,
                                      std::chrono::microseconds(sinceHandedUs)),
             early);
}

// Maps the outcome of the read sent ahead of a write to the outcome of that write when it is not
// sent.
void TestLineMatching::unsettledWriteIsNotSent_data()
{
    QTest::addColumn<Outcome>("read");
    QTest::addColumn<Outcome>("write");
    QTest::newRow("the read had no reply") << Outcome::NoReply << Outcome::NoReply;
    // A good reply to the read says nothing about the write, so it must not turn into a success
    // for a write that never went out.
    QTest::newRow("the read had its reply") << Outcome::Reply << Outcome::NoReply;
    QTest::newRow("the read had a wrong reply") << Outcome::WrongReply << Outcome::WrongReply;
}

void TestLineMatching::unsettledWriteIsNotSent()
{
    QFETCH(Outcome, read);
    QFETCH(Outcome, write);
    Result r;
    r.outcome = read;
    r.request = kReadTemp;
    r.waited = 612ms;
    const QByteArray request = frame("01 06 06 04 00 0A");
    // The result names the write as its request, not the read that was really sent, but keeps the
    // read's waiting time of 612 ms.
    const Result w = modbus::unsettledWrite(r, request);
    QCOMPARE(w.outcome, write);
    QCOMPARE(w.request, request);
    QCOMPARE(w.waited, 612ms);
}

void TestLineMatching::severalStationsHeldAsOneReply()
{
    modbus::CollisionWatch watch;
    Result r =
        modbus::judgeReply(kReadAnyTemp, frame("01 03 02 00 EB") + frame("02 03 02 00 EC"), 7);
    QCOMPARE(r.outcome, Outcome::WrongReply);
    // judge() does two things: it changes the fault of the result passed in to Collision, and it
    // returns whether the user is to be told now.
    QVERIFY(watch.judge(r));
    QCOMPARE(r.fault, ReplyFault::Collision);
    QVERIFY(watch.seen());
    // Told once per port opening.
    Result again = modbus::judgeReply(kReadAnyTemp, frame("01 83 02") + frame("02 83 02"), 7);
    QVERIFY(!watch.judge(again));
    // The return value is false the second time, yet the fault is still set, so later results keep
    // their right cause.
    QCOMPARE(again.fault, ReplyFault::Collision);
    watch.reset();
    QVERIFY(!watch.seen());
    // Two replies to a single station's request are no collision, only a wrong reply.
    Result single =
        modbus::judgeReply(kReadTemp, frame("01 03 02 00 EB") + frame("02 03 02 00 EC"), 7);
    QVERIFY(!watch.judge(single));
    QCOMPARE(single.outcome, Outcome::WrongReply);
    QVERIFY(single.fault != ReplyFault::Collision);
    QVERIFY(!watch.seen());
}

void TestLineMatching::lateFrameOfAnotherStation()
{
    modbus::CollisionWatch watch;
    Result r = modbus::judgeReply(kReadAnyTemp, frame("01 03 02 00 EB"), 7);
    // Besides judging, this call remembers that station 1 answered the request to station 0; the
    // late frames below are compared with it.
    QVERIFY(!watch.judge(r));
    QCOMPARE(r.outcome, Outcome::Reply);
    // The station that answered, again: no sign of another module.
    QVERIFY(!watch.lateFrame(frame("01 03 02 00 EB")));
    // The byte 02 differs from station 1, but a lone byte is no complete frame and so no proof of
    // a second module.
    QVERIFY(!watch.lateFrame(QByteArray::fromHex("02")));
    QVERIFY(!watch.seen());
    QVERIFY(watch.lateFrame(frame("02 03 02 00 EC")));
    QVERIFY(watch.seen());
    // Station 3 is a further module, but the collision has been told already.
    QVERIFY(!watch.lateFrame(frame("03 03 02 00 EC")));

    // A new request forgets who answered the last one.
    watch.reset();
    Result next = modbus::judgeReply(kReadAnyTemp, frame("01 03 02 00 EB"), 7);
    watch.judge(next);
    watch.requestSent();
    // After requestSent() the same frame from station 2 that counted above has no answering
    // station to be compared with.
    QVERIFY(!watch.lateFrame(frame("02 03 02 00 EC")));
    // Nor does a reply to a single station name a station for station 0.
    Result own = modbus::judgeReply(kReadTemp, frame("01 03 02 00 EB"), 7);
    watch.judge(own);
    QVERIFY(!watch.lateFrame(frame("02 03 02 00 EC")));
    QVERIFY(!watch.seen());
}

// A scan that finds two modules sets seen() without using up the one-time notice, so the watch has
// to keep "seen" and "told" apart.
void TestLineMatching::scanFindingIsACollisionToo()
{
    modbus::CollisionWatch watch;
    watch.modulesFound(1);
    QVERIFY(!watch.seen());
    watch.modulesFound(2);
    QVERIFY(watch.seen());
    // Replies that collide later are still told: the scan's table showed its own finding.
    Result r = modbus::judgeReply(kReadAnyTemp, frame("01 83 02") + frame("02 83 02"), 7);
    QVERIFY(watch.judge(r));
    watch.reset();
    QVERIFY(!watch.seen());
}

// Each row raises at most one counter, and the time is kept for a real reply alone: an exception
// is counted but leaves it unset.
void TestLineMatching::statsCountEachKind_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<ReplyFault>("fault");
    QTest::addColumn<QByteArray>("reply");
    // replies, noReplies, crcFaults, exceptions, lineNoise
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<bool>("replyTime");
    const QByteArray reply = frame("01 03 02 00 EB");
    QTest::newRow("reply") << Outcome::Reply << ReplyFault::None << reply
                           << QList<int>{1, 0, 0, 0, 0} << true;
    // The outcome is Reply but no bytes came, so neither the reply counter nor the reply time may
    // change.
    QTest::newRow("a request that expects none")
        << Outcome::Reply << ReplyFault::None << QByteArray() << QList<int>{0, 0, 0, 0, 0} << false;
    QTest::newRow("no reply") << Outcome::NoReply << ReplyFault::None << QByteArray()
                              << QList<int>{0, 1, 0, 0, 0} << false;
    QTest::newRow("CRC fault") << Outcome::WrongReply << ReplyFault::Crc << reply
                               << QList<int>{0, 0, 1, 0, 0} << false;
    // A reply from another station has no counter among these five, unlike a CRC fault or line
    // noise.
    QTest::newRow("other station") << Outcome::WrongReply << ReplyFault::OtherStation << reply
                                   << QList<int>{0, 0, 0, 0, 0} << false;
    QTest::newRow("exception") << Outcome::Exception << ReplyFault::None << frame("01 83 02")
                               << QList<int>{0, 0, 0, 1, 0} << false;
    QTest::newRow("line noise") << Outcome::WrongReply << ReplyFault::LineNoise << reply
                                << QList<int>{0, 0, 0, 0, 1} << false;
    QTest::newRow("withdrawn") << Outcome::Withdrawn << ReplyFault::None << QByteArray()
                               << QList<int>{0, 0, 0, 0, 0} << false;
    QTest::newRow("line lost") << Outcome::LineLost << ReplyFault::None << QByteArray()
                               << QList<int>{0, 0, 0, 0, 0} << false;
}

void TestLineMatching::statsCountEachKind()
{
    QFETCH(Outcome, outcome);
    QFETCH(ReplyFault, fault);
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, counts);
    QFETCH(bool, replyTime);
    modbus::LineStats stats;
    Result r;
    r.outcome = outcome;
    r.fault = fault;
    r.reply = reply;
    // Every row passes 43 ms, so an unset time afterwards shows that count() left it out on
    // purpose of the outcome.
    stats.count(r, 43ms);
    QCOMPARE((QList<int>{stats.replies, stats.noReplies, stats.crcFaults, stats.exceptions,
                         stats.lineNoise}),
             counts);
    QCOMPARE(stats.lastReplyTime,
             replyTime ? std::optional<std::chrono::milliseconds>(43ms) : std::nullopt);
    // count() deals with outcomes; the number of requests is not raised here.
    QCOMPARE(stats.requests, 0);
}

// mark() returns true when the station was not marked before, which serves as the signal to tell
// the user. Clearing station 1 leaves station 7 marked and makes the next mark(1) return true
// again.
void TestLineMatching::singleReadsPerStation()
{
    modbus::SingleReadPolicy policy;
    QVERIFY(!policy.singleReads(1));
    QVERIFY(policy.mark(1));
    // Marked once: the user is told once.
    QVERIFY(!policy.mark(1));
    QVERIFY(policy.mark(7));
    QVERIFY(policy.singleReads(1));
    QVERIFY(policy.singleReads(7));
    QVERIFY(!policy.singleReads(2));
    policy.clear(1);
    QVERIFY(!policy.singleReads(1));
    QVERIFY(policy.singleReads(7));
    QVERIFY(policy.mark(1));
    policy.clearAll();
    QVERIFY(!policy.singleReads(1));
    QVERIFY(!policy.singleReads(7));
}

// The marks that saved traffic logs and the monitor have always carried.
void TestLineMatching::senderLabels_data()
{
    QTest::addColumn<modbus::Sender>("sender");
    QTest::addColumn<QString>("label");
    // Nobody has an empty mark rather than a word of its own.
    QTest::newRow("nobody") << modbus::Sender::Nobody << QString();
    QTest::newRow("buttons") << modbus::Sender::Buttons << "buttons";
    QTest::newRow("live") << modbus::Sender::Live << "live";
    QTest::newRow("scan") << modbus::Sender::Scan << "scan";
    QTest::newRow("profile") << modbus::Sender::Profile << "profile";
    QTest::newRow("cli") << modbus::Sender::Cli << "cli";
}

void TestLineMatching::senderLabels()
{
    QFETCH(modbus::Sender, sender);
    QFETCH(QString, label);
    QCOMPARE(QString(modbus::senderLabel(sender)), label);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestLineMatching)
#include "test_linematching.moc"
