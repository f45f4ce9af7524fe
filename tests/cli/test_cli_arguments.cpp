// The command line read without the program around it: which ports are COM numbers, and values
// that begin with a minus sign.
#include "cli/invocation.h"
#include "cli/line.h"
#include "serial/portmap.h"

#include <QtTest>

// Runs cli::choosePort and cli::parseArguments directly, as table-driven Qt tests in which each
// _data slot fills the rows for the slot of the same name. Port rows go through a PortMap built
// afresh for the row, so no state passes between them. Argument rows get a program name and a port
// put in front, and the parsed value and channels are then checked.
class TestCliArguments : public QObject
{
    Q_OBJECT
private slots:
    void comNumbersAndPaths_data();
    void comNumbersAndPaths();
    void negativeValues_data();
    void negativeValues();
};

void TestCliArguments::comNumbersAndPaths_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("number"); // 0: refused
    QTest::addColumn<QString>("name");
    QTest::newRow("pinned COM number") << "COM5" << 5 << "COM5 (/dev/ttyPINNED)";
    QTest::newRow("in any case") << "com5" << 5 << "COM5 (/dev/ttyPINNED)";
    QTest::newRow("beyond the map") << "COM300" << 0 << QString();
    QTest::newRow("COM0") << "COM0" << 0 << QString();
    // One to three digits after COM are looked up as a number; four digits are taken as a path. A
    // path comes back with number 1 and its own text as the name.
    QTest::newRow("four digits: a path") << "COM1000" << 1 << "COM1000";
    QTest::newRow("COM alone: a path") << "COM" << 1 << "COM";
    QTest::newRow("not digits: a path") << "COM5a" << 1 << "COM5a";
    QTest::newRow("a sign: a path") << "COM+5" << 1 << "COM+5";
    QTest::newRow("device path") << "/dev/ttyUSB0" << 1 << "/dev/ttyUSB0";
}

void TestCliArguments::comNumbersAndPaths()
{
    QFETCH(QString, port);
    QFETCH(int, number);
    QFETCH(QString, name);
    PortMap map;
    map.setExplicit({{5, QStringLiteral("/dev/ttyPINNED")}});
    // Leaves the pinned entry as the map's source, so the result does not depend on the ports of
    // the machine running the test.
    map.setSystemPortsEnabled(false);
    QString error;
    const std::optional<cli::PortChoice> choice = cli::choosePort(map, port, &error);
    if (number == 0) {
        QVERIFY(!choice);
        QVERIFY2(error.contains(port), qPrintable(error));
        return;
    }
    QVERIFY2(choice, qPrintable(error));
    QCOMPARE(choice->number, number);
    QCOMPARE(choice->name, name);
}

void TestCliArguments::negativeValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("value"); // the register pattern, as signed
    QTest::newRow("negative offset") << QStringList{"write", "offset", "-150", "2"} << -150;
    QTest::newRow("minus zero") << QStringList{"write", "offset", "-0", "2"} << 0;
    QTest::newRow("positive") << QStringList{"write", "offset", "150", "2"} << 150;
}

void TestCliArguments::negativeValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, value);
    const cli::ParseResult parsed = cli::parseArguments(
        QStringList{QStringLiteral("tqm5516-cli"), "--port", "COM1"} + arguments);
    QVERIFY2(parsed.invocation, qPrintable(parsed.error));
    // The 16-bit cast restores the sign: -150 as a register pattern is 65386, which reads back as
    // -150.
    QCOMPARE(int(std::int16_t(parsed.invocation->value)), value);
    QCOMPARE(parsed.invocation->channels, std::vector<int>{1});
}

QTEST_GUILESS_MAIN(TestCliArguments)
#include "test_cli_arguments.moc"
