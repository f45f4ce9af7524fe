/*
 * Checks how port numbers are mapped to device paths, both from stored settings and through the
 * static functions that number the system's ports. The settings tests write keys first and then
 * build or reload a map, because a map keeps what it read until it is reloaded. The numbering and
 * name-order tests pass their input as arguments and need neither settings nor devices. Settings
 * are shared between the tests, so cleanup has to empty the entries before the next one runs.
 */
#include "test_portmap.h"

#include "base/settingsstore.h"
#include "mapentries.h"
#include "pty.h"
#include "serial/portmap.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
using Entries = QMap<int, QString>;

// "n=path|description" per entry, in number order.
QStringList rendered(const QMap<int, PortMap::Entry> &map)
{
    QStringList out;
    // QMap iterates in ascending key order, so the expected lists can be written by number. Path
    // and description go into one arg() call, so a percent sign in the path is not taken for a
    // placeholder.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out << QStringLiteral("%1=%2|%3").arg(it.key()).arg(it->path, it->description);
    return out;
}
} // namespace

// Qt Test calls this after every data row, not only after every test function. The option rows
// rely on it: a COM1.echo left over from one row would appear as number 1 in the next.
void TestPortMap::cleanup()
{
    useMapEntries({});
}

void TestPortMap::entriesFromSettings()
{
    useMapEntries({{1, QStringLiteral("/dev/ttyX1")}, {12, QStringLiteral("/dev/ttyX12")}});
    PortMap map;
    QCOMPARE(map.entries().keys(), (QList<int>{1, 12}));
    QCOMPARE(map.devicePath(1), QStringLiteral("/dev/ttyX1"));
    QCOMPARE(map.devicePath(12), QStringLiteral("/dev/ttyX12"));
    QVERIFY(map.devicePath(2).isEmpty());
    QVERIFY(map.devicePath(100).isEmpty());
    QVERIFY(map.description(12).contains(QStringLiteral("/dev/ttyX12")));
    QVERIFY(map.entries().value(1).explicitEntry);
    QVERIFY(!map.systemPortsEnabled());
}

void TestPortMap::badKeysIgnored_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("number 0") << "COM0"
                              << "/dev/ttyX";
    QTest::newRow("number beyond 100") << "COM101"
                                       << "/dev/ttyX";
    QTest::newRow("not a number") << "COMx"
                                  << "/dev/ttyX";
    QTest::newRow("not a port key") << "Port1"
                                    << "/dev/ttyX";
    // A path of blanks counts as empty, so the number gets no entry.
    QTest::newRow("empty path") << "COM4"
                                << "  ";
}

void TestPortMap::badKeysIgnored()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // The valid entry beside the bad key shows that the bad one is dropped alone, without taking
    // the rest of the map with it.
    useMapEntries({{2, QStringLiteral("/dev/ttyGood")}});
    {
        // The block ends the use of these settings before the map is built, so the key is written
        // by the time it is read.
        const auto settings = openAppSettings();
        settings->setValue(QStringLiteral("Ports/") + key, value);
    }
    QCOMPARE(PortMap().entries().keys(), QList<int>{2});
}

void TestPortMap::optionsOfTheNumbersNamed_data()
{
    QTest::addColumn<QStringList>("lines");      // key=value under [Ports]
    QTest::addColumn<QList<int>>("withOptions"); // numbers whose options are not the defaults
    QTest::addColumn<QStringList>("problems");   // the keys named, in order

    // Setting echo to off must also differ from the default options, otherwise 100 would be
    // missing from the numbers found.
    QTest::newRow("the first and the last number")
        << QStringList{"COM1.echo=on", "COM100.echo=off"} << QList<int>{1, 100} << QStringList{};
    // Only number 2 has a path in this test, so options are kept for a number that cannot be
    // opened.
    QTest::newRow("options of a number without a path")
        << QStringList{"COM7.rs485=true"} << QList<int>{7} << QStringList{};
    // Such keys are passed over silently: they give neither options nor a problem.
    QTest::newRow("numbers outside 1..100 have none")
        << QStringList{"COM0.echo=on", "COM101.echo=on", "COMx.echo=on"} << QList<int>{}
        << QStringList{};
    QTest::newRow("another case is another key")
        << QStringList{"com5.echo=on"} << QList<int>{} << QStringList{};
    // COM9 is written first but reported last. Number 2 still gets its valid echo despite the bad
    // rs485, while 9 has nothing but a bad value and keeps the defaults.
    QTest::newRow("problems in the numbers' order")
        << QStringList{"COM9.echo=maybe", "COM2.rs485=enabled", "COM2.echo=on"} << QList<int>{2}
        << QStringList{"COM2.rs485=enabled", "COM9.echo=maybe"};
}

void TestPortMap::optionsOfTheNumbersNamed()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, withOptions);
    QFETCH(QStringList, problems);
    useMapEntries({{2, QStringLiteral("/dev/ttyGood")}});
    {
        const auto settings = openAppSettings();
        for (const QString &line : lines)
            settings->setValue(QStringLiteral("Ports/") + line.section(u'=', 0, 0),
                               line.section(u'=', 1));
    }
    const PortMap map;
    QList<int> found;
    // Runs one past both ends of the range, so options() must return the defaults for numbers
    // outside it too.
    for (int number = 0; number <= PortMap::kMaxPort + 1; ++number)
        if (!(map.options(number) == PortOptions{}))
            found << number;
    QCOMPARE(found, withOptions);
    // QCOMPARE leaves the function when the sizes differ, which keeps at(i) below within range.
    QCOMPARE(map.optionProblems().size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(map.optionProblems().at(i).startsWith(problems.at(i)),
                 qPrintable(map.optionProblems().at(i)));
}

void TestPortMap::symlinkResolvedToTarget()
{
    Pty pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyLINK"));
    QVERIFY(QFile::link(pty.slavePath(), link));
    const QString chain = dir.filePath(QStringLiteral("ttyCHAIN"));
    QVERIFY(QFile::link(link, chain));

    // Number 2 leads through two links, ttyCHAIN to ttyLINK to the terminal, so resolving a single
    // step would not be enough.
    useMapEntries({{1, link}, {2, chain}, {3, pty.slavePath()}});
    PortMap map;
    QCOMPARE(map.devicePath(1), link);
    QCOMPARE(map.openPath(1), pty.slavePath());
    QCOMPARE(map.openPath(2), pty.slavePath());
    QCOMPARE(map.openPath(3), pty.slavePath());
    // The tool tip shows the name the user gave and where it leads.
    QVERIFY(map.description(1).contains(link));
    QVERIFY(map.description(1).contains(pty.slavePath()));

    // A link to nothing is opened as it is, and fails as a missing device.
    const QString dangling = dir.filePath(QStringLiteral("ttyGONE"));
    // A link can be created although its target does not exist.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), dangling));
    useMapEntries({{1, dangling}});
    map.reload();
    QCOMPARE(map.openPath(1), dangling);
}

void TestPortMap::setterOverridesUntilReload()
{
    useMapEntries({{1, QStringLiteral("/dev/ttyFromSettings")}});
    PortMap map;
    // The setter replaces the whole set instead of adding to it: number 1 from the settings is
    // gone until reload() brings it back and drops 7.
    map.setExplicit({{7, QStringLiteral("/dev/ttyFromSetter")}});
    QCOMPARE(map.entries().keys(), QList<int>{7});
    QCOMPARE(map.devicePath(7), QStringLiteral("/dev/ttyFromSetter"));
    map.reload();
    QCOMPARE(map.entries().keys(), QList<int>{1});
}

void TestPortMap::assign_data()
{
    QTest::addColumn<Entries>("explicitEntries");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<int>("maxPort");
    QTest::addColumn<QStringList>("expected");

    // Sorting by name alone would put ttyS between ttyACM and ttyUSB; here both USB kinds come
    // before it. Within ttyS, 2 precedes 10 by value.
    QTest::newRow("usb adapters first, names in natural order")
        << Entries{}
        << QStringList{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyUSB0"}
        << 100
        << QStringList{"1=/dev/ttyACM0|/dev/ttyACM0 (d ttyACM0)",
                       "2=/dev/ttyUSB0|/dev/ttyUSB0 (d ttyUSB0)",
                       "3=/dev/ttyUSB1|/dev/ttyUSB1 (d ttyUSB1)",
                       "4=/dev/ttyS2|/dev/ttyS2 (d ttyS2)", "5=/dev/ttyS10|/dev/ttyS10 (d ttyS10)"};
    // 1 and 3 are taken, so ttyUSB0 gets 2 and ttyS0 gets 4.
    QTest::newRow("named numbers are skipped")
        << Entries{{1, "/dev/ttyS5"}, {3, "/tmp/ttyNAMED"}}
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << 100
        << QStringList{"1=/dev/ttyS5|/dev/ttyS5", "2=/dev/ttyUSB0|/dev/ttyUSB0 (d ttyUSB0)",
                       "3=/tmp/ttyNAMED|/tmp/ttyNAMED", "4=/dev/ttyS0|/dev/ttyS0 (d ttyS0)"};
    // ttyUSB0 stays at 4 but takes the system's description, and ttyUSB1 fills the free 1.
    QTest::newRow("a named device gets no second number")
        << Entries{{4, "/dev/ttyUSB0"}} << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0"} << 100
        << QStringList{"1=/dev/ttyUSB1|/dev/ttyUSB1 (d ttyUSB1)",
                       "4=/dev/ttyUSB0|/dev/ttyUSB0 (d ttyUSB0)"};
    // With 2 taken and a limit of 3, only 1 and 3 are free, so ttyS2 is left out.
    QTest::newRow("numbers end at the limit")
        << Entries{{2, "/dev/ttyNAMED"}} << QStringList{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}
        << 3
        << QStringList{"1=/dev/ttyS0|/dev/ttyS0 (d ttyS0)", "2=/dev/ttyNAMED|/dev/ttyNAMED",
                       "3=/dev/ttyS1|/dev/ttyS1 (d ttyS1)"};
    QTest::newRow("named numbers outside 1 to the limit ignored")
        << Entries{{0, "/dev/ttyA"}, {101, "/dev/ttyB"}} << QStringList{} << 100 << QStringList{};
}

void TestPortMap::assign()
{
    QFETCH(Entries, explicitEntries);
    QFETCH(QStringList, system);
    QFETCH(int, maxPort);
    QFETCH(QStringList, expected);

    QList<PortMap::SystemPort> ports;
    // The "d " prefix marks a description that came from the system list; a named device not on
    // that list shows just its path.
    for (const QString &path : system)
        ports.append({path, QStringLiteral("d ") + QFileInfo(path).fileName()});
    QCOMPARE(rendered(PortMap::assign(explicitEntries, ports, maxPort)), expected);
}

void TestPortMap::naturalLess_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    QTest::newRow("2 before 10") << "ttyS2"
                                 << "ttyS10" << true;
    QTest::newRow("10 after 2") << "ttyS10"
                                << "ttyS2" << false;
    // Equal names must give false both ways, as sorting needs a strict order.
    QTest::newRow("equal") << "ttyS1"
                           << "ttyS1" << false;
    QTest::newRow("letters decide") << "ttyACM0"
                                    << "ttyUSB0" << true;
    QTest::newRow("leading zeros count as the number") << "ttyS02"
                                                       << "ttyS10" << true;
    QTest::newRow("prefix first") << "ttyS"
                                  << "ttyS0" << true;
    // The runs "a", "1" and "b" tie, then 9 is less than 10. Comparing characters would reverse
    // this, since '9' sorts after '1'.
    QTest::newRow("later run decides") << "a1b9"
                                       << "a1b10" << true;
}

void TestPortMap::naturalLess()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(PortMap::naturalLess(a, b), less);
}
