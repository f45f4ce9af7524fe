// The module's parameters as a terminal user types them: names, values, the window's checks,
// and the text a read shows, which must be writable again as it is.

#include "device/parameters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using device::Param;

// Lets QVariant carry a Param, which addColumn<Param> and QFETCH(Param, ...) rely on. The macro
// has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(device::Param)

class TestParamNames : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, except that a slot ending in _data fills the table
    // for the slot of the same name without the suffix. Rename both together, or the test loses
    // its rows.
    void names();
    void typedValue_data();
    void typedValue();
    void shownValue_data();
    void shownValue();
    void readCanBeWrittenBack_data();
    void readCanBeWrittenBack();
    void channels_data();
    void channels();
};

void TestParamNames::names()
{
    // The comparison is sensitive to order as well as content, so adding, renaming or moving a
    // parameter means changing this list too.
    QCOMPARE(device::parameterNames(), QStringList({"temperature", "resistance", "type", "enable",
                                                    "k", "b", "offset", "station", "baud", "parity",
                                                    "stop", "module-temperature", "id", "inputs"}));
    QCOMPARE(device::findParameter(QStringLiteral("Module-Temperature")),
             std::optional<Param>(Param::ModuleTemperature));
    // The start of a name is not enough: "temp" must not find "temperature".
    QCOMPARE(device::findParameter(QStringLiteral("temp")), std::nullopt);
    // Looking up each table entry by its Param must lead back to the same name. Two entries
    // sharing one Param under different names could not both pass.
    for (const device::ParamInfo &p : device::parameters())
        QCOMPARE(device::info(p.param).name, p.name);
}

// Empty `error`: the value is accepted as `pattern`; otherwise the message must contain it. The
// numbers get the window's own checks and messages.
void TestParamNames::typedValue_data()
{
    // Each row below must stream its values in this column order and with these exact types.
    QTest::addColumn<Param>("param");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QString>("error");

    QTest::newRow("type PT100") << Param::SensorType << "PT100" << 0x00 << "";
    QTest::newRow("type pt1000, either case") << Param::SensorType << "pt1000" << 0x01 << "";
    QTest::newRow("type K") << Param::SensorType << "K" << 0x10 << "";
    QTest::newRow("type +-100mV") << Param::SensorType << "+-100mV" << 0x23 << "";
    QTest::newRow("type NTC") << Param::SensorType << " NTC " << 0x1F << "";
    // A type name must match as a whole, so PT10 is not taken for PT100. In refused rows the
    // pattern is only a filler, since typedValue() does not compare it.
    QTest::newRow("type PT10") << Param::SensorType << "PT10" << 0 << "类型必须是 PT100, PT1000";
    QTest::newRow("enable on") << Param::Enable << "on" << 1 << "";
    QTest::newRow("enable OFF") << Param::Enable << "OFF" << 0 << "";
    QTest::newRow("enable 开启") << Param::Enable << "开启" << 1 << "";
    QTest::newRow("enable 1") << Param::Enable << "1" << 1 << "";
    QTest::newRow("enable 2") << Param::Enable << "2" << 0 << "使能必须是 on (开启) 或 off (关闭)";
    QTest::newRow("k 65535") << Param::K << "65535" << 0xFFFF << "";
    // K takes both signed and unsigned spellings of a 16-bit word: -32768 + 65536 = 32768, which
    // is 0x8000, while 65535 above is 0xFFFF.
    QTest::newRow("k -32768") << Param::K << "-32768" << 0x8000 << "";
    // The expected message comes from the number's own parser, so its wording can change without
    // touching this row. It must not be empty, because an empty error would turn the row into one
    // that expects acceptance.
    QTest::newRow("k 65536") << Param::K << "65536" << 0
                             << device::parseK(QStringLiteral("65536")).error;
    QTest::newRow("b 1e3") << Param::B << "1e3" << 0 << device::parseB(QStringLiteral("1e3")).error;
    // Negative offsets are stored in two's complement: 65536 - 150 = 65386, which is 0xFF6A.
    QTest::newRow("offset -150") << Param::Offset << "-150" << 0xFF6A << "";
    // Unlike K, an offset is signed only, so 32768 is already one past the top of its range.
    QTest::newRow("offset 32768") << Param::Offset << "32768" << 0
                                  << device::parseOffset(QStringLiteral("32768")).error;
    QTest::newRow("station 0") << Param::Station << "0" << 0 << "";
    QTest::newRow("station 65535") << Param::Station << "65535" << 0xFFFF << "";
    QTest::newRow("station -1") << Param::Station << "-1" << 0
                                << device::parseStationAddress(QStringLiteral("-1")).error;
    // The pattern for a baud rate is the module's code, not the rate: 1200 gives 2 and 115200
    // gives 11.
    QTest::newRow("baud 1200") << Param::Baud << "1200" << 2 << "";
    QTest::newRow("baud 115200") << Param::Baud << "115200" << 11 << "";
    // 43000 gets a message of its own, different from the one for a rate the module does not have,
    // such as 300 below.
    QTest::newRow("baud 43000: the PC cannot follow")
        << Param::Baud << "43000" << 0 << "43000 电脑串口无法使用";
    QTest::newRow("baud 300: not the module's") << Param::Baud << "300" << 0 << "波特率必须是 1200";
    QTest::newRow("baud 0 (a code without a rate)") << Param::Baud << "0" << 0 << "波特率必须是";
    QTest::newRow("parity odd") << Param::Parity << "odd" << 1 << "";
    QTest::newRow("parity EVEN") << Param::Parity << "EVEN" << 2 << "";
    QTest::newRow("parity mark") << Param::Parity << "mark" << 0 << "校验必须是 none, odd 或 even";
    QTest::newRow("stop 1.5") << Param::StopBits << "1.5" << 1 << "";
    QTest::newRow("stop 2.0") << Param::StopBits << "2.0" << 2 << "";
    // The text is a number of stop bits, not a code, so "0" is refused although 0 is a valid stop
    // code.
    QTest::newRow("stop 0") << Param::StopBits << "0" << 0 << "停止位必须是 1, 1.5 或 2";
    // The value itself is a plain number; the refusal comes from the parameter being read only.
    QTest::newRow("temperature is read only")
        << Param::Temperature << "20" << 0 << "温度是只读参数, 不能写入";
    QTest::newRow("inputs are read only") << Param::Inputs << "0" << 0 << "数字输入是只读参数";
}

void TestParamNames::typedValue()
{
    QFETCH(Param, param);
    QFETCH(QString, text);
    QFETCH(int, pattern);
    QFETCH(QString, error);
    const device::ParsedValue v = device::parseParamValue(param, text);
    // The error column picks the branch: empty demands success and an exact pattern, anything else
    // demands a refusal.
    if (error.isEmpty()) {
        QVERIFY2(v, qPrintable(v.error));
        QCOMPARE(int(*v), pattern);
    } else {
        QVERIFY(!v);
        // A substring match lets a row give only the start of a long message, such as the first
        // names of a list.
        QVERIFY2(v.error.contains(error), qPrintable(v.error));
    }
}

void TestParamNames::shownValue_data()
{
    QTest::addColumn<Param>("param");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    QTest::newRow("temperature 23.5") << Param::Temperature << 235 << "23.5"
                                      << "23.5";
    // Temperatures are signed tenths: 0xFFFB is 65531, less 65536 is -5, shown as -0.5.
    QTest::newRow("temperature -0.5") << Param::Temperature << 0xFFFB << "-0.5"
                                      << "-0.5";
    QTest::newRow("temperature 100") << Param::Temperature << 1000 << "100"
                                     << "100";
    // This word is a fault marker, not a reading. Decoded as signed tenths it would come out as
    // -204.8, so the text must say error and the JSON must be null.
    QTest::newRow("temperature sensor fault") << Param::Temperature << 0xF800 << "错误"
                                              << "null";
    QTest::newRow("module temperature") << Param::ModuleTemperature << 312 << "31.2"
                                        << "31.2";
    QTest::newRow("offset -150") << Param::Offset << 0xFF6A << "-150"
                                 << "-150";
    // The same kind of word reads differently by parameter: K is shown unsigned, while the offset
    // above is shown signed.
    QTest::newRow("k 65535 unsigned") << Param::K << 0xFFFF << "65535"
                                      << "65535";
    QTest::newRow("type K") << Param::SensorType << 0x10 << "K"
                            << "\"K\"";
    // An unknown code appears in decimal in the text (0x99 is 153), while JSON gets null, so a
    // program cannot mistake it for a type name.
    QTest::newRow("type unknown code") << Param::SensorType << 0x99 << "未知类型(153)"
                                       << "null";
    QTest::newRow("enable on") << Param::Enable << 1 << "on"
                               << "true";
    QTest::newRow("baud 9600") << Param::Baud << 5 << "9600"
                               << "9600";
    // Code 1 is known but has no rate, which is worded differently from a code outside the table,
    // such as 12 below.
    QTest::newRow("baud code without rate") << Param::Baud << 1 << "不支持(1)"
                                            << "null";
    QTest::newRow("parity none") << Param::Parity << 0 << "none"
                                 << "\"none\"";
    QTest::newRow("stop 1.5") << Param::StopBits << 1 << "1.5"
                              << "1.5";
    // Bit 0 is IN1: 5 is binary 0101, so IN1 and IN3 are on. The JSON array keeps the same order.
    QTest::newRow("inputs 0x05") << Param::Inputs << 5 << "IN1=1 IN2=0 IN3=1 IN4=0"
                                 << "[true,false,true,false]";
    QTest::newRow("id") << Param::Id << 23101 << "23101"
                        << "23101";
    // The codes as the form's lists decode them: the low byte only (43000 shows as 9600).
    QTest::newRow("type 01 1E is RES") << Param::SensorType << 0x011E << "RES"
                                       << "\"RES\"";
    QTest::newRow("type 01 55 unknown") << Param::SensorType << 0x0155 << "未知类型(85)"
                                        << "null";
    QTest::newRow("enable 01 01 on") << Param::Enable << 0x0101 << "on"
                                     << "true";
    // The whole word is not zero, yet its low byte is, so the result is off.
    QTest::newRow("enable 01 00 off") << Param::Enable << 0x0100 << "off"
                                      << "false";
    // Enable is not a test for non-zero: a low byte of 16 is neither 0 nor 1 and stays unknown.
    QTest::newRow("enable 00 10 unknown") << Param::Enable << 0x0010 << "未知(16)"
                                          << "null";
    QTest::newRow("baud 01 05 is 9600") << Param::Baud << 0x0105 << "9600"
                                        << "9600";
    QTest::newRow("baud 43000 shows 9600") << Param::Baud << 8 << "9600"
                                           << "9600";
    QTest::newRow("baud 01 01 without rate") << Param::Baud << 0x0101 << "不支持(1)"
                                             << "null";
    QTest::newRow("baud code 12 unknown") << Param::Baud << 12 << "未知(12)"
                                          << "null";
    QTest::newRow("parity 01 02 even") << Param::Parity << 0x0102 << "even"
                                       << "\"even\"";
    QTest::newRow("stop 01 01 1.5") << Param::StopBits << 0x0101 << "1.5"
                                    << "1.5";
    QTest::newRow("inputs high byte ignored")
        << Param::Inputs << 0xFF0A << "IN1=0 IN2=1 IN3=0 IN4=1"
        << "[false,true,false,true]";
    // K is a number rather than a code, so both bytes count: 1 * 256 + 1 = 257.
    QTest::newRow("k 01 01 whole") << Param::K << 0x0101 << "257"
                                   << "257";
}

void TestParamNames::shownValue()
{
    QFETCH(Param, param);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(QString, json);
    QCOMPARE(device::paramText(param, static_cast<std::uint16_t>(raw)), text);
    // The value is wrapped in an array because QJsonDocument takes only an array or an object as
    // its root.
    const QJsonArray wrapped{device::paramJson(param, static_cast<std::uint16_t>(raw))};
    const QByteArray doc = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    // Cuts off the array's outer brackets, so [23.5] is compared as 23.5. An inputs value keeps
    // its own inner pair.
    QCOMPARE(QString::fromUtf8(doc.mid(1, doc.size() - 2)), json);
}

// Every value the module can hold for a writable parameter shows as a text that is accepted
// again as the same pattern (43000 aside, which the PC side cannot use).
void TestParamNames::readCanBeWrittenBack_data()
{
    QTest::addColumn<Param>("param");
    QTest::addColumn<int>("raw");
    // The rows come from the type table itself, so a type added there is covered here without
    // further edits.
    for (const reg::SensorType &t : reg::kSensorTypes)
        QTest::addRow("type %s", t.name) << Param::SensorType << int(t.code);
    for (int v : {0, 1})
        QTest::addRow("enable %d", v) << Param::Enable << v;
    // The values sit on the edges of the signed and unsigned ranges. Offset 32768, for example, is
    // shown as -32768 and must parse back to 0x8000.
    for (int v : {0, 1, 1000, 32767, 32768, 65535}) {
        QTest::addRow("k %d", v) << Param::K << v;
        QTest::addRow("b %d", v) << Param::B << v;
        QTest::addRow("offset %d", v) << Param::Offset << v;
        QTest::addRow("station %d", v) << Param::Station << v;
    }
    // Codes 0 and 1 are left out because they have no rate to show.
    for (int code = 2; code < int(reg::kModuleBaudRates.size()); ++code)
        if (code != reg::kModuleBaud43000Code)
            QTest::addRow("baud code %d", code) << Param::Baud << code;
    for (int code = 0; code < 3; ++code) {
        QTest::addRow("parity code %d", code) << Param::Parity << code;
        QTest::addRow("stop code %d", code) << Param::StopBits << code;
    }
}

void TestParamNames::readCanBeWrittenBack()
{
    QFETCH(Param, param);
    QFETCH(int, raw);
    const QString shown = device::paramText(param, static_cast<std::uint16_t>(raw));
    const device::ParsedValue again = device::parseParamValue(param, shown);
    QVERIFY2(again, qPrintable(shown + QStringLiteral(": ") + again.error));
    // Acceptance alone is not enough: writing back what was read must leave the module's word
    // unchanged.
    QCOMPARE(int(*again), raw);
}

void TestParamNames::channels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index"); // -1: refused
    // Channels are typed from 1 but returned as an index from 0, so "1" gives 0 and "8", the last
    // one, gives 7.
    QTest::newRow("1") << "1" << 0;
    QTest::newRow("8") << "8" << 7;
    QTest::newRow("CH3") << "CH3" << 2;
    QTest::newRow("ch8") << "ch8" << 7;
    QTest::newRow("0") << "0" << -1;
    QTest::newRow("9") << "9" << -1;
    QTest::newRow("CH") << "CH" << -1;
    QTest::newRow("-1") << "-1" << -1;
    // Forms that a general number parser would take, such as a sign or a decimal point, are
    // refused.
    QTest::newRow("+2") << "+2" << -1;
    QTest::newRow("2.0") << "2.0" << -1;
    QTest::newRow("all") << "all" << -1;
}

void TestParamNames::channels()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    const std::optional<int> ch = device::parseChannel(text);
    // Folds a refusal into -1 so one column covers both outcomes; a valid index is never negative.
    QCOMPARE(ch.value_or(-1), index);
    // The message for a refused channel must quote what the user typed.
    if (!ch)
        QVERIFY(device::channelMessage(text).contains(text));
}

// Provides a main() that runs the slots under a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestParamNames)
#include "test_paramnames.moc"
