// The rules that take an adapter's echo of a request away from the reply.

#include "modbus/codec.h"
#include "modbus/echo.h"

#include <QtTest>

using modbus::EchoFilter;
using modbus::EchoMode;

// Qt Test stores column values in QVariant, so these types must be declared as metatypes, at
// global scope and ahead of the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(modbus::EchoMode)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<modbus::EchoMode>)

namespace
{

// Builds a full frame, CRC included, from hex text. Text that does not parse gives an empty array
// instead of an exception; the constants below are initialised before main, where nothing could
// catch one.
QByteArray frame(const char *text)
{
    return codec::buildFrame(QString::fromLatin1(text)).value_or(QByteArray());
}

// Requests of the tool and the module's replies to them (CRC appended).
const QByteArray kRead = frame("01 03 00 1E 00 02");
// A 03 reply has a byte count (04) where the request has an address, followed by the values 1 and
// 5. With the CRC it is 9 bytes against the 8 of the request, so the two cannot be mistaken for
// each other.
const QByteArray kReadReply = frame("01 03 04 00 01 00 05");
const QByteArray kWrite = frame("01 06 01 F4 00 64"); // its reply is the same frame
// Two registers with four data bytes make this request 13 bytes long. The reply repeats only the
// first six bytes and adds its own CRC, 8 bytes in all, so a full copy of the request can only be
// an echo.
const QByteArray kBlockWrite = frame("01 10 06 04 00 02 04 27 10 27 10");
const QByteArray kBlockWriteReply = frame("01 10 06 04 00 02");
// An exception reply sets the top bit of the function code, 03 becoming 83, so it differs from the
// request at its second byte.
const QByteArray kException = frame("01 83 02");

} // namespace

// Works upwards from the stateless splitEcho, through EchoFilter with a whole reception per call,
// to EchoFilter fed read by read, and ends with the helpers for settling reads, probes and mode
// names. The recurring difficulty is function 06, whose normal reply equals its request: one copy
// may be echo or reply, and only knowledge of the port or further bytes can tell. For 03 and 16 a
// lone copy is clearly an echo.
class TestEcho : public QObject
{
    Q_OBJECT
private slots:
    void splitEcho_data();
    void splitEcho();
    void filterSequence();
    void filterModes_data();
    void filterModes();
    void arrivingBytes_data();
    void arrivingBytes();
    void whatSettlesThePort_data();
    void whatSettlesThePort();
    void settlingRead_data();
    void settlingRead();
    void probeAnswer_data();
    void probeAnswer();
    void modeText_data();
    void modeText();
};

void TestEcho::splitEcho_data()
{
    // The first three columns are the input, the last three the fields of the returned EchoSplit.
    // portEchoing is what the caller already knows about the port, and the function keeps no
    // memory of its own.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("portEchoing");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("echoTaken");
    QTest::addColumn<bool>("awaiting");

    QTest::newRow("03 reply alone") << kRead << kReadReply << false << kReadReply << false << false;
    QTest::newRow("03 echo and reply")
        << kRead << kRead + kReadReply << false << kReadReply << true << false;
    QTest::newRow("03 echo and reply, port echoing")
        << kRead << kRead + kReadReply << true << kReadReply << true << false;
    QTest::newRow("03 echo alone: no 03 reply equals its request")
        << kRead << kRead << false << QByteArray() << true << true;
    // Awaiting ends with the first byte behind the copy, not with a complete reply: 8 + 3 bytes
    // come in and the 3 are handed on.
    QTest::newRow("03 echo and the start of the reply")
        << kRead << kRead + kReadReply.left(3) << false << kReadReply.left(3) << true << false;
    QTest::newRow("03 echo and an exception")
        << kRead << kRead + kException << false << kException << true << false;
    // This row and the next receive the same 8 bytes; portEchoing alone decides whether they are
    // the reply or the echo.
    QTest::newRow("06 copy alone on a plain port is the reply")
        << kWrite << kWrite << false << kWrite << false << false;
    QTest::newRow("06 copy alone on an echoing port is the echo")
        << kWrite << kWrite << true << QByteArray() << true << true;
    QTest::newRow("06 echo and reply")
        << kWrite << kWrite + kWrite << false << kWrite << true << false;
    QTest::newRow("16 echo and reply") << kBlockWrite << kBlockWrite + kBlockWriteReply << false
                                       << kBlockWriteReply << true << false;
    QTest::newRow("16 echo alone")
        << kBlockWrite << kBlockWrite << false << QByteArray() << true << true;
    QTest::newRow("16 reply alone")
        << kBlockWrite << kBlockWriteReply << false << kBlockWriteReply << false << false;
    // Four of eight bytes are not yet a copy, so echoTaken stays false. On an echoing port they
    // are held back as the beginning of one; the next row hands the same bytes on, because the
    // port is plain.
    QTest::newRow("start of the echo on an echoing port")
        << kWrite << kWrite.left(4) << true << QByteArray() << false << true;
    QTest::newRow("start of a 06 reply on a plain port")
        << kWrite << kWrite.left(4) << false << kWrite.left(4) << false << false;
    // With no bytes at all awaiting is false, even on an echoing port: it reports a full or
    // partial echo that was seen, not mere silence.
    QTest::newRow("nothing yet") << kRead << QByteArray() << true << QByteArray() << false << false;
    // The copy is compared as a whole. When its last byte fails to match, all bytes are handed on,
    // although the port is marked as echoing.
    QTest::newRow("a damaged echo is no echo")
        << kRead << QByteArray(kRead).replace(7, 1, "\x00") + kReadReply << true
        << QByteArray(kRead).replace(7, 1, "\x00") + kReadReply << false << false;
    // The copy must begin at the first byte received; one byte in front and nothing is taken away,
    // since there is no search further in.
    QTest::newRow("a byte before the copy")
        << kRead << QByteArray(1, '\0') + kRead + kReadReply << false
        << QByteArray(1, '\0') + kRead + kReadReply << false << false;
}

void TestEcho::splitEcho()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(bool, portEchoing);
    QFETCH(QByteArray, reply);
    QFETCH(bool, echoTaken);
    QFETCH(bool, awaiting);
    const modbus::EchoSplit split = modbus::splitEcho(request, received, portEchoing);
    // Comparing hex text instead of raw bytes makes a failure message show readable frames.
    QCOMPARE(split.reply.toHex(' '), reply.toHex(' '));
    QCOMPARE(split.echoTaken, echoTaken);
    QCOMPARE(split.awaitingReply, awaiting);
}

// One opened port on an echoing adapter, as the buttons meet it.
void TestEcho::filterSequence()
{
    // The steps below build on each other: the filter carries its mark from one take to the next,
    // so moving a step changes what the later ones should give.
    EchoFilter filter; // auto
    QVERIFY(!filter.echoing());

    // A 06 whose echo and reply come together marks the port and is told once.
    modbus::EchoSplit split = filter.take(kWrite, kWrite + kWrite);
    QCOMPARE(split.reply, kWrite);
    // firstEcho speaks for the latest take: true here, and false again after the next one although
    // an echo is removed there too.
    QVERIFY(filter.firstEcho());
    QVERIFY(filter.echoing());

    // From now on a lone copy of a 06 is its echo; the reply is awaited.
    split = filter.take(kWrite, kWrite);
    QVERIFY(split.awaitingReply);
    QVERIFY(split.reply.isEmpty());
    QVERIFY(!filter.firstEcho());
    // The echo judged a moment ago is passed in again with the reply behind it. The bytes are
    // split anew from the start: 16 in, the last 8 out.
    split = filter.take(kWrite, kWrite + kWrite);
    QCOMPARE(split.reply, kWrite);
    QVERIFY(!filter.firstEcho());

    split = filter.take(kRead, kRead + kReadReply);
    QCOMPARE(split.reply, kReadReply);

    // A reply without echo (the adapter was changed under a running tool) still gets through.
    split = filter.take(kRead, kReadReply);
    QCOMPARE(split.reply, kReadReply);
    // One reply without an echo does not clear the mark; of the calls in this sequence only reset
    // does.
    QVERIFY(filter.echoing());

    // Closing the port forgets the adapter: a 06 copy is a reply again, and a new echo is told.
    filter.reset();
    QVERIFY(!filter.echoing());
    split = filter.take(kWrite, kWrite);
    QCOMPARE(split.reply, kWrite);
    QVERIFY(!split.echoTaken);
    split = filter.take(kRead, kRead + kReadReply);
    QVERIFY(filter.firstEcho());
}

void TestEcho::filterModes_data()
{
    // Each row gets a fresh filter and a single take, so echoingAfter shows what that one
    // reception taught it and told whether it was reported as a first echo.
    QTest::addColumn<EchoMode>("mode");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("awaiting");
    QTest::addColumn<bool>("echoingAfter");
    QTest::addColumn<bool>("told");

    QTest::newRow("auto, first 06 copy is the reply")
        << EchoMode::Auto << kWrite << kWrite << kWrite << false << false << false;
    QTest::newRow("auto, 03 echo marks the port")
        << EchoMode::Auto << kRead << kRead + kReadReply << kReadReply << false << true << true;
    // Taking an echo away and marking the port are separate: the copy is dropped and told, yet
    // echoing stays false because no reply followed it.
    QTest::newRow("auto, lone 03 copy is dropped but proves nothing")
        << EchoMode::Auto << kRead << kRead << QByteArray() << true << false << true;
    QTest::newRow("on, first 06 copy is the echo")
        << EchoMode::On << kWrite << kWrite << QByteArray() << true << true << true;
    // In this mode the port counts as echoing from the start, and a missing echo does not change
    // that; nothing is told as nothing was removed.
    QTest::newRow("on, reply without echo")
        << EchoMode::On << kRead << kReadReply << kReadReply << false << true << false;
    // All 17 bytes, 8 of echo and 9 of reply, pass through, and the port is not marked either.
    QTest::newRow("off, echo and reply stay as they are")
        << EchoMode::Off << kRead << kRead + kReadReply << kRead + kReadReply << false << false
        << false;
    QTest::newRow("off, lone 03 copy stays")
        << EchoMode::Off << kRead << kRead << kRead << false << false << false;
}

void TestEcho::filterModes()
{
    QFETCH(EchoMode, mode);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, reply);
    QFETCH(bool, awaiting);
    QFETCH(bool, echoingAfter);
    QFETCH(bool, told);
    EchoFilter filter(mode);
    const modbus::EchoSplit split = filter.take(request, received);
    QCOMPARE(split.reply.toHex(' '), reply.toHex(' '));
    QCOMPARE(split.awaitingReply, awaiting);
    QCOMPARE(filter.echoing(), echoingAfter);
    QCOMPARE(filter.firstEcho(), told);
}

// Reads of the port as they come: each row is the bytes of successive reads, "|" ending the
// frame; what is left after the echo is dropped must be the reply.
void TestEcho::arrivingBytes_data()
{
    QTest::addColumn<EchoMode>("mode");
    QTest::addColumn<bool>("marked"); // the port showed an echo before
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("told");

    const QByteArray end; // an empty read: the frame has ended
    QTest::newRow("03 echo and reply in one read")
        << EchoMode::Auto << false << kRead << QList<QByteArray>{kRead + kReadReply, end}
        << kReadReply << true;
    QTest::newRow("03 echo, later the reply")
        << EchoMode::Auto << false << kRead << QList<QByteArray>{kRead, kReadReply, end}
        << kReadReply << true;
    // The text "06" is a marker for the test loop, not port data: there the next request is sent.
    // The 03 exchange has marked the port by then, so the first 06 copy is dropped at its frame
    // end and the second is handed on.
    QTest::newRow("03 echo, reply in the next read, then a 06 copy alone is its echo")
        << EchoMode::Auto << false << kRead
        << QList<QByteArray>{kRead, kReadReply, end, QByteArray("06"), kWrite, end, kWrite, end}
        << kReadReply + kWrite << true;
    // The reads are 3, then 5 + 2, then 7 bytes. The echo is complete only within the second read,
    // and the 2 reply bytes in the same read must survive its removal.
    QTest::newRow("03 echo split inside")
        << EchoMode::Auto << false << kRead
        << QList<QByteArray>{kRead.left(3), kRead.mid(3) + kReadReply.left(2), kReadReply.mid(2),
                             end}
        << kReadReply << true;
    QTest::newRow("03 reply without echo")
        << EchoMode::Auto << false << kRead << QList<QByteArray>{kReadReply, end} << kReadReply
        << false;
    // Until the frame ends this looks exactly like the next row. The end without a second copy
    // makes the first one the reply.
    QTest::newRow("06 on a plain port: the copy is the reply")
        << EchoMode::Auto << false << kWrite << QList<QByteArray>{kWrite, end} << kWrite << false;
    QTest::newRow("06 echo, then its reply in the next read")
        << EchoMode::Auto << false << kWrite << QList<QByteArray>{kWrite, kWrite, end} << kWrite
        << true;
    // Nothing is told here because the first echo was already seen while the port was being
    // marked, before this request.
    QTest::newRow("06 on a marked port, echo and reply in two frames")
        << EchoMode::Auto << true << kWrite << QList<QByteArray>{kWrite, end, kWrite, end} << kWrite
        << false;
    QTest::newRow("06 with the echo on, from the first request")
        << EchoMode::On << false << kWrite << QList<QByteArray>{kWrite, end, kWrite, end} << kWrite
        << true;
    QTest::newRow("16 echo and reply")
        << EchoMode::Auto << false << kBlockWrite
        << QList<QByteArray>{kBlockWrite + kBlockWriteReply, end} << kBlockWriteReply << true;
    QTest::newRow("off keeps the echo")
        << EchoMode::Off << false << kRead << QList<QByteArray>{kRead + kReadReply, end}
        << kRead + kReadReply << false;
}

void TestEcho::arrivingBytes()
{
    QFETCH(EchoMode, mode);
    QFETCH(bool, marked);
    QFETCH(QByteArray, request);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, reply);
    QFETCH(bool, told);

    EchoFilter filter(mode);
    if (marked) {
        // Marks the port the way real traffic would, with one 03 exchange. The return value is the
        // number of leading bytes to drop, here the 8 of the request.
        filter.sent(kRead);
        QCOMPARE(filter.leadingEcho(kRead + kReadReply, false), kRead.size());
    }
    // leadingEcho is not given the request, so sent must come first for every new one; otherwise
    // the bytes would be compared with the previous request.
    filter.sent(request);
    QByteArray buffer;
    QByteArray handedOn;
    bool wasTold = false;
    for (const QByteArray &read : reads) {
        // The marker must not reach the buffer, and it is not a frame end either, hence the
        // continue.
        if (read == "06") { // a new request: the single write
            filter.sent(kWrite);
            continue;
        }
        buffer += read;
        // The filter sees everything still buffered, not just the new read, because a copy can be
        // spread over several reads. The second argument tells it that the frame has ended.
        const qsizetype drop = filter.leadingEcho(buffer, read.isEmpty());
        // firstEcho can be false again after the next call, so a single true has to be remembered
        // here.
        wasTold = wasTold || filter.firstEcho();
        // The drop comes before the frame end is handled, so that an echo recognised only at the
        // end does not go out with the buffer.
        buffer.remove(0, drop);
        if (read.isEmpty()) { // frame end: the buffer goes to its reader
            handedOn += buffer;
            buffer.clear();
        }
    }
    QCOMPARE(handedOn.toHex(' '), reply.toHex(' '));
    QCOMPARE(wasTold, told);
}

// What an opened port in auto learns from the bytes after one request: each row is the
// successive reads, an empty one ending the frame. Only a copy followed by a reply shows an
// echo, only a reply with no copy before it shows a plain port; a lone 06 copy, or a copy with
// a stray byte after it, shows nothing and nothing is taken away.
void TestEcho::whatSettlesThePort_data()
{
    // echoing and known are separate answers: known false means undecided, and echoing is then
    // false as well. A plain port is known true with echoing false.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("handedOn");
    QTest::addColumn<bool>("echoing");
    QTest::addColumn<bool>("known");

    const QByteArray end;
    const QByteArray stray("\xff", 1);
    QTest::newRow("03 reply alone: plain")
        << kRead << QList<QByteArray>{kReadReply, end} << kReadReply << false << true;
    QTest::newRow("03 reply in pieces: plain")
        << kRead << QList<QByteArray>{kReadReply.left(2), kReadReply.mid(2), end} << kReadReply
        << false << true;
    QTest::newRow("03 echo and reply: echoing")
        << kRead << QList<QByteArray>{kRead + kReadReply, end} << kReadReply << true << true;
    // The echo is dropped at the first frame end, and that alone proves nothing. The filter has to
    // remember it across the frame end, so that the late reply can complete the proof.
    QTest::newRow("03 echo, the reply 250 ms later in a frame of its own: echoing")
        << kRead << QList<QByteArray>{kRead, end, kReadReply, end} << kReadReply << true << true;
    QTest::newRow("03 echo alone: not known")
        << kRead << QList<QByteArray>{kRead, end} << QByteArray() << false << false;
    // The copy of a 03 is removed even so, since it cannot be a reply, but one stray byte is not a
    // reply that would prove the port echoing.
    QTest::newRow("03 echo and a stray byte: not known")
        << kRead << QList<QByteArray>{kRead + stray, end} << stray << false << false;
    QTest::newRow("03 exception alone: plain")
        << kRead << QList<QByteArray>{kException, end} << kException << false << true;
    QTest::newRow("06 copy alone: not known")
        << kWrite << QList<QByteArray>{kWrite, end} << kWrite << false << false;
    // Unlike the 03 row above, the copy may itself be the reply here. Dropping it because of one
    // stray byte would lose a genuine answer, so all 9 bytes stay.
    QTest::newRow("06 copy and a stray byte in one read: not known, nothing taken")
        << kWrite << QList<QByteArray>{kWrite + stray, end} << kWrite + stray << false << false;
    QTest::newRow("06 copy, then a stray byte: not known, nothing taken")
        << kWrite << QList<QByteArray>{kWrite, stray, end} << kWrite + stray << false << false;
    QTest::newRow("06 copy and the module's copy: echoing")
        << kWrite << QList<QByteArray>{kWrite + kWrite, end} << kWrite << true << true;
    // The first copy stays in the buffer past its frame end. Only when the second brings it to 16
    // bytes are the leading 8 recognised as echo and dropped.
    QTest::newRow("06 copy, the module's copy after the frame end: echoing")
        << kWrite << QList<QByteArray>{kWrite, end, kWrite, end} << kWrite << true << true;
    QTest::newRow("06 exception alone: plain")
        << kWrite << QList<QByteArray>{frame("01 86 02"), end} << frame("01 86 02") << false
        << true;
    QTest::newRow("16 echo alone: not known")
        << kBlockWrite << QList<QByteArray>{kBlockWrite, end} << QByteArray() << false << false;
}

void TestEcho::whatSettlesThePort()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, handedOn);
    QFETCH(bool, echoing);
    QFETCH(bool, known);

    EchoFilter filter;
    QVERIFY(!filter.known());
    filter.sent(request);
    QByteArray buffer;
    for (const QByteArray &read : reads) {
        buffer += read;
        // Unlike the loop in arrivingBytes, the buffer is not emptied at a frame end, so bytes
        // left from one frame are judged together with the next.
        buffer.remove(0, filter.leadingEcho(buffer, read.isEmpty()));
    }
    QCOMPARE(buffer.toHex(' '), handedOn.toHex(' '));
    QCOMPARE(filter.echoing(), echoing);
    QCOMPARE(filter.known(), known);

    // What the port is known for decides the next 06's lone copy: the reply on a plain port, the
    // echo on an echoing one; on a port still unknown it stays, for its reader to judge.
    filter.sent(kWrite);
    const qsizetype drop = filter.leadingEcho(kWrite, true);
    // On an echoing port all 8 bytes go and echoOnly confirms that no reply came with them. In the
    // other two cases nothing is dropped.
    QCOMPARE(drop, echoing ? kWrite.size() : 0);
    QCOMPARE(filter.echoOnly(), echoing);
    filter.handedOver();
    // A lone 06 copy is no evidence either way, so neither judging it nor handing it over may
    // change what is known.
    QCOMPARE(filter.known(), known);
}

void TestEcho::settlingRead_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<std::optional<QByteArray>>("read");
    // Station and register are kept and the written value gives way to a count of one: 01 06 01F4
    // 0064 becomes 01 03 01F4 0001. A 03 can settle what a lone 06 copy leaves open, as its reply
    // cannot equal the request.
    QTest::newRow("06 of CH1 offset: 03 of it")
        << kWrite << std::optional<QByteArray>(frame("01 03 01 F4 00 01"));
    QTest::newRow("06 at station 0: 03 at station 0")
        << frame("00 06 00 1E 00 05") << std::optional<QByteArray>(frame("00 03 00 1E 00 01"));
    // The value 55 AA must not be carried over, because in a 03 those two bytes are the register
    // count.
    QTest::newRow("06 restart: 03 of its register")
        << frame("07 06 00 25 55 AA") << std::optional<QByteArray>(frame("07 03 00 25 00 01"));
    // No read is needed for a 16: its reply is shorter than the request, so a full copy is already
    // known to be an echo.
    QTest::newRow("16: its reply is no copy") << kBlockWrite << std::optional<QByteArray>();
    QTest::newRow("03: none") << kRead << std::optional<QByteArray>();
}

void TestEcho::settlingRead()
{
    QFETCH(QByteArray, write);
    QFETCH(std::optional<QByteArray>, read);
    QCOMPARE(modbus::settlingRead(write), read);
}

void TestEcho::probeAnswer_data()
{
    QTest::addColumn<QByteArray>("probe");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<std::optional<QByteArray>>("answer");

    QTest::newRow("answer alone") << kRead << kReadReply << std::optional<QByteArray>(kReadReply);
    QTest::newRow("echo and answer")
        << kRead << kRead + kReadReply << std::optional<QByteArray>(kReadReply);
    QTest::newRow("echo alone") << kRead << kRead << std::optional<QByteArray>();
    // probeAnswer is told nothing about the port, and here a bare copy counts as no answer.
    // splitEcho, by contrast, takes the same bytes as the reply on a plain port.
    QTest::newRow("06 probe copied back") << kWrite << kWrite << std::optional<QByteArray>();
    QTest::newRow("part of the echo") << kRead << kRead.left(5) << std::optional<QByteArray>();
    QTest::newRow("nothing") << kRead << QByteArray() << std::optional<QByteArray>();
    // The length is given explicitly because a zero byte would otherwise end the literal. Bytes
    // that resemble no echo come back unchecked, so judging them is left to the caller.
    QTest::newRow("garbage is handed on") << kRead << QByteArray("\xff\x00", 2)
                                          << std::optional<QByteArray>(QByteArray("\xff\x00", 2));
}

void TestEcho::probeAnswer()
{
    QFETCH(QByteArray, probe);
    QFETCH(QByteArray, received);
    QFETCH(std::optional<QByteArray>, answer);
    QCOMPARE(modbus::probeAnswer(probe, received), answer);
}

void TestEcho::modeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<EchoMode>>("mode");
    QTest::newRow("auto") << "auto" << std::optional<EchoMode>(EchoMode::Auto);
    QTest::newRow("on") << "on" << std::optional<EchoMode>(EchoMode::On);
    // Blanks around the word and letter case are ignored, but the word itself must match; "true"
    // is refused instead of being read as on.
    QTest::newRow("off, any case, blanks") << " OFF " << std::optional<EchoMode>(EchoMode::Off);
    QTest::newRow("true is not a mode") << "true" << std::optional<EchoMode>();
    QTest::newRow("empty") << "" << std::optional<EchoMode>();
}

void TestEcho::modeText()
{
    QFETCH(QString, text);
    QFETCH(std::optional<EchoMode>, mode);
    QCOMPARE(modbus::echoModeFromText(text), mode);
    // The name written for a mode must read back as the same mode. An empty optional has no mode
    // to dereference, so those rows stop at the first comparison.
    if (mode)
        QCOMPARE(modbus::echoModeFromText(modbus::echoModeText(*mode)), mode);
}

// This main creates no application object. The moc file included after it is needed because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_APPLESS_MAIN(TestEcho)
#include "test_echo.moc"
