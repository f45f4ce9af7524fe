/*
 * Checks number parsing, the joining of two bytes into a signed value, and the recognition of
 * Modbus exception replies. Qt Test pairs each slot with the one of the same name ending in _data:
 * that one fills a table, and the test slot then runs once per row, fetching columns by name.
 * Column names and types must therefore agree between the two. Rows share no state, so their order
 * does not matter.
 */
#include "modbus/exception.h"
#include "modbus/numbers.h"

#include <QtTest>

class TestNumbers : public QObject
{
    Q_OBJECT
private slots:
    void wholeNumber_data();
    void wholeNumber();
    void byteToInteger_data();
    void byteToInteger();
    void exceptionReply_data();
    void exceptionReply();
};

void TestNumbers::wholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("value");
    QTest::newRow("zero") << "0" << qint64(0) << qint64(255) << true << qint64(0);
    QTest::newRow("upper bound") << "255" << qint64(0) << qint64(255) << true << qint64(255);
    // Both bounds are inclusive: 255 passes with max 255, 256 does not. In rejected rows the value
    // column is only a filler that is never compared.
    QTest::newRow("above") << "256" << qint64(0) << qint64(255) << false << qint64(0);
    QTest::newRow("below") << "-1" << qint64(0) << qint64(255) << false << qint64(0);
    QTest::newRow("negative in range")
        << "-32768" << qint64(-32768) << qint64(65535) << true << qint64(-32768);
    QTest::newRow("blanks around") << " 7 " << qint64(0) << qint64(255) << true << qint64(7);
    QTest::newRow("plus sign") << "+5" << qint64(0) << qint64(255) << true << qint64(5);
    QTest::newRow("leading zeros") << "007" << qint64(0) << qint64(255) << true << qint64(7);
    QTest::newRow("empty") << "" << qint64(0) << qint64(255) << false << qint64(0);
    QTest::newRow("read-in-progress blank")
        << " " << qint64(0) << qint64(255) << false << qint64(0);
    QTest::newRow("fraction") << "1.5" << qint64(0) << qint64(255) << false << qint64(0);
    QTest::newRow("whole fraction") << "1.0" << qint64(0) << qint64(255) << false << qint64(0);
    // 1000 would fit the range, so this row fails on its notation, not its size.
    QTest::newRow("exponent") << "1e3" << qint64(0) << qint64(65535) << false << qint64(0);
    QTest::newRow("letters") << "abc" << qint64(0) << qint64(255) << false << qint64(0);
    QTest::newRow("hex prefix") << "0x10" << qint64(0) << qint64(255) << false << qint64(0);
    // The range admits negatives here, so only the missing digits can cause the rejection.
    QTest::newRow("lone sign") << "-" << qint64(-5) << qint64(5) << false << qint64(0);
    QTest::newRow("inner blank") << "1 2" << qint64(0) << qint64(255) << false << qint64(0);
    // 400 nines overflow qint64; the parser must reject them, not wrap into range.
    QTest::newRow("huge") << QString(400, u'9') << qint64(0) << qint64(65535) << false << qint64(0);
}

void TestNumbers::wholeNumber()
{
    QFETCH(QString, text);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(bool, accepted);
    QFETCH(qint64, value);
    const std::optional<qint64> parsed = parseWholeNumber(text, min, max);
    // QCOMPARE returns from the slot on a mismatch, so the dereference below is reached only when
    // a value exists.
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(*parsed, value);
}

void TestNumbers::byteToInteger_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<float>("value");
    QTest::newRow("7F FF") << 0x7F << 0xFF << 32767.0f;
    // High byte first, two's complement: 0x80 * 256 + 0 = 32768, less 65536 gives -32768.
    QTest::newRow("80 00") << 0x80 << 0x00 << -32768.0f;
    QTest::newRow("F8 00") << 0xF8 << 0x00 << -2048.0f;
    QTest::newRow("FF FF") << 0xFF << 0xFF << -1.0f;
    QTest::newRow("00 00") << 0x00 << 0x00 << 0.0f;
}

void TestNumbers::byteToInteger()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(float, value);
    // No row expects this start value, so a call that leaves result unwritten fails, even for 00
    // 00.
    float result = 12345.0f;
    byte_to_Integer(result, static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low));
    QCOMPARE(result, value);
}

void TestNumbers::exceptionReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("exception");
    QTest::addColumn<QString>("line");
    // CRCs computed with the reference CRC-16/MODBUS.
    QTest::newRow("illegal address on read")
        << QByteArray::fromHex("018302c0f1") << true
        << QStringLiteral("异常应答: 功能码 03, 异常码 02 (非法数据地址)");
    // The function byte carries the exception bit: 0xC1 less 0x80 is 0x41, printed in hex as 41.
    QTest::newRow("illegal function")
        << QByteArray::fromHex("01c101b050") << true
        << QStringLiteral("异常应答: 功能码 41, 异常码 01 (非法功能码)");
    // Differs from the first row only in its last CRC byte.
    QTest::newRow("bad CRC is no exception") << QByteArray::fromHex("018302c0f2") << false << "";
    QTest::newRow("normal read reply") << QByteArray::fromHex("01030200017984") << false << "";
}

void TestNumbers::exceptionReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, exception);
    QFETCH(QString, line);
    QCOMPARE(modbus::isExceptionReply(reply), exception);
    if (exception)
        QCOMPARE(modbus::exceptionLine(reply), line);
}

QTEST_APPLESS_MAIN(TestNumbers)
#include "test_numbers.moc"
