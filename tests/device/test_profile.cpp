/*
 * Checks the way a device profile travels: into its JSON file and back, out of a read of the
 * module's registers, and on through comparison, write plan and verification to the CSV and HTML
 * records. No hardware is involved: a Snapshot, register values keyed by cell (a field plus a
 * channel), plays the module. sampleProfile() feeds the tests of files, plans, verification and
 * records, so a number changed there has to be carried into their expected texts and steps. The
 * tests keep no state in the class; each builds what it needs from the sample and its table row,
 * so they can run singly or in another order.
 */
#include "device/applyplan.h"
#include "device/channel.h"
#include "device/inputs.h"
#include "device/parameters.h"
#include "device/profile.h"
#include "device/profilecompare.h"
#include "device/profilefile.h"
#include "device/record.h"
#include "device/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QtTest>

using device::Cell;
using device::CheckState;
using device::Field;
using device::Profile;
using device::Snapshot;
using CellList = std::vector<device::Cell>;
using StateList = std::vector<device::CheckState>;

// QTest::addColumn and QFETCH carry table values through Qt's metatype system, so each type used
// as a column has to be declared here. The two vector types go in under their aliases, and the
// columns must use the same types.
Q_DECLARE_METATYPE(device::Profile)
Q_DECLARE_METATYPE(device::Snapshot)
Q_DECLARE_METATYPE(device::Cell)
Q_DECLARE_METATYPE(CellList)
Q_DECLARE_METATYPE(StateList)

namespace
{

// A profile in which every cell differs from its neighbours, so that a value landing in the
// wrong cell shows.
Profile sampleProfile()
{
    // The expected texts further down rest on these numbers. The temperature is in tenths of a
    // degree, so 235 is written to the file as 23.5; baud code 6 shows as 19200 in the CSV record.
    Profile p;
    p.module.station = 17;
    p.module.baudCode = 6;
    p.module.parityCode = 2;
    p.module.stopCode = 1;
    p.module.id = 4711;
    p.module.moduleTemperature = 235;
    // Starting at table entry 2 gives the codes 0x10 to 0x17 for CH1 to CH8. Enable is off where
    // ch is a multiple of 3, that is for CH1, CH4 and CH7. The offsets run from -150 up to 109 and
    // change sign between CH5 (-2) and CH6 (35), so both signed and unsigned handling are
    // exercised.
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        device::ChannelSettings &c = p.channels[ch];
        c.typeCode = reg::kSensorTypes[ch + 2].code;
        c.enable = ch % 3 != 0;
        c.k = static_cast<std::uint16_t>(10000 + ch);
        c.b = static_cast<std::uint16_t>(65535 - ch);
        c.offset = static_cast<std::int16_t>(-150 + 37 * ch);
    }
    return p;
}

// The file of sampleProfile(), as an object that rows of the bad-file table change.
QJsonObject sampleObject()
{
    // Built by the real writer, so a row that changes one thing starts from a file in the current
    // layout. A new key written by profileToJson appears here without a change to the helpers.
    return QJsonDocument::fromJson(
               device::profileToJson(
                   sampleProfile(),
                   QDateTime::fromString("2026-12-31T12:30:00+08:00", Qt::ISODate)))
        .object();
}

// Compact output puts no space after a colon. The duplicate-key rows of badFiles_data search for a
// key followed directly by its colon, and the truncated row counts bytes, so an indented format
// here would break both.
QByteArray text(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Changes key of channel entry `index` (0-based position in the array).
QJsonObject withChannel(QJsonObject o, int index, const QString &key, const QJsonValue &value)
{
    // Qt's JSON containers hand out copies, so a changed entry has to be put back into the array
    // and the array back into the object; without either step the change is lost. The object comes
    // in by value, which leaves the caller's good file as it was. An Undefined value means that
    // the key is removed, which is how a row makes a file with a key missing.
    QJsonArray channels = o.value("channels").toArray();
    QJsonObject c = channels.at(index).toObject();
    if (value.isUndefined())
        c.remove(key);
    else
        c.insert(key, value);
    channels.replace(index, c);
    o.insert("channels", channels);
    return o;
}

QJsonObject withModule(QJsonObject o, const QString &key, const QJsonValue &value)
{
    // Same copy, change and put back as in withChannel(), one level up: the module object is a
    // copy until it is inserted again.
    QJsonObject m = o.value("module").toObject();
    if (value.isUndefined())
        m.remove(key);
    else
        m.insert(key, value);
    o.insert("module", m);
    return o;
}

QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &value)
{
    // For keys at the top level, where the object itself is changed and nothing has to be put
    // back. Whole arrays go in this way too, as in the rows with 7 or 9 channels.
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

// The tails of the range messages, shared by several bad-file rows; each row puts the place and
// the key in front. K and B reach from -32768 to 65535 because the same 16 bits may be given
// signed or unsigned, while an offset is signed only and ends at 32767.
const QString kKRange = QStringLiteral("K值必须是-32768到65535之间的整数");
const QString kBRange = QStringLiteral("B值必须是-32768到65535之间的整数");
const QString kOffsetRange =
    QStringLiteral("偏移值必须是-32768到32767之间的整数(单位为0.01℃, 例如 0.5℃ 输入 50)");
// This is the range of the 16-bit register, which a profile file may use in full. Writing the
// address to a module is held to 1 to 247, see lineSettingsProblem_data().
const QString kStationRange = QStringLiteral("要设置的站地址必须是0到65535之间的整数");

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test of its
// own: it fills the table for the slot of the same name, which then runs once for each row. A
// renamed test therefore needs its _data slot renamed with it, or its QFETCH calls find no
// columns.
class TestProfile : public QObject
{
    Q_OBJECT
private slots:
    void cells();
    void fieldsAreParameters_data();
    void fieldsAreParameters();
    void displayTexts_data();
    void displayTexts();
    void storedCodes_data();
    void storedCodes();

    void roundTrip_data();
    void roundTrip();
    void fileLayout();
    void negativePatterns_data();
    void negativePatterns();
    void badFiles_data();
    void badFiles();

    void sameChecksAsTheWindow_data();
    void sameChecksAsTheWindow();
    void profileOfRead_data();
    void profileOfRead();

    void compare_data();
    void compare();

    void plan_data();
    void plan();
    void lineSettingsProblem_data();
    void lineSettingsProblem();
    void verify_data();
    void verify();

    void recordCsv();
    void recordHtml();
};

void TestProfile::cells()
{
    // Cells are used as keys in two ways: by index, as in Record::verified, and by register, in
    // plans. Both mappings have to be one to one.
    const std::vector<Cell> all = device::allCells();
    QCOMPARE(int(all.size()), device::kCellCount);
    QSet<int> indexes;
    QSet<int> registers;
    // Sets drop duplicates, so two cells with the same index or register would leave a set smaller
    // than the number of cells.
    for (const Cell &c : all) {
        indexes.insert(device::cellIndex(c));
        registers.insert(device::cellRegister(c));
    }
    QCOMPARE(indexes.size(), device::kCellCount);
    QCOMPARE(registers.size(), device::kCellCount); // no two cells share a register
    // A channel field's register is its base plus the 0-based channel: K starts at 0x0604, so
    // channel 3 is at 0x0607, and offsets start at 0x01F4, so channel 7 is at 0x01FB. Module
    // fields carry channel -1. Names count from 1, so channel 4 reads CH5.
    QCOMPARE(device::cellRegister({Field::K, 3}), std::uint16_t(0x0607));
    QCOMPARE(device::cellRegister({Field::Offset, 7}), std::uint16_t(0x01FB));
    QCOMPARE(device::cellRegister({Field::StopBits, -1}), reg::kStopBitsCode);
    QCOMPARE(device::cellName({Field::B, 4}), QStringLiteral("CH5 B值"));
    QCOMPARE(device::cellName({Field::Baud, -1}), QStringLiteral("波特率"));
}

void TestProfile::displayTexts_data()
{
    // raw is the register as 16 bits, before any sign is applied; shown is the complete text, unit
    // included.
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("type +-100mV") << Cell{Field::SensorType, 0} << 0x23 << "+-100mV";
    // 0x55 is 85, which is no sensor code. An unknown code keeps its number in the text, so the
    // reader still sees what the module holds.
    QTest::newRow("type unknown") << Cell{Field::SensorType, 0} << 0x55 << "未知(85)";
    QTest::newRow("enable on") << Cell{Field::Enable, 1} << 1 << "开启";
    QTest::newRow("enable off") << Cell{Field::Enable, 1} << 0 << "关闭";
    QTest::newRow("enable 2") << Cell{Field::Enable, 1} << 2 << "未知(2)";
    QTest::newRow("K pattern") << Cell{Field::K, 2} << 65535 << "65535";
    // 0xFF6A is 65386, read as signed 65386 - 65536 = -150, and in hundredths of a degree -1.50.
    // The raw count stays in brackets because that is the number a user types for an offset.
    QTest::newRow("offset negative") << Cell{Field::Offset, 2} << 0xFF6A << "-1.50 ℃ (-150)";
    QTest::newRow("offset positive") << Cell{Field::Offset, 2} << 5 << "0.05 ℃ (5)";
    // The lowest 16-bit value has no positive counterpart in 16 bits, so a formatter that negates
    // it in that width would fail here.
    QTest::newRow("offset extreme") << Cell{Field::Offset, 2} << 0x8000 << "-327.68 ℃ (-32768)";
    QTest::newRow("baud 9600") << Cell{Field::Baud, -1} << 5 << "9600";
    // Two different refusals: code 1 lies within the codes 0 to 11 but has no usable rate, while
    // 12 lies outside them and is shown as unknown with its number.
    QTest::newRow("baud code 1") << Cell{Field::Baud, -1} << 1 << "不支持";
    QTest::newRow("baud code 12") << Cell{Field::Baud, -1} << 12 << "未知(12)";
    QTest::newRow("parity even") << Cell{Field::Parity, -1} << 2 << "EVEN";
    QTest::newRow("stop 1.5") << Cell{Field::StopBits, -1} << 1 << "1.5";
    // 0xFFFB is -5, and the module temperature counts tenths, not hundredths as the offsets do:
    // -0.5. The minus sign must survive although the whole part is 0.
    QTest::newRow("module temperature") << Cell{Field::ModuleTemperature, -1} << 0xFFFB << "-0.5 ℃";
    QTest::newRow("id") << Cell{Field::Id, -1} << 4711 << "4711";
    // The form's lists look at the low byte only: a set high byte changes nothing.
    QTest::newRow("type 01 1E is RES") << Cell{Field::SensorType, 0} << 0x011E << "RES";
    // The unknown code is reported as 85, the low byte, and not as 341, the whole register.
    QTest::newRow("type 01 55 unknown") << Cell{Field::SensorType, 0} << 0x0155 << "未知(85)";
    QTest::newRow("enable 01 01 on") << Cell{Field::Enable, 1} << 0x0101 << "开启";
    QTest::newRow("enable FF 00 off") << Cell{Field::Enable, 1} << 0xFF00 << "关闭";
    QTest::newRow("baud 01 05 9600") << Cell{Field::Baud, -1} << 0x0105 << "9600";
    // Code 8 stands for 43000, which the form shows as 9600. storedCodes_data() has the matching
    // row: such a read is stored as code 5.
    QTest::newRow("baud 43000 shows 9600") << Cell{Field::Baud, -1} << 8 << "9600";
    QTest::newRow("parity 01 02 EVEN") << Cell{Field::Parity, -1} << 0x0102 << "EVEN";
    QTest::newRow("stop 01 01 1.5") << Cell{Field::StopBits, -1} << 0x0101 << "1.5";
    // K is a number and not a code, so nothing is masked: 0x0101 is 257.
    QTest::newRow("K keeps its high byte") << Cell{Field::K, 2} << 0x0101 << "257";
}

// What a profile stores from a read is the code the form's decoder gives; compare and verify
// judge a module's register the same way.
void TestProfile::storedCodes_data()
{
    // raw is what the module returns, code is what a profile keeps of it. For the coded fields
    // only the low byte counts, so 0x8002 gives 2; K and the offset keep all 16 bits.
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("code");
    QTest::newRow("type 01 1E") << Cell{Field::SensorType, 2} << 0x011E << 0x1E;
    QTest::newRow("enable 01 01") << Cell{Field::Enable, 4} << 0x0101 << 1;
    QTest::newRow("enable 01 00") << Cell{Field::Enable, 4} << 0x0100 << 0;
    QTest::newRow("baud 01 05") << Cell{Field::Baud, -1} << 0x0105 << 5;
    QTest::newRow("baud 43000 as 9600") << Cell{Field::Baud, -1} << 8 << 5;
    QTest::newRow("parity 02 01") << Cell{Field::Parity, -1} << 0x0201 << 1;
    QTest::newRow("stop 80 02") << Cell{Field::StopBits, -1} << 0x8002 << 2;
    QTest::newRow("K whole register") << Cell{Field::K, 0} << 0x0101 << 0x0101;
    QTest::newRow("offset whole register") << Cell{Field::Offset, 0} << 0xFF6A << 0xFF6A;
}

// Follows one odd register value through the whole chain: decoder, profile, comparison, file and
// verification. Each has to treat raw and code as the same setting; if one compared raw registers,
// a module that had just been read would seem to differ from its own profile.
void TestProfile::storedCodes()
{
    QFETCH(Cell, cell);
    QFETCH(int, raw);
    QFETCH(int, code);
    QCOMPARE(device::cellCode(cell, std::uint16_t(raw)), std::optional<std::uint16_t>(code));
    // All other cells hold the sample's values, so the read is complete and profileOf() can fail
    // only because of the cell under test.
    Snapshot read = device::snapshotOf(sampleProfile());
    read.set(cell, std::uint16_t(raw));
    QString why;
    const std::optional<Profile> profile = device::profileOf(read, &why);
    QVERIFY2(profile, qPrintable(why));
    QCOMPARE(device::profileValue(*profile, cell), std::optional<std::uint16_t>(code));
    // read still holds the raw value, for example 0x0105 against the stored 5, so an empty result
    // shows that compare() decodes the module's side before judging it.
    QVERIFY(device::compare(*profile, read).empty());
    // The file holds that code.
    const QDateTime saved = QDateTime::fromString("2026-12-31T12:34:56+08:00", Qt::ISODate);
    const device::ProfileParse file = device::parseProfile(device::profileToJson(*profile, saved));
    QVERIFY2(file.profile, qPrintable(file.error));
    QCOMPARE(device::profileValue(*file.profile, cell), std::optional<std::uint16_t>(code));

    // Written as the code and read back with the high byte set: verified, as the form shows it.
    const device::ApplyOptions options{true, false};
    // Line settings are switched on in the options so that the baud, parity and stop cells enter
    // the plan; without them those rows would verify nothing about their own cell. All cells of
    // the plan count as written here, so no check can end as not written.
    std::vector<Cell> written;
    for (const device::WriteStep &step : device::applyPlan(*profile, options))
        written.insert(written.end(), step.cells.begin(), step.cells.end());
    for (const device::CellCheck &check : device::verify(*profile, options, written, read))
        QVERIFY2(check.state == CheckState::Verified, qPrintable(device::cellName(check.cell)));
}

void TestProfile::displayTexts()
{
    QFETCH(Cell, cell);
    QFETCH(int, raw);
    QFETCH(QString, shown);
    // The table holds raw as an int so that patterns such as 0x8000 can be written plainly; the
    // cast gives the register's 16 bits.
    QCOMPARE(device::displayText(cell, std::uint16_t(raw)), shown);
}

void TestProfile::roundTrip_data()
{
    QTest::addColumn<Profile>("profile");
    Profile factory;
    QTest::newRow("factory, no ID or temperature") << factory;
    QTest::newRow("every cell its own value") << sampleProfile();
    // The channel values sit at the ends of what 16 bits hold: K at 65535, B at 0 and offsets at
    // -32768, with CH4 at 32767 so that both ends of the signed range occur in one file.
    Profile extremes = sampleProfile();
    for (auto &c : extremes.channels) {
        c.k = 65535;
        c.b = 0;
        c.offset = -32768;
    }
    extremes.channels[3].offset = 32767;
    // The file accepts a station address that may not be written to a module: reading a file and
    // applying it are checked separately.
    extremes.module.station = 65535;
    // -2048 tenths is -204.8 in the file, a decimal that has no exact binary form. Reading it back
    // must still give -2048, so a parser that cuts off instead of rounding could be one tenth out.
    extremes.module.moduleTemperature = -2048;
    QTest::newRow("extremes") << extremes;
}

void TestProfile::roundTrip()
{
    QFETCH(Profile, profile);
    const QDateTime saved = QDateTime::fromString("2026-12-31T12:34:56+08:00", Qt::ISODate);
    const device::ProfileParse parsed = device::parseProfile(device::profileToJson(profile, saved));
    QVERIFY2(parsed.profile, qPrintable(parsed.error));
    QCOMPARE(parsed.profile->saved, saved);
    // The writer takes the time of saving as an argument, and the parser puts it into the profile.
    // The input profile does not have it, so it is set on a copy before the two are compared as a
    // whole.
    Profile expected = profile;
    expected.saved = saved;
    QVERIFY(*parsed.profile == expected);
}

void TestProfile::fileLayout()
{
    // Two kinds of check: on the text, for what people see, and on the parsed object, for the
    // values. QJsonObject sorts its keys, so the order in the file can only be checked on the text
    // itself.
    const QDateTime saved = QDateTime::fromString("2026-12-31T12:34:56+08:00", Qt::ISODate);
    const QByteArray text = device::profileToJson(sampleProfile(), saved);
    // Keys in the order people read them, one line per channel.
    QVERIFY(
        text.startsWith("{\n    \"format\": \"tqm5516-profile\",\n    \"version\": 1,\n"
                        "    \"saved\": \"2026-12-31T12:34:56+08:00\",\n    \"module\": {\"id\": "
                        "4711, \"station\": 17,"));
    // CH1 as one complete line, indentation and trailing comma included. A change in spacing, key
    // order or number format fails here even if the JSON still means the same.
    QVERIFY(
        text.contains("        {\"ch\": 1, \"type_code\": 16, \"type\": \"K\", \"enable\": false, "
                      "\"k\": 10000, \"b\": 65535, \"offset\": -150},\n"));
    // One match for each channel entry; the space after the colon belongs to the layout.
    QCOMPARE(text.count("{\"ch\": "), 8);
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    QCOMPARE(o.value("format").toString(), QStringLiteral("tqm5516-profile"));
    QCOMPARE(o.value("version").toInt(), 1);
    QCOMPARE(o.value("saved").toString(), QStringLiteral("2026-12-31T12:34:56+08:00"));
    const QJsonObject m = o.value("module").toObject();
    QCOMPARE(m.value("id").toInt(), 4711);
    QCOMPARE(m.value("station").toInt(), 17);
    QCOMPARE(m.value("baud_code").toInt(), 6);
    QCOMPARE(m.value("parity_code").toInt(), 2);
    QCOMPARE(m.value("stop_code").toInt(), 1);
    // Stored as 235 tenths, written in degrees.
    QCOMPARE(m.value("module_temperature").toDouble(), 23.5);
    const QJsonArray channels = o.value("channels").toArray();
    QCOMPARE(channels.size(), 8);
    const QJsonObject ch1 = channels.at(0).toObject();
    QCOMPARE(ch1.value("ch").toInt(), 1);
    QCOMPARE(ch1.value("type_code").toInt(), 0x10);
    QCOMPARE(ch1.value("type").toString(), QStringLiteral("K"));
    // toBool() also gives false when the key is missing; it is the text check on CH1's line that
    // shows the key is there.
    QCOMPARE(ch1.value("enable").toBool(), false);
    QCOMPARE(ch1.value("k").toInt(), 10000);
    QCOMPARE(ch1.value("b").toInt(), 65535); // the pattern, as a read shows it
    QCOMPARE(ch1.value("offset").toInt(), -150);
    QCOMPARE(channels.at(7).toObject().value("ch").toInt(), 8);
}

void TestProfile::negativePatterns_data()
{
    // A file may give K and B as signed numbers; the profile keeps the 16-bit pattern, which is
    // the number plus 65536 when negative: -1 becomes 65535, -2 becomes 65534 and -32768 becomes
    // 32768. -1 and 65535 therefore end as the same setting, and the sign is not kept.
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("kPattern");
    QTest::addColumn<int>("bPattern");
    QTest::newRow("-1, -32768") << -1 << -32768 << 65535 << 32768;
    QTest::newRow("-2, 0") << -2 << 0 << 65534 << 0;
    QTest::newRow("65535, 32767") << 65535 << 32767 << 65535 << 32767;
}

void TestProfile::negativePatterns()
{
    QFETCH(int, k);
    QFETCH(int, b);
    QFETCH(int, kPattern);
    QFETCH(int, bPattern);
    // Array position 2 is CH3. It is the only entry changed, so a refusal would come from these
    // two numbers.
    QJsonObject o = withChannel(sampleObject(), 2, "k", k);
    o = withChannel(o, 2, "b", b);
    const device::ProfileParse parsed = device::parseProfile(text(o));
    QVERIFY2(parsed.profile, qPrintable(parsed.error));
    QCOMPARE(int(parsed.profile->channels[2].k), kPattern);
    QCOMPARE(int(parsed.profile->channels[2].b), bPattern);
}

// Each file is refused with the message that names its fault.
void TestProfile::badFiles_data()
{
    // Each row changes one thing in a good file and expects the full message, which names the
    // place as the user counts it: array position 2 is CH3. Where a file has several faults, the
    // expected message also fixes which check comes first.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    const QJsonObject good = sampleObject();

    // The English part and the position come from Qt's JSON parser, so a Qt release with other
    // wording would fail this row and the next without any change in the profile code.
    QTest::newRow("empty file") << QByteArray() << "不是JSON文件：illegal value（第0个字符）";
    // Keys are sorted, so the compact text begins with the channels, and CH1's entry begins with
    // b, ch and enable. Byte 40 is the colon after enable, so the cut falls inside an object.
    QTest::newRow("truncated") << text(good).left(40)
                               << QString("不是JSON文件：unterminated object（第40个字符）");
    QTest::newRow("array") << QByteArray("[1, 2]") << "不是TQM5516配置文件：JSON的最外层不是对象";
    // This file also has unknown keys and no version, yet the message speaks of the format: a file
    // of another kind is turned away before its content is judged.
    QTest::newRow("another JSON") << QByteArray(R"({"name": "settings", "rate": 9600})")
                                  << "不是TQM5516配置文件：\"format\"不是\"tqm5516-profile\"";
    QTest::newRow("another format") << text(with(good, "format", "tqm5516-state"))
                                    << "不是TQM5516配置文件：\"format\"不是\"tqm5516-profile\"";
    QTest::newRow("version 2") << text(with(good, "version", 2))
                               << "配置文件版本2不受支持（本工具读取版本1）";
    // A version given as text is treated as missing. Only a number gets as far as the message
    // about an unsupported version.
    QTest::newRow("version text") << text(with(good, "version", "1"))
                                  << "配置文件缺少版本号\"version\"";
    QTest::newRow("no version") << text(with(good, "version", QJsonValue::Undefined))
                                << "配置文件缺少版本号\"version\"";
    // Unknown keys are errors at all three levels, here, in the module and in a channel, so a
    // misspelt key is reported instead of being passed over.
    QTest::newRow("unknown top key")
        << text(with(good, "comment", "x")) << "配置文件有未知的键\"comment\"";
    QTest::newRow("no saved") << text(with(good, "saved", QJsonValue::Undefined))
                              << "配置文件缺少保存时间\"saved\"";
    QTest::newRow("saved not a date") << text(with(good, "saved", "yesterday"))
                                      << "保存时间\"saved\"不是ISO 8601日期时间：yesterday";
    QTest::newRow("no module") << text(with(good, "module", QJsonValue::Undefined))
                               << "配置文件缺少模块参数\"module\"";
    QTest::newRow("no station") << text(withModule(good, "station", QJsonValue::Undefined))
                                << "模块参数缺少\"station\"";
    // 65536 and -1 are the first values outside the range on either side. Taken over into 16 bits
    // without a check, they would become 0 and 65535.
    QTest::newRow("station 65536")
        << text(withModule(good, "station", 65536)) << "模块参数的\"station\"：" + kStationRange;
    QTest::newRow("station -1") << text(withModule(good, "station", -1))
                                << "模块参数的\"station\"：" + kStationRange;
    QTest::newRow("station text") << text(withModule(good, "station", "17"))
                                  << "模块参数的\"station\"：" + kStationRange;
    QTest::newRow("baud code 12") << text(withModule(good, "baud_code", 12))
                                  << "模块参数的\"baud_code\"：波特率代码必须是0到11之间的整数";
    QTest::newRow("parity 3") << text(withModule(good, "parity_code", 3))
                              << "模块参数的\"parity_code\"：校验位代码必须是0到2之间的整数";
    // 1.5 is a real number of stop bits, and the form shows it for code 1. The key wants the code,
    // so a fraction is refused and not rounded.
    QTest::newRow("stop 1.5") << text(withModule(good, "stop_code", 1.5))
                              << "模块参数的\"stop_code\"：停止位代码必须是0到2之间的整数";
    QTest::newRow("id 70000") << text(withModule(good, "id", 70000))
                              << "模块参数的\"id\"：ID必须是0到65535之间的整数";
    QTest::newRow("module unknown key")
        << text(withModule(good, "address", 3)) << "模块参数有未知的键\"address\"";
    QTest::newRow("no channels") << text(with(good, "channels", QJsonValue::Undefined))
                                 << "配置文件缺少通道参数\"channels\"";
    // removeLast() works on a copy of the array, so good keeps its eight channels for the rows
    // below.
    QJsonArray seven = good.value("channels").toArray();
    seven.removeLast();
    QTest::newRow("7 channels") << text(with(good, "channels", seven))
                                << "通道参数必须正好有8个通道，文件中有7个";
    // The ninth entry is a copy of CH1, so the file also has a channel twice. The expected message
    // gives the count: the number of entries is checked before their content.
    QJsonArray nine = good.value("channels").toArray();
    nine.append(nine.at(0));
    QTest::newRow("9 channels") << text(with(good, "channels", nine))
                                << "通道参数必须正好有8个通道，文件中有9个";
    // The fifth entry claims to be CH2, which the second entry has already taken. Without this
    // check one channel's values would replace the other's and CH5 would have none.
    QTest::newRow("channel twice") << text(withChannel(good, 4, "ch", 2)) << "通道CH2出现了两次";
    // With an unusable channel number the message cannot say CHn, so it names the entry by its
    // place, counted from 1: position 4 is the 5th item.
    QTest::newRow("ch 9") << text(withChannel(good, 4, "ch", 9))
                          << "通道参数第5项的\"ch\"必须是1到8之间的整数";
    QJsonArray notObject = good.value("channels").toArray();
    // The second argument is the value: a bare 7 takes the place of the seventh entry.
    notObject.replace(6, 7);
    QTest::newRow("channel not an object")
        << text(with(good, "channels", notObject)) << "通道参数第7项不是对象";
    QTest::newRow("K 65536") << text(withChannel(good, 2, "k", 65536)) << "CH3的\"k\"：" + kKRange;
    QTest::newRow("K -32769") << text(withChannel(good, 2, "k", -32769))
                              << "CH3的\"k\"：" + kKRange;
    QTest::newRow("K 1.5") << text(withChannel(good, 2, "k", 1.5)) << "CH3的\"k\"：" + kKRange;
    QTest::newRow("B text") << text(withChannel(good, 0, "b", "12")) << "CH1的\"b\"：" + kBRange;
    QTest::newRow("offset 32768") << text(withChannel(good, 7, "offset", 32768))
                                  << "CH8的\"offset\"：" + kOffsetRange;
    QTest::newRow("no offset") << text(withChannel(good, 7, "offset", QJsonValue::Undefined))
                               << "CH8缺少\"offset\"";
    // The register holds 0 or 1, but the file wants a JSON boolean, and 1 is not taken for true.
    QTest::newRow("enable 1") << text(withChannel(good, 1, "enable", 1))
                              << "CH2的\"enable\"必须是true或false";
    // The message spells out the accepted codes with their names. The row for an unknown type in
    // profileOfRead_data() quotes the same list, so a change to the sensor types touches both.
    QTest::newRow("type code 2")
        << text(withChannel(good, 1, "type_code", 2))
        << "CH2的\"type_code\"：类型代码必须是传感器类型表中的代码（0=PT100, 1=PT1000, "
           "16=K, 17=J, 18=R, 19=S, 20=T, 21=E, 22=B, 23=N, 35=+-100mV, 30=RES, 31=NTC）";
    // The type name in the file repeats the code for human readers. CH2 has code 17, which is J,
    // so changing only the name makes the two disagree, and the file is refused without choosing
    // one of them.
    QTest::newRow("type name contradicts code") << text(withChannel(good, 1, "type", "PT100"))
                                                << "CH2的类型名\"PT100\"与类型代码17（J）不符";
    QTest::newRow("channel unknown key")
        << text(withChannel(good, 1, "gain", 2)) << "CH2有未知的键\"gain\"";

    // QJsonDocument keeps the last of two equal keys: the file would show one value and give
    // another.
    const auto twice = [&good](const char *key, const char *first) {
        // Text is changed here because a QJsonObject cannot hold a key twice. The first match is
        // replaced by the extra pair, a comma and the key again: in CH1, the key offset with -150
        // becomes offset with 0 followed by offset with -150. Both pairs end up in the same
        // object, which is what makes them duplicates; offset recurring in each channel's entry is
        // normal.
        QByteArray t = text(good);
        const QByteArray name = QByteArray("\"") + key + "\":";
        return t.replace(t.indexOf(name), name.size(), QByteArray(first) + "," + name);
    };
    QTest::newRow("offset twice in a channel")
        << twice("offset", "\"offset\": 0") << "配置文件中同一处的键\"offset\"出现了两次";
    // The escape 0073 is the letter s, so both keys are offset once decoded. Comparing the keys as
    // they are spelled in the file would miss this.
    QTest::newRow("offset twice, once escaped")
        << twice("offset", "\"off\\u0073et\": 0") << "配置文件中同一处的键\"offset\"出现了两次";
    QTest::newRow("station twice in the module")
        << twice("station", "\"station\": 1") << "配置文件中同一处的键\"station\"出现了两次";
    QTest::newRow("version twice")
        << twice("version", "\"version\": 1") << "配置文件中同一处的键\"version\"出现了两次";
}

void TestProfile::badFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const device::ProfileParse parsed = device::parseProfile(file);
    // A refused file gives no profile at all, not even a partly filled one.
    QVERIFY(!parsed.profile);
    QCOMPARE(parsed.error, message);
}

// A value typed into a table cell is checked as the main window checks its boxes.
void TestProfile::sameChecksAsTheWindow_data()
{
    // The rows take the limits of the ranges and the first values beyond them, which is where two
    // separate checks would drift apart. Whether a value is accepted is not in the table; the
    // window's parser decides that in the test.
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<QString>("typed");
    QTest::newRow("K 65536") << Cell{Field::K, 0} << "65536";
    QTest::newRow("K -32768") << Cell{Field::K, 0} << "-32768";
    QTest::newRow("K 65535") << Cell{Field::K, 0} << "65535";
    QTest::newRow("B -32769") << Cell{Field::B, 1} << "-32769";
    QTest::newRow("B 0") << Cell{Field::B, 1} << "0";
    QTest::newRow("offset 32768") << Cell{Field::Offset, 2} << "32768";
    QTest::newRow("offset -32768") << Cell{Field::Offset, 2} << "-32768";
    QTest::newRow("station 65536") << Cell{Field::Station, -1} << "65536";
    QTest::newRow("station 0") << Cell{Field::Station, -1} << "0";
}

void TestProfile::sameChecksAsTheWindow()
{
    QFETCH(Cell, cell);
    QFETCH(QString, typed);
    // Everything that is not K, B or an offset goes to the station address parser. A row for
    // another field needs its own branch here, or it would be judged by the wrong range.
    const device::ParsedValue window = cell.field == Field::K   ? device::parseK(typed)
                                       : cell.field == Field::B ? device::parseB(typed)
                                       : cell.field == Field::Offset
                                           ? device::parseOffset(typed)
                                           : device::parseStationAddress(typed);
    Profile profile = sampleProfile();
    // Kept to show that a refused value leaves the whole profile alone, not only the cell it was
    // meant for.
    const Profile before = profile;
    QString error;
    // The number is passed on wider than 16 bits, so 65536 arrives as it was typed and does not
    // turn into 0 before the check.
    const bool set = device::setProfileValue(profile, cell, typed.toLongLong(), &error);
    QCOMPARE(set, bool(window));
    if (set) {
        // Both sides are 16-bit patterns: K typed as -32768 must give 32768 by either way.
        QCOMPARE(device::profileValue(profile, cell), window.value);
    } else {
        QCOMPARE(error, window.error);
        QVERIFY(profile == before); // nothing changed
    }
}

void TestProfile::profileOfRead_data()
{
    QTest::addColumn<Snapshot>("read");
    QTest::addColumn<QString>("error");
    const Snapshot full = device::snapshotOf(sampleProfile());
    QTest::newRow("complete") << full << QString();
    // The ID and the module temperature describe the module and are not settings to be applied, so
    // a read without them still makes a profile.
    Snapshot noId = full;
    noId.clear({Field::Id, -1});
    noId.clear({Field::ModuleTemperature, -1});
    QTest::newRow("ID and temperature not read") << noId << QString();
    // A missing setting is different: a profile with a gap could not be applied in full, so the
    // read is refused and the cell is named. Channel 5 is CH6.
    Snapshot missing = full;
    missing.clear({Field::B, 5});
    QTest::newRow("B of CH6 missing") << missing << "CH6 B值未读取";
    // The form can show such a value as unknown, but a profile must hold codes that may be
    // written, so it is refused.
    Snapshot badType = full;
    badType.set({Field::SensorType, 3}, 0x55);
    QTest::newRow("unknown type")
        << badType
        << "CH4 类型的值85不能存入配置文件：类型代码必须是传感器类型表中的代码（0=PT100, "
           "1=PT1000, 16=K, 17=J, 18=R, 19=S, 20=T, 21=E, 22=B, 23=N, 35=+-100mV, 30=RES, "
           "31=NTC）";
    // 7 is neither on nor off. The low byte is taken first, so 0x0101 passes as 1 (see
    // storedCodes_data()) while 7 does not.
    Snapshot badEnable = full;
    badEnable.set({Field::Enable, 0}, 7);
    QTest::newRow("enable 7") << badEnable
                              << "CH1 使能的值7不能存入配置文件：使能必须是0（关闭）或1（开启）";
}

void TestProfile::profileOfRead()
{
    QFETCH(Snapshot, read);
    QFETCH(QString, error);
    QString why;
    const std::optional<Profile> profile = device::profileOf(read, &why);
    // On success the reason stays empty, and the table uses an empty text to mean success, as the
    // next check shows.
    QCOMPARE(why, error);
    QCOMPARE(profile.has_value(), error.isEmpty());
    // snapshotOf() gives the read back unchanged, including cells that were not read. That holds
    // because these rows contain plain codes; a type register of 0x011E would come back as 0x1E.
    if (profile)
        QVERIFY(device::snapshotOf(*profile) == read);
}

void TestProfile::compare_data()
{
    // differing lists the cells in the order compare() has to report them.
    QTest::addColumn<Snapshot>("module");
    QTest::addColumn<CellList>("differing");
    const Snapshot same = device::snapshotOf(sampleProfile());
    QTest::newRow("same") << same << CellList{};

    Snapshot other = same;
    other.set({Field::Id, -1}, 1);
    other.set({Field::ModuleTemperature, -1}, 300);
    QTest::newRow("ID and temperature never compared") << other << CellList{};

    // The expected list puts CH2's K before CH7's type, with the module setting last. The write
    // plan is ordered differently, with all types first, so positions in one list cannot be used
    // in the other.
    Snapshot three = same;
    three.set({Field::K, 1}, 1);
    three.set({Field::SensorType, 6}, reg::kSensorTypes[0].code);
    three.set({Field::Parity, -1}, 0);
    QTest::newRow("three") << three
                           << CellList{{Field::K, 1}, {Field::SensorType, 6}, {Field::Parity, -1}};

    // An unread cell is reported and not skipped, so an empty result means that every compared
    // cell was read and agrees.
    Snapshot unread = same;
    unread.clear({Field::Offset, 7});
    QTest::newRow("not read differs") << unread << CellList{{Field::Offset, 7}};
}

void TestProfile::compare()
{
    QFETCH(Snapshot, module);
    QFETCH(CellList, differing);
    const std::vector<device::Difference> diffs = device::compare(sampleProfile(), module);
    CellList cells;
    // Besides the cells, both sides of each difference are checked. For an unread cell d.module
    // has no value, just as the snapshot has none.
    for (const device::Difference &d : diffs) {
        cells.push_back(d.cell);
        QCOMPARE(d.profile, *device::profileValue(sampleProfile(), d.cell));
        QCOMPARE(d.module, module.value(d.cell));
    }
    QCOMPARE(cells, differing);
}

void TestProfile::plan_data()
{
    QTest::addColumn<bool>("lineSettings");
    QTest::addColumn<bool>("singleWrites");
    QTest::addColumn<QStringList>("steps"); // address:values
    const Profile p = sampleProfile();
    // Writes a step as text, the address in four hex digits and the values in decimal: K of CH1
    // alone would be 0604:10000. plan() builds its text with the same format, so the two have to
    // be changed together.
    auto step = [](int address, std::initializer_list<int> values) {
        QStringList v;
        for (int x : values)
            v << QString::number(x);
        return QStringLiteral("%1:%2").arg(address, 4, 16, QChar('0')).arg(v.join(u' '));
    };
    // One step for each of the first four fields, with eight registers from the field's base
    // address, then the offsets one by one. Offsets appear as 16-bit patterns: -150 is 65386, and
    // from CH6 on the values are positive and stay as they are.
    const QStringList channels{
        step(0x00DC, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}),
        step(0x0258, {0, 1, 1, 0, 1, 1, 0, 1}),
        step(0x0604, {10000, 10001, 10002, 10003, 10004, 10005, 10006, 10007}),
        step(0x05F0, {65535, 65534, 65533, 65532, 65531, 65530, 65529, 65528}),
        // The register map has no all-channel write of the offsets: function 06, one each.
        step(0x01F4, {65386}),
        step(0x01F5, {65423}),
        step(0x01F6, {65460}),
        step(0x01F7, {65497}),
        step(0x01F8, {65534}),
        step(0x01F9, {35}),
        step(0x01FA, {72}),
        step(0x01FB, {109}),
    };
    // These steps change how the module is reached, so they come after all channel values, and the
    // station address is the very last. The order is not that of the addresses: parity at 0x0023
    // goes before stop bits at 0x0022.
    const QStringList line{step(0x001F, {6}), step(0x0023, {2}), step(0x0022, {1}),
                           step(0x001E, {17})};
    QTest::newRow("channels, blocks") << false << false << channels;
    QTest::newRow("with line settings, last") << true << false << channels + line;
    // Only the first two steps; writing out all 44 would repeat the lists above.
    QStringList singles;
    singles << step(0x00DC, {0x10}) << step(0x00DD, {0x11});
    QTest::newRow("single writes") << true << true << singles; // checked by prefix and count
}

void TestProfile::plan()
{
    QFETCH(bool, lineSettings);
    QFETCH(bool, singleWrites);
    QFETCH(QStringList, steps);
    const std::vector<device::WriteStep> plan =
        device::applyPlan(sampleProfile(), {lineSettings, singleWrites});
    QStringList got;
    for (const device::WriteStep &s : plan) {
        QStringList v;
        for (std::uint16_t x : s.values)
            v << QString::number(x);
        got << QStringLiteral("%1:%2").arg(s.address, 4, 16, QChar('0')).arg(v.join(u' '));
        // A step's cells and values run in parallel, and the registers follow one another from the
        // step's address. verify() and singleSteps() need to tell which cell each value belongs
        // to.
        QCOMPARE(s.cells.size(), s.values.size());
        for (std::size_t i = 0; i < s.cells.size(); ++i) {
            QCOMPARE(device::cellRegister(s.cells[i]), std::uint16_t(s.address + i));
            QCOMPARE(s.values[i], *device::profileValue(sampleProfile(), s.cells[i]));
        }
        // A block is a step for several channels at once. Offsets and module settings are single
        // writes in either mode, and with singleWrites no step is a block.
        QCOMPARE(s.block(), !singleWrites && device::isChannelField(s.cells.front().field) &&
                                s.cells.front().field != Field::Offset);
    }
    if (singleWrites) {
        // Five channel fields for eight channels plus four line settings make 44 steps.
        QCOMPARE(got.size(), 5 * 8 + 4);
        QCOMPARE(got.mid(0, steps.size()), steps);
        QCOMPARE(plan.back().description(), QStringLiteral("站地址"));
        // Types take steps 0 to 7 and enables 8 to 15, so K starts at 16 and step 19 is CH4.
        QCOMPARE(plan[19].description(), QStringLiteral("CH4 K值"));
    } else {
        QCOMPARE(got, steps);
        QCOMPARE(plan[2].description(), QStringLiteral("CH1..CH8 K值"));
        // Splits a block into one write per channel. Part 5 of the K block lies at 0x0604 + 5 =
        // 0x0609, holds 10005 and names its own channel, CH6, instead of the range.
        const std::vector<device::WriteStep> split = device::singleSteps(plan[2]);
        QCOMPARE(split.size(), std::size_t(8));
        QCOMPARE(split[5].address, std::uint16_t(0x0609));
        QCOMPARE(split[5].values, std::vector<std::uint16_t>{10005});
        QCOMPARE(split[5].description(), QStringLiteral("CH6 K值"));
    }
}

void TestProfile::lineSettingsProblem_data()
{
    // An empty problem means that the line settings may be written. Only the station and the baud
    // code vary; parity and stop bits stay as in the sample.
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<QString>("problem");
    QTest::newRow("9600") << 17 << 5 << QString();
    QTest::newRow("115200") << 17 << 11 << QString();
    // Code 0 has no rate, while code 8 does have one, 43000. Both are refused for the same reason:
    // after the write this tool could not connect to the module at that rate.
    QTest::newRow("code 0") << 17 << 0
                            << "波特率代码0（不支持）不能写入：写入后本工具无法以该波特率连接模块";
    QTest::newRow("43000") << 17 << 8
                           << "波特率代码8（43000）不能写入：写入后本工具无法以该波特率连接模块";
    // The broadcast address and those above the unicast range reach no module, or every one.
    QTest::newRow("station 1") << 1 << 5 << QString();
    // 1 and 247 are the ends of the unicast range, and 0 and 248 the first values outside it. A
    // profile file may hold any of them, so this check is needed before a write.
    QTest::newRow("station 247") << 247 << 5 << QString();
    QTest::newRow("station 0") << 0 << 5 << "站地址0不能写入：模块的站地址必须是1到247之间的整数";
    QTest::newRow("station 248") << 248 << 5
                                 << "站地址248不能写入：模块的站地址必须是1到247之间的整数";
    QTest::newRow("station 65535")
        << 65535 << 5 << "站地址65535不能写入：模块的站地址必须是1到247之间的整数";
}

void TestProfile::lineSettingsProblem()
{
    QFETCH(int, station);
    QFETCH(int, baudCode);
    QFETCH(QString, problem);
    Profile p = sampleProfile();
    p.module.station = std::uint16_t(station);
    p.module.baudCode = std::uint16_t(baudCode);
    // No value means no problem; it becomes the empty text that the table uses for it.
    QCOMPARE(device::lineSettingsProblem(p).value_or(QString()), problem);
}

void TestProfile::verify_data()
{
    QTest::addColumn<bool>("lineSettings");
    QTest::addColumn<int>("writtenCount"); // the first n cells of the plan were confirmed
    QTest::addColumn<Snapshot>("readBack");
    QTest::addColumn<StateList>("states"); // of the plan's cells, in plan order
    const Profile p = sampleProfile();
    const Snapshot all = device::snapshotOf(p);
    // Builds n equal states followed by an optional tail, so that a row can say 16 verified, then
    // 24 not written.
    auto states = [](int n, CheckState s, StateList tail = {}) {
        StateList list(std::size_t(n), s);
        list.insert(list.end(), tail.begin(), tail.end());
        return list;
    };
    // The counts follow from the plan: 5 fields for 8 channels are 40 cells, and the line settings
    // add 4. A new field in the plan changes them.
    QTest::newRow("all verified") << false << 40 << all << states(40, CheckState::Verified);
    QTest::newRow("with line settings") << true << 44 << all << states(44, CheckState::Verified);

    Snapshot oneWrong = all;
    oneWrong.set({Field::K, 2}, 1); // plan order: type x8, enable x8, K x8 ...
    StateList wrong = states(40, CheckState::Verified);
    // Types and enables fill positions 0 to 15, so K of CH3 is at 16 + 2 = 18. It was written as
    // 10002 and read back as 1.
    wrong[16 + 2] = CheckState::Mismatch;
    QTest::newRow("one mismatch") << false << 40 << oneWrong << wrong;

    // Stopped after the enable block; the module happens to hold the profile's K values, but
    // nothing written after the stop is claimed.
    QTest::newRow("stopped after 16")
        << false << 16 << all
        << states(16, CheckState::Verified, states(24, CheckState::NotWritten));

    // Unplugged during the read-back: what was not read is not verified.
    Snapshot partial;
    // Every cell was written, but only the eight types were read back. The other 32 count as not
    // read and not as a mismatch, whereas compare() reports an unread cell as a difference.
    for (int ch = 0; ch < 8; ++ch)
        partial.set({Field::SensorType, ch}, p.channels[ch].typeCode);
    QTest::newRow("read back types only")
        << false << 40 << partial
        << states(8, CheckState::Verified, states(32, CheckState::NotRead));
}

void TestProfile::verify()
{
    QFETCH(bool, lineSettings);
    QFETCH(int, writtenCount);
    QFETCH(Snapshot, readBack);
    QFETCH(StateList, states);
    const Profile p = sampleProfile();
    const device::ApplyOptions options{lineSettings, false};
    // Flattens the plan into cells and keeps the first writtenCount of them, the state after a
    // transfer that stopped there.
    CellList written;
    for (const device::WriteStep &s : device::applyPlan(p, options))
        for (const Cell &c : s.cells)
            if (int(written.size()) < writtenCount)
                written.push_back(c);
    const std::vector<device::CellCheck> checks = device::verify(p, options, written, readBack);
    StateList got;
    // The checks cover each cell of the plan, written or not. The value read back is handed on in
    // every state, even where the cell does not count as written, and is empty where nothing was
    // read.
    for (const device::CellCheck &c : checks) {
        got.push_back(c.state);
        QCOMPARE(c.readBack, readBack.value(c.cell));
        QCOMPARE(c.wanted, *device::profileValue(p, c.cell));
    }
    QCOMPARE(got, states);
}

void TestProfile::recordCsv()
{
    device::Record record;
    // The time carries its own offset of 8 hours, so the time zone line does not depend on the
    // machine that runs the test.
    record.when = QDateTime(QDate(2026, 12, 31), QTime(12, 40, 5), QTimeZone(8 * 3600));
    record.title = QStringLiteral("写入与校验记录");
    record.port = QStringLiteral("COM1 9600 8N1");
    record.version = QStringLiteral("V1.0");
    record.site = {QStringLiteral("北区"), QStringLiteral("A3"), QStringLiteral("王工")};
    // Array position 1 is CH2; the other channels have no tag, so their tag column stays empty.
    record.tags[1] = QStringLiteral("TT-2");
    record.values = device::snapshotOf(sampleProfile());
    // One unread cell and one verified cell, so that the record also shows an empty raw value and
    // a filled check column.
    record.values.clear({Field::B, 7});
    record.verified[device::cellIndex({Field::K, 0})] = true;
    const QByteArray csv = device::recordCsv(record);
    // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding. Its three bytes are cut off before decoding, or the first line would not equal the
    // title.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), QStringLiteral("写入与校验记录"));
    QCOMPARE(lines.at(1), QStringLiteral("模块ID,4711"));
    QCOMPARE(lines.at(2), QStringLiteral("站地址,17"));
    QCOMPARE(lines.at(3), QStringLiteral("日期时间,2026-12-31 12:40:05.000"));
    QCOMPARE(lines.at(4), QStringLiteral("时区,+08:00"));
    QCOMPARE(lines.at(5), QStringLiteral("现场,北区"));
    QCOMPARE(lines.at(6), QStringLiteral("机柜,A3"));
    QCOMPARE(lines.at(7), QStringLiteral("操作人员,王工"));
    QCOMPARE(lines.at(8), QStringLiteral("软件版本,V1.0"));
    QCOMPARE(lines.at(9), QStringLiteral("串口,COM1 9600 8N1"));
    QCOMPARE(lines.at(11), QStringLiteral("参数,通道,位号,值,原始值,校验"));
    QVERIFY(lines.contains(QStringLiteral("K值,CH1,,10000,10000,已校验")));
    QVERIFY(lines.contains(QStringLiteral("K值,CH2,TT-2,10001,10001,")));
    // The value column has the text the form shows, and the raw column has the signed number -150
    // and not the pattern 65386.
    QVERIFY(lines.contains(QStringLiteral("偏移值,CH1,,-1.50 ℃ (-150),-150,")));
    // An unread cell keeps its line and says so, with the raw value left empty, so that a gap
    // cannot be taken for a 0.
    QVERIFY(lines.contains(QStringLiteral("B值,CH8,,未读取,,")));
    QVERIFY(lines.contains(QStringLiteral("波特率,模块,,19200,6,")));
    QVERIFY(lines.contains(QStringLiteral("模块温度,模块,,23.5 ℃,235,")));
    // Then the loop check, which this record has not taken.
    QCOMPARE(lines.at(12 + device::kCellCount + 1), QStringLiteral("回路检查"));
    QCOMPARE(lines.at(12 + device::kCellCount + 2), QStringLiteral("未进行回路检查"));
    // After the cells come three more lines, the last two being the heading and text of the loop
    // check. The extra 1 is the empty piece that split() gives after the final CR LF.
    QCOMPARE(lines.size(), 12 + device::kCellCount + 3 + 1); // the last line ends with CR LF
    // Only CH1's K was marked as verified, so the mark may occur once in the whole file.
    QCOMPARE(csv.count("已校验"), 1);
}

void TestProfile::recordHtml()
{
    device::Record record;
    record.when = QDateTime(QDate(2026, 12, 31), QTime(12, 40, 5));
    record.title = QStringLiteral("读取记录");
    record.values = device::snapshotOf(sampleProfile());
    // verified is indexed by cellIndex(), not by channel, so each mark goes through the cell.
    for (int ch = 0; ch < 8; ++ch)
        record.verified[device::cellIndex({Field::Offset, ch})] = true;
    const QString html = device::recordHtml(record);
    // Counted together with its markup, so the total in the summary, which uses the same word, is
    // not included. Eight marks and a total of 8 have to agree.
    QCOMPARE(html.count(QStringLiteral("<small>已校验</small>")), 8);
    QVERIFY(html.contains(QStringLiteral("已校验：8 项")));
    QVERIFY(html.contains(QStringLiteral("<td>4711</td>")));
    QVERIFY(html.contains(QStringLiteral("<th>CH8</th>")));
    QVERIFY(html.contains(QStringLiteral("<h3>TQM5516 读取记录</h3>")));
    QVERIFY(html.contains(QStringLiteral("2026-12-31 12:40:05")));
    // The mark stands in the same table cell as its value, on a line of its own.
    QVERIFY(html.contains(QStringLiteral("-1.50 ℃ (-150)<br/><small>已校验</small>")));
}

// Runs the tests with a core application only, so no display is needed. The two functions below it
// still take part, because the slots are found through the class declaration.
QTEST_GUILESS_MAIN(TestProfile)
// A profile's field and the CLI's parameter of the same register are one: the typed name of a
// field comes from the parameter table, with nothing to keep in step by hand.
void TestProfile::fieldsAreParameters_data()
{
    // The field travels as an int because device::Field is not among the types declared for table
    // columns; the test casts it back.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("name");
    // The names are the ones a user types on the command line. A new field needs a row here, since
    // the table is not derived from the enumeration.
    const QList<QPair<device::Field, const char *>> rows{
        {device::Field::SensorType, "type"},
        {device::Field::Enable, "enable"},
        {device::Field::K, "k"},
        {device::Field::B, "b"},
        {device::Field::Offset, "offset"},
        {device::Field::Station, "station"},
        {device::Field::Baud, "baud"},
        {device::Field::Parity, "parity"},
        {device::Field::StopBits, "stop"},
        {device::Field::Id, "id"},
        {device::Field::ModuleTemperature, "module-temperature"}};
    for (const auto &[field, name] : rows)
        QTest::newRow(name) << int(field) << QString::fromLatin1(name);
}

void TestProfile::fieldsAreParameters()
{
    QFETCH(int, field);
    QFETCH(QString, name);
    const auto f = static_cast<device::Field>(field);
    // The link between the two is the register: the field's base address is looked up in the
    // parameter table, and the entry found there must have the expected name. It must also agree
    // on whether there is one value per channel.
    const std::optional<device::Param> param = device::paramAt(device::fieldBase(f));
    QVERIFY(param);
    QCOMPARE(QString::fromLatin1(device::info(*param).name), name);
    QCOMPARE(device::info(*param).perChannel, device::isChannelField(f));
}

#include "test_profile.moc"
