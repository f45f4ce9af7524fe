/*
 * Checks the codec functions against fixed tables: hex text to bytes, bytes back to hex text,
 * CRC-16/MODBUS calculation and checking, and two-digit hex output. Qt Test runs a slot once per
 * row of the slot named like it with _data added, and QFETCH picks the row's values by column
 * name. Expected bytes are written as literals, so the codec is not measured against its own
 * output. The rows share no state, so their order does not matter.
 */
#include "modbus/codec.h"

#include <QtTest>

namespace
{
// QByteArray::fromHex skips characters that are not hex digits, so a typo in a literal gives
// different bytes instead of an error.
QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}
} // namespace

class TestCodec : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void render_data();
    void render();
    void crc_data();
    void crc();
    void checkCrc_data();
    void checkCrc();
    void twoDigitHex_data();
    void twoDigitHex();
    void crcFitsInsideTheFrame();
};

// Request texts and what they parse to; an empty expectation means "no frame".
void TestCodec::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("read parity") << "01 03 00 23 00 01" << true << bytes("010300230001");
    QTest::newRow("lower case digit") << "01 03 00 1e 00 01" << true << bytes("0103001e0001");
    QTest::newRow("blanks at both ends") << "  01 03  " << true << bytes("0103");
    QTest::newRow("single digit token") << "5" << true << bytes("05");
    // Value counts, not digit count: 00FF is 255 and 0001 is 1, so each token still fits one byte.
    QTest::newRow("leading zeros") << "00FF 0001" << true << bytes("ff01");
    QTest::newRow("mixed case") << "aB Cd" << true << bytes("abcd");
    // Tokens are hex, so 100 means 256, one more than a byte can hold.
    QTest::newRow("token 100 is above FF") << "01 100" << false << QByteArray();
    // Blanks are dropped at the ends only; between tokens a second blank leaves an empty token,
    // which rejects the whole text.
    QTest::newRow("two blanks in a row") << "01  03" << false << QByteArray();
    QTest::newRow("empty text") << "" << false << QByteArray();
    QTest::newRow("only blanks") << "   " << false << QByteArray();
    QTest::newRow("non-hex character") << "01 0G" << false << QByteArray();
    QTest::newRow("tab is not trimmed") << "\t01" << false << QByteArray();
    QTest::newRow("trailing line break kept") << "01\r\n" << false << QByteArray();
    QTest::newRow("sign is not a digit") << "-1" << false << QByteArray();
    QTest::newRow("fullwidth digit") << QString::fromUtf8("０1") << false << QByteArray();
}

void TestCodec::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, expected);
    const std::optional<QByteArray> parsed = codec::GetByteArrForHexString(text, " ");
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, expected);
    // buildFrame must accept and refuse the same texts as the parser, so a rejected text cannot
    // become a frame with a valid CRC.
    QCOMPARE(codec::buildFrame(text).has_value(), valid);
}

void TestCodec::render_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty array") << QByteArray() << "";
    QTest::newRow("single zero") << bytes("00") << "00";
    QTest::newRow("0A FF") << bytes("0aff") << "0A FF";
    QTest::newRow("lower case parses back upper") << bytes("0103001e0001") << "01 03 00 1E 00 01";
    QTest::newRow("single digit token renders two") << bytes("05") << "05";
}

void TestCodec::render()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(codec::GetHEXString(data), text);
}

// Expected CRCs: requests of the register map and the scan probe, each checked against the
// reference bitwise CRC-16/MODBUS (poly 0xA001 reflected, init 0xFFFF, no final XOR).
void TestCodec::crc_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("01 03 00 23 00 01") << "01 03 00 23 00 01" << bytes("01030023000175c0");
    QTest::newRow("01 03 00 1e 00 01") << "01 03 00 1e 00 01" << bytes("0103001e0001e40c");
    QTest::newRow("01 03 00 20 00 01") << "01 03 00 20 00 01" << bytes("01030020000185c0");
    QTest::newRow("01 06 00 1F 00 05") << "01 06 00 1F 00 05" << bytes("0106001f0005780f");
    QTest::newRow("01 06 00 1E 01 2C") << "01 06 00 1E 01 2C" << bytes("0106001e012ce981");
    QTest::newRow("probe 00 03 00 00 00 05") << "00 03 00 00 00 05" << bytes("0003000000058418");
    // Worked by hand: FFFF xor 01 is FFFE, and the eight shifts give 7FFF, 9FFE, 4FFF, 87FE, 43FF,
    // 81FE, 40FF, 807E. The low byte 7E goes first, then 80.
    QTest::newRow("single byte 01") << "01" << bytes("017e80");
}

void TestCodec::crc()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);
    QCOMPARE(codec::buildFrame(text).value(), frame);
    std::uint8_t lo = 0, hi = 0;
    // The count leaves out the two CRC bytes: for an 8-byte frame the CRC covers 6. CheckCRC below
    // takes the full length instead.
    codec::GetCRC(frame, static_cast<int>(frame.size() - 2), lo, hi);
    // QByteArray holds char, which may be signed; without the cast a byte such as C0 could compare
    // as a negative number.
    QCOMPARE(lo, static_cast<std::uint8_t>(frame.at(frame.size() - 2)));
    QCOMPARE(hi, static_cast<std::uint8_t>(frame.at(frame.size() - 1)));
    QVERIFY(codec::CheckCRC(frame, static_cast<int>(frame.size())));
}

void TestCodec::checkCrc_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("good");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one byte") << bytes("01") << false;
    // The CRC over zero bytes is the start value FFFF, so the sum would match; a frame still needs
    // at least one byte before its CRC.
    QTest::newRow("two bytes that are a CRC of nothing") << bytes("ffff") << false;
    QTest::newRow("01 7E 80") << bytes("017e80") << true;
    QTest::newRow("01 80 7E swapped") << bytes("01807e") << false;
    QTest::newRow("reply 01 03 02 00 01 79 84") << bytes("01030200017984") << true;
    QTest::newRow("reply with last byte wrong") << bytes("01030200017985") << false;
}

void TestCodec::checkCrc()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, good);
    QCOMPARE(codec::CheckCRC(frame, static_cast<int>(frame.size())), good);
}

void TestCodec::twoDigitHex_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "00";
    QTest::newRow("11") << qint64(11) << "0B";
    // 500 is 0x1F4, and only F4 is kept; likewise 300 is 0x12C and gives 2C. For -1 the low byte
    // has all bits set, hence FF.
    QTest::newRow("500 keeps low byte") << qint64(500) << "F4";
    QTest::newRow("-1") << qint64(-1) << "FF";
    QTest::newRow("300") << qint64(300) << "2C";
}

void TestCodec::twoDigitHex()
{
    QFETCH(qint64, number);
    QFETCH(QString, text);
    QCOMPARE(codec::twoDigitHex(number), text);
}

void TestCodec::crcFitsInsideTheFrame()
{
    std::uint8_t lo = 0, hi = 0;
    // With nothing to process the start value comes out unchanged in both halves.
    codec::GetCRC(QByteArray(), 0, lo, hi);
    QCOMPARE(lo, std::uint8_t(0xFF));
    QCOMPARE(hi, std::uint8_t(0xFF));
    // A count beyond the data is clamped, never read past the end.
    codec::GetCRC(bytes("01"), 5, lo, hi);
    // Same result as the "single byte 01" row, so the count of 5 was cut to the one byte present.
    QCOMPARE(lo, std::uint8_t(0x7E));
    QCOMPARE(hi, std::uint8_t(0x80));
}

QTEST_APPLESS_MAIN(TestCodec)
#include "test_codec.moc"
