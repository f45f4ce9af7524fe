// The saved traffic log's lines and the meanings device/ gives them: tables of frames, from the
// register map and the module's replies as the simulator gives them.
#include "device/describe.h"
#include "modbus/codec.h"
#include "line/trafficlog.h"

#include <QtTest>

namespace
{
// Takes a frame as hex text without its checksum and has the codec complete it: "01 03 00 28 00
// 01" gains 04 02 at the end. Text the codec rejects gives an empty array, so a typing slip in a
// row shows up as a failed comparison.
QByteArray frame(const char *text)
{
    return codec::buildFrame(QString::fromLatin1(text)).value_or(QByteArray());
}
} // namespace

class TestTrafficLog : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void replies_data();
    void replies();
    void lines_data();
    void lines();
    void noiseLines_data();
    void noiseLines();
    void logReadsEachReplyAgainstItsRequest();
    void loneCopyOfAWrite_data();
    void loneCopyOfAWrite();
};

// Rows for what a request means, covering single reads, ranges and writes. The text literals are
// stored as QString from UTF-8, so this source has to stay in that encoding.
void TestTrafficLog::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("01 03 00 28 00 01") << frame("01 03 00 28 00 01") << "读 CH1 实时温度";
    // Channels follow each other by register: CH1 is at 0x28, so 0x2F is 7 further on and belongs
    // to CH8. A range within one field is named by its first and last channel.
    QTest::newRow("01 03 00 2F 00 01") << frame("01 03 00 2F 00 01") << "读 CH8 实时温度";
    QTest::newRow("01 03 00 28 00 08") << frame("01 03 00 28 00 08") << "读 CH1-CH8 实时温度";
    QTest::newRow("01 03 06 6A 00 01") << frame("01 03 06 6A 00 01") << "读 CH3 电阻值";
    // A range over different fields is named by its first and last register, with the count added.
    QTest::newRow("01 03 00 1E 00 06")
        << frame("01 03 00 1E 00 06") << "读 站地址 至 校验位 (6 个寄存器)";
    QTest::newRow("00 03 00 21 00 01") << frame("00 03 00 21 00 01") << "读 模块 ID";
    // A register not in the map is still described, by its address in hex.
    QTest::newRow("01 03 70 00 00 01") << frame("01 03 70 00 00 01") << "读 寄存器 0x7000";
    QTest::newRow("01 06 06 04 04 D2") << frame("01 06 06 04 04 D2") << "写 CH1 K 值 = 1234";
    // Offsets are signed: 0xFF6A is 65386 as an unsigned number and -150 as a signed one.
    QTest::newRow("01 06 01 F5 FF 6A") << frame("01 06 01 F5 FF 6A") << "写 CH2 偏移量 = -150";
    QTest::newRow("01 06 00 DC 00 10") << frame("01 06 00 DC 00 10") << "写 CH1 传感器类型 = K";
    QTest::newRow("01 06 00 1F 00 0B") << frame("01 06 00 1F 00 0B") << "写 波特率 = 115200 bit/s";
    // This write and the next are commands, so the text gives their effect and not a register and
    // value.
    QTest::newRow("01 06 00 25 55 AA") << frame("01 06 00 25 55 AA") << "重启模块";
    // The byte count 0x10 is 16, two bytes for each of the 8 registers. Equal values are written
    // once in the text, whereas the row after it lists 11 and 22 separately.
    QTest::newRow("01 06 01 09 A5 5A") << frame("01 06 01 09 A5 5A") << "通讯复位";
    QTest::newRow("01 10 02 58 00 08 ... 8 x 1")
        << frame("01 10 02 58 00 08 10 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01")
        << "写 CH1-CH8 使能 = 开启";
    QTest::newRow("01 10 06 04 00 02 04 00 0B 00 16")
        << frame("01 10 06 04 00 02 04 00 0B 00 16") << "写 CH1-CH2 K 值 = 11, 22";
    // Built from raw hex because frame() would add a correct checksum. A frame that fails the
    // check has no meaning, so the text is empty.
    QTest::newRow("bad CRC") << QByteArray::fromHex("010300280001FFFF") << "";
}

void TestTrafficLog::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, meaning);
    QCOMPARE(device::describeRequest(request), meaning);
}

// A reply to a read carries no register address, so these rows pair it with its request, which
// tells what the numbers are.
void TestTrafficLog::replies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("meaning");
    // 0x00EB is 235 tenths, shown as 23.5. The next row has 0xF800, which stands for a sensor
    // fault and must not be printed as a temperature.
    QTest::newRow("01 03 02 00 EB")
        << frame("01 03 00 28 00 01") << frame("01 03 02 00 EB") << "CH1 实时温度 = 23.5 ℃";
    QTest::newRow("01 03 02 F8 00: sensor fault")
        << frame("01 03 00 29 00 01") << frame("01 03 02 F8 00") << "CH2 实时温度 = 错误";
    // Mixes the special cases in one reply: 0xFFFB is -5 and gives -0.5, the third value is a
    // fault, and 0x03E8 is 1000 and gives 100 with no decimal. The unit comes once, at the end.
    QTest::newRow("eight temperatures")
        << frame("01 03 00 28 00 08")
        << frame("01 03 10 00 EB FF FB F8 00 00 00 03 E8 00 01 00 02 00 03")
        << "CH1-CH8 实时温度 = 23.5, -0.5, 错误, 0, 100, 0.1, 0.2, 0.3 ℃";
    // Six registers, each decoded by its own rule: 0x00FB is 251 and becomes 25.1 ℃, while 0x1234
    // is a plain number, 4660.
    QTest::newRow("module registers")
        << frame("01 03 00 1E 00 06") << frame("01 03 0C 00 01 00 05 00 FB 12 34 00 02 00 01")
        << "站地址 至 校验位 (6 个寄存器) = 1, 9600 bit/s, 25.1 ℃, 4660, 2.0, ODD";
    QTest::newRow("echo of a write")
        << frame("01 06 06 04 04 D2") << frame("01 06 06 04 04 D2") << "已写 CH1 K 值";
    // A single write is confirmed by an exact copy of the request. Here the last byte differs, D3
    // for D2, so it counts as an error and not as a write of another value.
    QTest::newRow("echo that differs")
        << frame("01 06 06 04 04 D2") << frame("01 06 06 04 04 D3") << "应答错误 (回送不符)";
    QTest::newRow("block write") << frame("01 10 06 04 00 02 04 00 0B 00 16")
                                 << frame("01 10 06 04 00 02") << "已写 CH1-CH2 K 值";
    // An exception reply carries the function code with its top bit set: 0x83 answers function 03.
    QTest::newRow("exception") << frame("01 03 70 00 00 01") << frame("01 83 02")
                               << "异常应答: 功能码 03, 异常码 02 (非法数据地址)";
    // The hint about the two seconds belongs to this request with code 02 alone; the next row
    // sends the same request, gets code 04 and has no hint.
    QTest::newRow("late reset refused")
        << frame("01 06 01 09 A5 5A") << frame("01 86 02")
        << "异常应答: 功能码 06, 异常码 02 (非法数据地址): 只在模块上电后 2 秒内有效";
    QTest::newRow("reset refused otherwise") << frame("01 06 01 09 A5 5A") << frame("01 86 04")
                                             << "异常应答: 功能码 06, 异常码 04 (从站设备故障)";
    // The codes as the form's lists decode them: the low byte.
    QTest::newRow("type and enable with high bytes")
        << frame("01 03 00 DC 00 01") << frame("01 03 02 01 1E") << "CH1 传感器类型 = RES";
    QTest::newRow("enable 01 01") << frame("01 03 02 58 00 01") << frame("01 03 02 01 01")
                                  << "CH1 使能 = 开启";
    // Here the high bytes of the code registers are 01, as in 0x0105, yet the text is the same as
    // for the row with zeros there.
    QTest::newRow("module registers with high bytes")
        << frame("01 03 00 1E 00 06") << frame("01 03 0C 00 01 01 05 00 FB 12 34 01 02 01 01")
        << "站地址 至 校验位 (6 个寄存器) = 1, 9600 bit/s, 25.1 ℃, 4660, 2.0, ODD";
    QTest::newRow("CRC fault") << frame("01 03 00 28 00 01")
                               << QByteArray::fromHex("01030200EBFFFF") << "应答错误 (CRC 校验错)";
    QTest::newRow("other station")
        << frame("01 03 00 28 00 01") << frame("07 03 02 00 EB") << "应答错误 (来自站 7)";
    // Station 0 in the request accepts a reply from any station, so the reply from 7 that was an
    // error in the row above is read normally.
    QTest::newRow("station 0 takes any")
        << frame("00 03 00 28 00 01") << frame("07 03 02 00 EB") << "CH1 实时温度 = 23.5 ℃";
    // One register was asked for but the reply carries four data bytes. The checksum is right, so
    // only the length gives it away.
    QTest::newRow("length") << frame("01 03 00 28 00 01") << frame("01 03 04 00 EB 00 EC")
                            << "应答错误 (长度不符)";
    // Without a request the reply cannot be tied to a register, so nothing is said about it.
    QTest::newRow("no request") << QByteArray() << frame("01 03 02 00 EB") << "";
}

void TestTrafficLog::replies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, meaning);
    QCOMPARE(device::describeReply(request, reply), meaning);
}

// The meaning is handed in as ready text, so these rows test the layout of the line and not the
// decoding. A wait of -1 means there is none to show, as for a request.
void TestTrafficLog::lines_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("since");
    QTest::addColumn<bool>("late");
    QTest::addColumn<bool>("noReply");
    QTest::addColumn<modbus::Sender>("sender");
    QTest::addColumn<QString>("meaning");
    QTest::addColumn<QString>("line");
    const QByteArray request = frame("01 03 00 28 00 01");
    const QByteArray reply = frame("01 03 02 00 EB");
    QTest::newRow("request")
        << true << request << -1 << false << false << modbus::Sender::Buttons << "读 CH1 实时温度"
        << "2026-12-31 12:34:56.789  TX  01 03 00 28 00 01 04 02  读 CH1 实时温度";
    // Frames sent from the buttons carry no sender mark, while the live, scan and cli senders are
    // named in brackets at the end.
    QTest::newRow("reply") << false << reply << 43 << false << false << modbus::Sender::Buttons
                           << "CH1 实时温度 = 23.5 ℃"
                           << "2026-12-31 12:34:56.789  RX  01 03 02 00 EB F8 0B (+43 ms)  CH1 "
                              "实时温度 = 23.5 ℃";
    QTest::newRow("late, of another sender")
        << false << reply << 812 << true << false << modbus::Sender::Live << "CH1 实时温度 = 23.5 ℃"
        << "2026-12-31 12:34:56.789  RX  01 03 02 00 EB F8 0B (+812 ms, 迟到)  CH1 实时温度 = "
           "23.5 ℃  [live]";
    // Silence has no bytes to show, so the line has "--" in place of a direction and gives the
    // wait as 731 ms.
    QTest::newRow("no reply") << false << QByteArray() << 731 << false << true
                              << modbus::Sender::Buttons << ""
                              << "2026-12-31 12:34:56.789  --  无应答 (等待 731 ms)";
    QTest::newRow("no meaning") << true << QByteArray::fromHex("55") << -1 << false << false
                                << modbus::Sender::Scan << ""
                                << "2026-12-31 12:34:56.789  TX  55  [scan]";
}

void TestTrafficLog::lines()
{
    QFETCH(bool, sent);
    QFETCH(QByteArray, bytes);
    QFETCH(int, since);
    QFETCH(bool, late);
    QFETCH(bool, noReply);
    QFETCH(modbus::Sender, sender);
    QFETCH(QString, meaning);
    QFETCH(QString, line);
    modbus::TrafficEntry e;
    e.when = QDateTime(QDate(2026, 12, 31), QTime(12, 34, 56, 789));
    e.sent = sent;
    e.bytes = bytes;
    e.sinceRequestMs = since;
    e.late = late;
    e.sender = sender;
    // The note stays unset otherwise, which is how a normal frame differs from an entry that
    // records silence.
    if (noReply)
        e.note = modbus::Outcome::NoReply;
    QCOMPARE(modbus::trafficLine(e, meaning), line);
}

void TestTrafficLog::noiseLines_data()
{
    QTest::addColumn<bool>("lineNoise");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("dropped");
    QTest::addColumn<modbus::Sender>("sender");
    QTest::addColumn<QString>("line");
    // Nothing was dropped here, but the count is still printed as 0 because the line reports
    // noise. 64 bytes is below the 256 that were kept in the two rows that follow.
    QTest::newRow("trickle to the deadline")
        << true << qint64(64) << qint64(0) << modbus::Sender::Buttons
        << "2026-12-31 12:34:56.789  --  线路有干扰: 收到 64 字节, 不是应答, 已丢弃 0 字节";
    // 1500000 received less 1499744 dropped leaves 256 bytes kept; the last row leaves the same,
    // 1000 - 744.
    QTest::newRow("flood to the deadline")
        << true << qint64(1500000) << qint64(1499744) << modbus::Sender::Cli
        << "2026-12-31 12:34:56.789  --  线路有干扰: 收到 1500000 字节, 不是应答, 已丢弃 1499744 "
           "字节  [cli]";
    // Without the wrong-reply note only the dropped count is told; the 1000 bytes received do not
    // appear.
    QTest::newRow("burst longer than a frame, then silence")
        << false << qint64(1000) << qint64(744) << modbus::Sender::Live
        << "2026-12-31 12:34:56.789  --  已丢弃 744 字节  [live]";
}

// A transaction that ended on line noise or dropped bytes says so on a line of its own.
void TestTrafficLog::noiseLines()
{
    QFETCH(bool, lineNoise);
    QFETCH(qint64, received);
    QFETCH(qint64, dropped);
    QFETCH(modbus::Sender, sender);
    QFETCH(QString, line);
    modbus::TrafficEntry e;
    e.when = QDateTime(QDate(2026, 12, 31), QTime(12, 34, 56, 789));
    e.noise = true;
    e.received = received;
    e.dropped = dropped;
    // A wait is set on purpose although no expected line contains it: a noise line must leave it
    // out.
    e.sinceRequestMs = 1316;
    e.sender = sender;
    if (lineNoise)
        e.note = modbus::Outcome::WrongReply;
    QCOMPARE(modbus::trafficLine(e, QString()), line);
}

void TestTrafficLog::logReadsEachReplyAgainstItsRequest()
{
    std::deque<modbus::TrafficEntry> entries;
    const auto add = [&](bool sent, const QByteArray &bytes, int since) {
        modbus::TrafficEntry e;
        // The number of entries so far serves as the milliseconds, which gives the four frames
        // rising times from 0 to 3.
        e.when = QDateTime(QDate(2026, 12, 31), QTime(8, 0, 0, int(entries.size())));
        e.sent = sent;
        e.bytes = bytes;
        e.sinceRequestMs = since;
        e.sender = modbus::Sender::Buttons;
        entries.push_back(e);
    };
    // Both replies are byte for byte the same, 0x00FB or 25.1 ℃, but the requests ask for
    // different registers. Matching a reply with the wrong request would therefore give the wrong
    // name, module temperature in place of CH2.
    add(true, frame("01 03 00 20 00 01"), -1);
    add(false, frame("01 03 02 00 FB"), 20);
    add(true, frame("01 03 00 29 00 01"), -1);
    add(false, frame("01 03 02 00 FB"), 21);
    const QStringList lines =
        modbus::trafficLog(entries, {device::describeRequest, device::describeReply});
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(1).endsWith(QStringLiteral("  模块温度 = 25.1 ℃")));
    QVERIFY(lines.at(3).endsWith(QStringLiteral("  CH2 实时温度 = 25.1 ℃")));
    // Without meanings the frames alone.
    QVERIFY(modbus::trafficLog(entries, {}).at(1).endsWith(QStringLiteral("(+20 ms)")));
}

// A write of one register is answered by a copy of itself, which looks just like an adapter
// echoing what was sent. Until it is known whether the port echoes, such a copy confirms nothing.
// Replies that differ from their request, an exception or a read, cannot be an echo and keep their
// normal meaning.
void TestTrafficLog::loneCopyOfAWrite_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("echoUnknown");
    QTest::addColumn<QString>("meaning");
    const QByteArray write = frame("01 06 01 F4 00 05");
    const QString unconfirmed = QStringLiteral("未确认 (可能只是适配器回显)");
    QTest::newRow("06 copy, echo not known") << write << write << true << unconfirmed;
    QTest::newRow("06 copy, echo known") << write << write << false << "已写 CH1 偏移量";
    QTest::newRow("restart's copy, echo not known")
        << frame("01 06 00 25 55 AA") << frame("01 06 00 25 55 AA") << true << unconfirmed;
    QTest::newRow("06 exception, echo not known")
        << write << frame("01 86 02") << true << device::describeReply(write, frame("01 86 02"));
    QTest::newRow("03 reply, echo not known")
        << frame("01 03 00 20 00 01") << frame("01 03 02 00 FB") << true << "模块温度 = 25.1 ℃";
}

// What a received copy of a write means depends on what the port was known for when it came;
// the history keeps that with the frame.
void TestTrafficLog::loneCopyOfAWrite()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, echoUnknown);
    QFETCH(QString, meaning);
    modbus::TrafficHistory history;
    // The last argument is left out for the request, and the check on the front entry below shows
    // that it then counts as false. The reply comes at 1020, hence its wait of 20 ms.
    history.append(1000, true, request, modbus::Sender::Buttons, -1, std::nullopt, false);
    history.append(1020, false, reply, modbus::Sender::Buttons, 20, std::nullopt, false,
                   echoUnknown);
    const std::deque<modbus::TrafficEntry> entries = history.entries();
    QCOMPARE(entries.size(), std::size_t(2));
    QCOMPARE(entries.back().echoUnknown, echoUnknown);
    QVERIFY(!entries.front().echoUnknown);
    const QStringList lines =
        modbus::trafficLog(entries, {device::describeRequest, device::describeReply});
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("  ") + meaning), qPrintable(lines.at(1)));
}

// These tests only turn values into text and need no event loop, so no application object is
// created.
QTEST_APPLESS_MAIN(TestTrafficLog)
#include "test_trafficlog.moc"
