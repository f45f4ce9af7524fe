/*
 * Checks the tables that translate between the line settings a list shows and the codes used for
 * them. Rows give a position, a text and a code; the tests fill the tables with
 * Global::InitPortTables() and compare names, codes and, for baud rates, the lookups in both
 * directions. Values outside the baud table must give -1 either way, and filling again must change
 * nothing.
 */
#include "test_tables.h"

#include "serial/global.h"

#include <QtTest>
#include <type_traits>

// Rows: the line-setting tables, each row the text a list shows and the code the serial layer
// takes for it.
void TestTables::baudTable_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");

    // The order matters: a rate's position is also its code, so 50 has code 0, 9600 has 12 and
    // 921600 has 19. Inserting a rate would shift the codes of those after it.
    const char *rates[] = {"50",    "75",    "110",    "134",    "150",    "300",   "600",
                           "1200",  "1800",  "2400",   "4800",   "7200",   "9600",  "19200",
                           "38400", "57600", "115200", "230400", "460800", "921600"};
    for (int i = 0; i < 20; ++i)
        QTest::addRow("%s", rates[i]) << i << QString::fromLatin1(rates[i]) << i;
}

void TestTables::baudTable()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, code);

    Global::InitPortTables();
    QCOMPARE(Global::BaudNames.size(), 20);
    QCOMPARE(Global::BaudCodes.size(), 20);
    QCOMPARE(Global::BaudNames.at(position), text);
    QCOMPARE(Global::BaudCodes.at(position), code);
    // The two lookups must undo each other: 9600 gives 12, and 12 gives 9600 again.
    QCOMPARE(Global::GetBaudCode(text.toInt()), code);
    QCOMPARE(Global::BaudRateOfCode(code), text.toInt());
}

void TestTables::otherTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");

    // The codes use separate bits, so one of each kind can be combined: data bits take 0 to 3,
    // stop bits 0 or 4, parity multiples of 8. For example 7 data bits, 2 stop bits and Even make
    // 2 + 4 + 24 = 30. Parity codes do not rise with the position, so a position cannot stand in
    // for a code.
    QTest::newRow("parity None") << "parity" << 0 << "None" << 0;
    QTest::newRow("parity Even") << "parity" << 1 << "Even" << 24;
    QTest::newRow("parity Odd") << "parity" << 2 << "Odd" << 8;
    QTest::newRow("parity Mark") << "parity" << 3 << "Mark" << 40;
    QTest::newRow("parity Space") << "parity" << 4 << "Space" << 56;
    QTest::newRow("data bits 5") << "data" << 0 << "5" << 0;
    QTest::newRow("data bits 6") << "data" << 1 << "6" << 1;
    QTest::newRow("data bits 7") << "data" << 2 << "7" << 2;
    QTest::newRow("data bits 8") << "data" << 3 << "8" << 3;
    QTest::newRow("stop bits 1") << "stop" << 0 << "1" << 0;
    QTest::newRow("stop bits 2") << "stop" << 1 << "2" << 4;
}

void TestTables::otherTables()
{
    QFETCH(QString, table);
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(int, code);

    Global::InitPortTables();
    const QStringList *names = nullptr;
    const QVector<std::int16_t> *codes = nullptr;
    qsizetype rows = 0;
    if (table == QLatin1String("parity")) {
        names = &Global::ParityNames;
        codes = &Global::ParityCodes;
        rows = 5;
    } else if (table == QLatin1String("data")) {
        names = &Global::DataBitsNames;
        codes = &Global::DataBitsCodes;
        rows = 4;
    } else {
        // Any table name other than "parity" and "data" ends up here, so a new kind of row needs
        // its own branch.
        names = &Global::StopBitsNames;
        codes = &Global::StopBitsCodes;
        rows = 2;
    }
    QCOMPARE(names->size(), rows);
    QCOMPARE(codes->size(), rows);
    QCOMPARE(names->at(position), name);
    QCOMPARE(codes->at(position), code);
}

void TestTables::rateNotInTable_data()
{
    QTest::addColumn<int>("rate");
    // 43000 and 56000 are offered by the window's rate lists but are not in the table.
    QTest::newRow("43000") << 43000;
    QTest::newRow("56000") << 56000;
    QTest::newRow("0") << 0;
    QTest::newRow("negative") << -9600;
    // Only an exact match counts; a rate close to a listed one is not rounded to it.
    QTest::newRow("one above 9600") << 9601;
    QTest::newRow("largest") << std::numeric_limits<int>::max();
}

void TestTables::rateNotInTable()
{
    QFETCH(int, rate);
    QCOMPARE(Global::GetBaudCode(rate), -1);
}

void TestTables::codeNotInTable_data()
{
    QTest::addColumn<int>("code");
    // This is also what GetBaudCode() returns for an unknown rate, so passing that result on gives
    // -1 again and not some rate.
    QTest::newRow("-1") << -1;
    // One past the last code, 19.
    QTest::newRow("20") << 20;
    QTest::newRow("9600 is a rate, not a code") << 9600;
}

void TestTables::codeNotInTable()
{
    QFETCH(int, code);
    QCOMPARE(Global::BaudRateOfCode(code), -1);
}

void TestTables::laterInitsDoNothing()
{
    // The tables cannot be written to at all; another fill leaves every row as it was.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(Global::BaudNames)>>);
    static_assert(std::is_const_v<std::remove_reference_t<decltype(Global::ParityCodes)>>);
    // A copy and not a reference, since a reference would follow any change and the comparison
    // below could not fail.
    const QStringList before = Global::BaudNames;
    Global::InitPortTables();
    Global::InitPortTables();
    QCOMPARE(Global::BaudNames, before);
    QCOMPARE(Global::BaudNames.size(), 20);
}
