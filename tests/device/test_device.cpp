/*
 * Checks both directions between a module's controls and its registers, with no window and no
 * serial line. Going out, a press is built from a list position or a typed text and either refuses
 * with a message or gives request text, which the codec turns into the frame compared here. Coming
 * back, reply bytes are decoded into text, a list position, lamp colours or a reset confirmation,
 * and a reply that is too short gives no value. Expected frames are written out by hand, so the
 * codec is never compared with itself. The refusal texts are shared by the button table and the
 * table of typed values, which ties the two to the same wording.
 */
#include "device/channel.h"
#include "device/channelconfig.h"
#include "device/inputs.h"
#include "device/moduleparams.h"
#include "device/press.h"
#include "device/profile.h"
#include "device/registerio.h"
#include "device/registers.h"
#include "modbus/codec.h"

#include <QtTest>

using OptionalInt = std::optional<int>;
// The alias gives addColumn and QFETCH one name for the type, and the declarations let QVariant
// carry it from the row to the test.
Q_DECLARE_METATYPE(OptionalInt)
Q_DECLARE_METATYPE(device::Press)

namespace
{

// Spaced hex to bytes, apart from the codec under test.
QByteArray bytes(const char *hex)
{
    // An empty text gives an empty array, which the button table uses to say that nothing is sent.
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A one-register read reply with these two value bytes. The decoders look at no CRC, so none
// is appended; rows that come from a real exchange carry theirs.
QByteArray readReply(const char *valueBytes)
{
    // Three header bytes come first, so the value's high byte is byte 3 and its low byte is byte
    // 4, counted from 0. The row names below count in the same way.
    return bytes("01 03 02") + bytes(valueBytes);
}

// Frames are compared as spaced upper-case hex so that a failed comparison prints bytes that can
// be read against the table.
QString spaced(const QByteArray &frame)
{
    return QString::fromLatin1(frame.toHex(' ').toUpper());
}

// The refusals are compared character by character. Two of them end in a line break and the others
// do not, so the endings are part of what is checked.
const QString kNoChannel = QStringLiteral("请先选择通道");
const QString kNoType = QStringLiteral("请先选择类型\r\n");
const QString kNoSelection = QStringLiteral("请先选择\r\n");
const QString kNoParameter = QStringLiteral("请输入参数");
// K and B accept the signed and the unsigned reading of 16 bits, which together span -32768 to
// 65535. The offset is read back as signed, so its limit is 32767: a typed 40000 would come back
// as -25536.
const QString kKRange = QStringLiteral("K值必须是-32768到65535之间的整数");
const QString kBRange = QStringLiteral("B值必须是-32768到65535之间的整数");
// The offset's message also says its unit, so that 0.5 ℃ is typed as 50.
const QString kOffsetRange =
    QStringLiteral("偏移值必须是-32768到32767之间的整数(单位为0.01℃, 例如 0.5℃ 输入 50)");
const QString kAddressRange = QStringLiteral("要设置的站地址必须是0到65535之间的整数");

constexpr int kNone = -1; // a list's current index with nothing chosen

} // namespace

// The class holds no fields, so the slots do not depend on each other or on their order. A slot
// with a partner ending in _data runs once per row, the others once in all.
class TestDevice : public QObject
{
    Q_OBJECT
private slots:
    void presses_data();
    void presses();

    void temperature_data();
    void temperature();
    void degreesKeepTheRegistersPrecision_data();
    void degreesKeepTheRegistersPrecision();
    void unsignedAndSigned_data();
    void unsignedAndSigned();
    void listSelections_data();
    void listSelections();
    void sensorTypeTable();
    void baud43000Rule();
    void listEntries();
    void lamps_data();
    void lamps();
    void resetCheck_data();
    void resetCheck();

    void inputs_data();
    void inputs();
};

// Every button: the kind it sets, whether it clears its control, what it refuses, and the
// frame on the line for the station byte given. Frames are written out with the CRC-16/MODBUS
// worked out apart from the codec (reflected 0xA001, start FFFF).
void TestDevice::presses_data()
{
    QTest::addColumn<device::Press>("press");
    QTest::addColumn<QString>("ss");
    // An empty optional means that the press leaves the kind alone. This is not the same as 0, the
    // kind that ordinary writes set.
    QTest::addColumn<OptionalInt>("kind");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QByteArray>("frame"); // empty: nothing is sent

    const OptionalInt unchanged;
    // The values must be streamed in the order and with the types of the addColumn calls above,
    // because QtTest matches them by position.
    const auto row = [](const char *name, const device::Press &press, const char *ss,
                        OptionalInt kind, bool clear, const QString &refusal, const char *frame) {
        QTest::newRow(name) << press << QString::fromLatin1(ss) << kind << clear << refusal
                            << bytes(frame);
    };
    // For rows that are not refused: the message stays empty and the frame is given. It captures
    // row by reference, which is fine since both end with this function.
    const auto sends = [&row](const char *name, const device::Press &press, const char *ss,
                              OptionalInt kind, bool clear, const char *frame) {
        row(name, press, ss, kind, clear, QString(), frame);
    };

    // Channel measurements and calibration.
    sends("temperature read CH1", device::pressReadTemperature(0), "01", 2, true,
          "01 03 00 28 00 01 04 02");
    // The channel index counts from 0 and is added to the block's first register: 0x0028 + 7 =
    // 0x002F. The station is given as hex text, so "FF" becomes the byte 0xFF.
    sends("temperature read CH8, station FF", device::pressReadTemperature(7), "FF", 2, true,
          "FF 03 00 2F 00 01 A0 1D");
    // The other channel blocks follow the same rule from their own starts: K 0x0604 + 7 = 0x060B,
    // B 0x05F0 + 7 = 0x05F7, resistance 0x0668 + 7 = 0x066F, offset 0x01F4 + 7 = 0x01FB.
    sends("K read CH8, station 00", device::pressReadK(7), "00", 3, true,
          "00 03 06 0B 00 01 F4 91");
    sends("B read CH1", device::pressReadB(0), "01", 4, true, "01 03 05 F0 00 01 84 F5");
    sends("B read CH8", device::pressReadB(7), "01", 4, true, "01 03 05 F7 00 01 35 34");
    sends("resistance read CH8, station 00", device::pressReadResistance(7), "00", 6, true,
          "00 03 06 6F 00 01 B5 4E");
    sends("resistance read CH1", device::pressReadResistance(0), "01", 6, true,
          "01 03 06 68 00 01 05 5E");
    sends("offset read CH2", device::pressReadOffset(1), "01", 5, true, "01 03 01 F5 00 01 95 C4");
    sends("offset read CH8", device::pressReadOffset(7), "01", 5, true, "01 03 01 FB 00 01 F4 07");
    // Negative values go out in two's complement: 65536 - 100 = 65436 = 0xFF9C.
    sends("offset write -100 CH1", device::pressWriteOffset(0, "-100"), "01", 0, false,
          "01 06 01 F4 FF 9C 88 5D");
    sends("offset write 32767 CH8", device::pressWriteOffset(7, "32767"), "01", 0, false,
          "01 06 01 FB 7F FF 99 B7");
    sends("offset write -32768 CH1", device::pressWriteOffset(0, "-32768"), "01", 0, false,
          "01 06 01 F4 80 00 A8 04");
    sends("K write 65535 CH1", device::pressWriteK(0, "65535"), "01", 0, false,
          "01 06 06 04 FF FF C9 33");
    sends("K write 0 CH1", device::pressWriteK(0, "0"), "01", 0, false, "01 06 06 04 00 00 C8 83");
    // The same frame as for 65535 above, because both texts stand for the pattern FF FF.
    sends("K write -1 CH1", device::pressWriteK(0, "-1"), "01", 0, false,
          "01 06 06 04 FF FF C9 33");
    sends("K write 1000 CH8", device::pressWriteK(7, "1000"), "01", 0, false,
          "01 06 06 0B 03 E8 F8 3E");
    sends("B write -1 CH1", device::pressWriteB(0, "-1"), "01", 0, false,
          "01 06 05 F0 FF FF 88 85");
    // A read shows the pattern 80 00 as 32768, so that text has to be accepted and give the same
    // pattern when it is written back.
    sends("B write 32768 as a read shows it", device::pressWriteB(0, "32768"), "01", 0, false,
          "01 06 05 F0 80 00 E8 F5");
    sends("B write 300 CH8", device::pressWriteB(7, "300"), "01", 0, false,
          "01 06 05 F7 01 2C 38 B9");
    // One function 10 request covers all channels: first register 0x0604, 8 registers, 0x10 = 16
    // data bytes, then 1000 = 0x03E8 eight times.
    sends("K all channels 1000", device::pressWriteAllK("1000"), "01", 0, false,
          "01 10 06 04 00 08 10 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 AB E7");
    sends("K all channels 65535", device::pressWriteAllK("65535"), "01", 0, false,
          "01 10 06 04 00 08 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF CE 5F");
    sends("B all channels -1", device::pressWriteAllB("-1"), "01", 0, false,
          "01 10 05 F0 00 08 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 58 0D");
    // 4660 is 0x1234, whose two bytes differ, so this row would show a swapped byte order that FF
    // FF hides. The station text "0A" is read as hex, giving station 10.
    sends("B all channels 4660, station 0A", device::pressWriteAllB("4660"), "0A", 0, false,
          "0A 10 05 F0 00 08 10 12 34 12 34 12 34 12 34 12 34 12 34 12 34 12 34 D4 15");

    // Kind and blank before the channel check for temperature, K and B; after it otherwise.
    row("temperature read, no channel", device::pressReadTemperature(kNone), "01", 2, true,
        kNoChannel, "");
    row("K read, no channel", device::pressReadK(kNone), "01", 3, true, kNoChannel, "");
    row("B read, no channel", device::pressReadB(kNone), "01", 4, true, kNoChannel, "");
    // Unlike the three reads above, this one is refused before it touches anything: the kind is
    // kept and the control is not cleared.
    row("resistance read, no channel", device::pressReadResistance(kNone), "01", unchanged, false,
        kNoChannel, "");
    row("offset read, no channel", device::pressReadOffset(kNone), "01", unchanged, false,
        kNoChannel, "");
    // Channel indexes run from 0 to 7, so 8 is treated just like no choice at all.
    row("K read, channel past the list", device::pressReadK(8), "01", 3, true, kNoChannel, "");
    row("K write, no channel", device::pressWriteK(kNone, "1"), "01", unchanged, false, kNoChannel,
        "");
    // Both the channel and the text are wrong here, and the message names the channel, so the
    // channel is checked before the text is parsed.
    row("B write, no channel, bad text", device::pressWriteB(kNone, "x"), "01", unchanged, false,
        kNoChannel, "");
    row("offset write, no channel, empty", device::pressWriteOffset(kNone, ""), "01", unchanged,
        false, kNoChannel, "");
    // An empty offset has its own message and is refused before the kind is set. A single blank,
    // in the next row, is not empty: it passes this check, sets kind 0 and fails as a number.
    row("offset write, empty", device::pressWriteOffset(0, ""), "01", unchanged, false,
        kNoParameter, "");
    row("offset write, read in progress", device::pressWriteOffset(0, " "), "01", 0, false,
        kOffsetRange, "");
    row("offset write 32768", device::pressWriteOffset(0, "32768"), "01", 0, false, kOffsetRange,
        "");
    row("offset write 0.5 (degrees, not hundredths)", device::pressWriteOffset(0, "0.5"), "01", 0,
        false, kOffsetRange, "");
    row("K write 65536", device::pressWriteK(0, "65536"), "01", 0, false, kKRange, "");
    // K has no separate check for an empty text. It goes through the parser like other bad input
    // and gets the range message.
    row("K write empty", device::pressWriteK(0, ""), "01", 0, false, kKRange, "");
    row("K write read in progress", device::pressWriteK(0, " "), "01", 0, false, kKRange, "");
    row("B write fraction", device::pressWriteB(0, "1.5"), "01", 0, false, kBRange, "");
    row("K all channels, letters", device::pressWriteAllK("abc"), "01", 0, false, kKRange, "");
    row("B all channels -32769", device::pressWriteAllB("-32769"), "01", 0, false, kBRange, "");

    // Channel configuration (type list: 0 "PT100", 2 "K", 10 "+-100mV", 11 "RES", 12 "NTC").
    sends("type K CH1", device::pressWriteSensorType(0, 2), "01", 0, false,
          "01 06 00 DC 00 10 49 FC");
    // The position is not the code: position 10 is sent as 0x23, looked up in the type table. The
    // register is 0x00DC + 7 = 0x00E3.
    sends("type +-100mV CH8", device::pressWriteSensorType(7, 10), "01", 0, false,
          "01 06 00 E3 00 23 39 E5");
    sends("type PT100 CH1", device::pressWriteSensorType(0, 0), "01", 0, false,
          "01 06 00 DC 00 00 48 30");
    sends("type NTC all channels", device::pressWriteAllSensorType(12), "01", 0, false,
          "01 10 00 DC 00 08 10 00 1F 00 1F 00 1F 00 1F 00 1F 00 1F 00 1F 00 1F 4C FC");
    sends("type RES all channels", device::pressWriteAllSensorType(11), "01", 0, false,
          "01 10 00 DC 00 08 10 00 1E 00 1E 00 1E 00 1E 00 1E 00 1E 00 1E 00 1E 3B 11");
    // Index 2 is the third channel, 0x0258 + 2 = 0x025A. For this list the position itself is the
    // value written.
    sends("enable on CH3", device::pressWriteEnable(2, 1), "01", 0, false,
          "01 06 02 5A 00 01 69 A1");
    sends("enable off CH1", device::pressWriteEnable(0, 0), "01", 0, false,
          "01 06 02 58 00 00 09 A1");
    sends("enable off all channels", device::pressWriteAllEnable(0), "01", 0, false,
          "01 10 02 58 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 17 3A");
    sends("enable on all channels", device::pressWriteAllEnable(1), "01", 0, false,
          "01 10 02 58 00 08 10 00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 01 60 D7");
    sends("type read CH1", device::pressReadSensorType(0), "01", 20, true,
          "01 03 00 DC 00 01 45 F0");
    sends("enable read CH8", device::pressReadEnable(7), "01", 21, true, "01 03 02 5F 00 01 B5 A0");

    row("type read, no channel", device::pressReadSensorType(kNone), "01", unchanged, false,
        kNoChannel, "");
    row("enable read, no channel", device::pressReadEnable(kNone), "01", unchanged, false,
        kNoChannel, "");
    row("type write, no type", device::pressWriteSensorType(0, kNone), "01", 0, false, kNoType, "");
    // With both choices missing the channel is named first. The kind is already 0 by then, whereas
    // a K, B or offset write without a channel leaves it unchanged.
    row("type write, no channel before no type", device::pressWriteSensorType(kNone, kNone), "01",
        0, false, kNoChannel, "");
    // The type list has 13 entries, positions 0 to 12, so 13 is the first position past its end.
    row("type write, position past the list", device::pressWriteSensorType(0, 13), "01", 0, false,
        kNoType, "");
    row("type all channels, no type", device::pressWriteAllSensorType(kNone), "01", 0, false,
        kNoType, "");
    row("enable write, no state", device::pressWriteEnable(0, kNone), "01", 0, false, kNoType, "");
    row("enable write, position past the list", device::pressWriteEnable(0, 2), "01", 0, false,
        kNoType, "");
    row("enable all channels, no state", device::pressWriteAllEnable(kNone), "01", 0, false,
        kNoType, "");

    // Module-wide settings and commands.
    sends("parity read", device::pressReadParity(), "01", 51, true, "01 03 00 23 00 01 75 C0");
    sends("stop bits read", device::pressReadStopBits(), "01", 50, true, "01 03 00 22 00 01 24 00");
    sends("baud read", device::pressReadBaud(), "01", 10, true, "01 03 00 1F 00 01 B5 CC");
    sends("station address read", device::pressReadStationAddress(), "01", 9, true,
          "01 03 00 1E 00 01 E4 0C");
    sends("module temperature read", device::pressReadModuleTemperature(), "01", 8, true,
          "01 03 00 20 00 01 85 C0");
    sends("module temperature read, station 00", device::pressReadModuleTemperature(), "00", 8,
          true, "00 03 00 20 00 01 84 11");
    sends("ID read", device::pressReadId(), "01", 30, true, "01 03 00 21 00 01 D4 00");
    sends("digital inputs read", device::pressReadDigitalInputs(), "01", 31, true,
          "01 03 00 08 00 01 05 C8");
    sends("baud write 9600", device::pressWriteBaud(5), "01", 0, false, "01 06 00 1F 00 05 78 0F");
    // Positions 0 and 1 show as unsupported in the list but are not refused; the code goes out as
    // chosen.
    sends("baud write unsupported code 0", device::pressWriteBaud(0), "01", 0, false,
          "01 06 00 1F 00 00 B8 0C");
    sends("baud write 115200", device::pressWriteBaud(11), "01", 0, false,
          "01 06 00 1F 00 0B F9 CB");
    // Position 8 is replaced by 5 before sending, so the frame is the same as for 9600 above.
    sends("baud write 43000 goes as 9600", device::pressWriteBaud(8), "01", 0, false,
          "01 06 00 1F 00 05 78 0F");
    sends("stop bits write 2.0", device::pressWriteStopBits(2), "01", 0, false,
          "01 06 00 22 00 02 A8 01");
    sends("parity write EVEN", device::pressWriteParity(2), "01", 0, false,
          "01 06 00 23 00 02 F9 C1");
    sends("parity write NONE", device::pressWriteParity(0), "01", 0, false,
          "01 06 00 23 00 00 78 00");
    // The new address fills a 16-bit register, 300 = 0x012C, and may be larger than the one
    // station byte at the front of a frame can hold.
    sends("station address write 300", device::pressWriteStationAddress("300"), "01", 0, false,
          "01 06 00 1E 01 2C E9 81");
    sends("station address write 1", device::pressWriteStationAddress("1"), "01", 0, false,
          "01 06 00 1E 00 01 28 0C");
    sends("station address write 65535", device::pressWriteStationAddress("65535"), "01", 0, false,
          "01 06 00 1E FF FF E8 7C");
    sends("station address write 0", device::pressWriteStationAddress("0"), "01", 0, false,
          "01 06 00 1E 00 00 E9 CC");
    // The two keys are this tool's choice (reg::kRestartKey, reg::kResetKey); the simulator
    // expects the same ones.
    sends("restart", device::pressRestart(), "01", 0, false, "01 06 00 25 55 AA 27 2E");
    // The reset sets kind 7 instead of the 0 of other writes, and its answer has its own check in
    // resetCheck.
    sends("communication reset", device::pressCommReset(), "01", 7, false,
          "01 06 01 09 A5 5A A3 5F");
    sends("communication reset, broadcast", device::pressCommReset(), "00", 7, false,
          "00 06 01 09 A5 5A A2 8E");

    // These three lists refuse a missing choice without touching the kind, in contrast to the type
    // and enable writes, which set it to 0 first.
    row("parity write, none chosen", device::pressWriteParity(kNone), "01", unchanged, false,
        kNoSelection, "");
    row("parity write, position past the list", device::pressWriteParity(3), "01", unchanged, false,
        kNoSelection, "");
    row("baud write, none chosen", device::pressWriteBaud(kNone), "01", unchanged, false,
        kNoSelection, "");
    // The baud list has 12 entries, positions 0 to 11, so 12 is out of range although 11 is still
    // sent.
    row("baud write, position past the list", device::pressWriteBaud(12), "01", unchanged, false,
        kNoSelection, "");
    row("stop bits write, none chosen", device::pressWriteStopBits(kNone), "01", unchanged, false,
        kNoSelection, "");
    // A typed address sets kind 0 before it is parsed, so a refused text still changes the kind.
    row("station address write, read in progress", device::pressWriteStationAddress(" "), "01", 0,
        false, kAddressRange, "");
    row("station address write 65536", device::pressWriteStationAddress("65536"), "01", 0, false,
        kAddressRange, "");
    row("station address write -1", device::pressWriteStationAddress("-1"), "01", 0, false,
        kAddressRange, "");
}

void TestDevice::presses()
{
    QFETCH(device::Press, press);
    QFETCH(QString, ss);
    QFETCH(OptionalInt, kind);
    QFETCH(bool, clear);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, frame);

    QCOMPARE(press.kind, kind);
    QCOMPARE(press.clear, clear);
    QCOMPARE(press.refusal, refusal);
    // sends() must agree with the frame column. The test stops here for a refused press, since
    // there is no request to build.
    QCOMPARE(press.sends(), !frame.isEmpty());
    if (!press.sends())
        return;
    // The press gives only text without a CRC; the station is put in at this point, so one press
    // can serve any station. The codec then makes the bytes and appends the CRC.
    const QString text = press.request(ss);
    const std::optional<QByteArray> built = codec::buildFrame(text);
    QVERIFY2(built.has_value(), qPrintable(text));
    QCOMPARE(spaced(*built), spaced(frame));
}

// Channel and module temperatures share one decoder.
void TestDevice::temperature_data()
{
    QTest::addColumn<QByteArray>("reply");
    // A null QString stands for "no value" and is told apart by isNull(), so a row for a short
    // reply must use QString() and not an empty literal.
    QTest::addColumn<QString>("text"); // null: no update
    // 0xF800 would be -2048 tenths, -204.8 degrees, but this one pattern marks a fault. The
    // neighbour F8 01 is an ordinary -204.7.
    QTest::newRow("F8 00 sensor fault") << readReply("F8 00") << QStringLiteral("错误");
    // The value is signed and in tenths: 0x00EB = 235 gives 23.5. A whole number loses its decimal
    // here, so 0x03E8 = 1000 shows as 100.
    QTest::newRow("00 EB, CRC right") << bytes("01 03 02 00 EB F8 0B") << "23.5";
    QTest::newRow("FF FB") << readReply("FF FB") << "-0.5";
    QTest::newRow("00 00") << readReply("00 00") << "0";
    QTest::newRow("03 E8") << readReply("03 E8") << "100";
    QTest::newRow("00 01") << readReply("00 01") << "0.1";
    QTest::newRow("FF FF") << readReply("FF FF") << "-0.1";
    QTest::newRow("FF F6 whole negative") << readReply("FF F6") << "-1";
    QTest::newRow("F8 01 next to the fault mark") << readReply("F8 01") << "-204.7";
    QTest::newRow("07 FF") << readReply("07 FF") << "204.7";
    QTest::newRow("7F FF") << readReply("7F FF") << "3276.7";
    QTest::newRow("80 00") << readReply("80 00") << "-3276.8";
    // Four bytes hold only the high half of the value, so nothing is shown instead of half a
    // number.
    QTest::newRow("no byte 4") << bytes("01 03 02 00") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestDevice::temperature()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    const std::optional<QString> shown = device::temperatureText(reply);
    QCOMPARE(shown.has_value(), !text.isNull());
    if (shown)
        QCOMPARE(*shown, text);
}

// Outside the form a temperature shows the register's tenth always: 31.0 beside 31.4, not 31.
void TestDevice::degreesKeepTheRegistersPrecision_data()
{
    // The column is an int so that negative tenths can be written plainly; the test narrows it to
    // 16 bits.
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("moduleCell"); // the module temperature in 模块配置 and the record
    QTest::newRow("31.0") << 310 << "31.0" << QStringLiteral("31.0 ℃");
    QTest::newRow("31.4") << 314 << "31.4" << QStringLiteral("31.4 ℃");
    QTest::newRow("-0.5") << -5 << "-0.5" << QStringLiteral("-0.5 ℃");
    QTest::newRow("100.0") << 1000 << "100.0" << QStringLiteral("100.0 ℃");
    // -2048 is the signed reading of 0xF800. The fault text stands alone in both columns, with no
    // unit after it.
    QTest::newRow("fault mark") << -2048 << QStringLiteral("错误") << QStringLiteral("错误");
}

void TestDevice::degreesKeepTheRegistersPrecision()
{
    QFETCH(int, tenths);
    QFETCH(QString, text);
    QFETCH(QString, moduleCell);
    QCOMPARE(device::degreesText(static_cast<std::int16_t>(tenths)), text);
    // The field is given the raw unsigned register value: -5 arrives as 65531 and must be read as
    // signed again to show -0.5.
    QCOMPARE(device::displayText({device::Field::ModuleTemperature, -1},
                                 static_cast<std::uint16_t>(tenths)),
             moduleCell);
}

// K, B, resistance, station address and ID unsigned; the offset signed.
void TestDevice::unsignedAndSigned_data()
{
    // One reply goes to both decoders. They agree up to 0x7FFF and differ by 65536 from 0x8000 on:
    // FF 9C is 65436 or -100.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("unsignedText");
    QTest::addColumn<QString>("signedText");
    QTest::newRow("FF FF") << readReply("FF FF") << "65535"
                           << "-1";
    QTest::newRow("FF 9C") << readReply("FF 9C") << "65436"
                           << "-100";
    QTest::newRow("7F FF") << readReply("7F FF") << "32767"
                           << "32767";
    QTest::newRow("80 00") << readReply("80 00") << "32768"
                           << "-32768";
    QTest::newRow("00 00") << readReply("00 00") << "0"
                           << "0";
    QTest::newRow("00 0A") << readReply("00 0A") << "10"
                           << "10";
    QTest::newRow("01 2C") << readReply("01 2C") << "300"
                           << "300";
    // Both bytes are needed. With only the high byte present neither decoder gives a value, so no
    // partial 0xFF is shown.
    QTest::newRow("no byte 4") << bytes("01 03 02 FF") << QString() << QString();
    QTest::newRow("no byte 3") << bytes("01 03 02") << QString() << QString();
}

void TestDevice::unsignedAndSigned()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, unsignedText);
    QFETCH(QString, signedText);
    const std::optional<QString> u = device::unsignedText(reply);
    const std::optional<QString> s = device::signedText(reply);
    QCOMPARE(u.has_value(), !unsignedText.isNull());
    QCOMPARE(s.has_value(), !signedText.isNull());
    if (u)
        QCOMPARE(*u, unsignedText);
    if (s)
        QCOMPARE(*s, signedText);
}

// The list decoders: the position selected and the entry it shows.
void TestDevice::listSelections_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<OptionalInt>("position");
    QTest::addColumn<QString>("entry");
    // These numbers index the three arrays in listSelections(), so the order here and there must
    // stay the same.
    enum { Type, Enable, Baud, StopBits, Parity };
    // A null entry marks a reply that selects nothing. The text is decoded as UTF-8 because some
    // entries are Chinese.
    const auto row = [](const char *name, int list, const QByteArray &reply, OptionalInt position,
                        const char *entry) {
        QTest::newRow(name) << list << reply << position
                            << (entry ? QString::fromUtf8(entry) : QString());
    };
    row("type 00 1E RES", Type, readReply("00 1E"), 11, "RES");
    // Only the low byte chooses the entry: 01 1E selects the same position as 00 1E.
    row("type 01 1E RES, byte 3 ignored", Type, readReply("01 1E"), 11, "RES");
    row("type 00 1F NTC", Type, readReply("00 1F"), 12, "NTC");
    row("type 00 23 +-100mV", Type, readReply("00 23"), 10, "+-100mV");
    row("type 00 00 PT100", Type, readReply("00 00"), 0, "PT100");
    row("type 00 10 K", Type, readReply("00 10"), 2, "K");
    row("type 00 17 N", Type, readReply("00 17"), 9, "N");
    // The type codes have gaps. 0x02 lies between PT1000 at 0x01 and K at 0x10, and 0x18 comes
    // just after N at 0x17, so neither selects anything.
    row("type 00 02 none", Type, readReply("00 02"), {}, nullptr);
    row("type 00 24 none", Type, readReply("00 24"), {}, nullptr);
    row("type 00 18 none", Type, readReply("00 18"), {}, nullptr);
    row("type short", Type, bytes("01 03 02 00"), {}, nullptr);
    row("enable 00 01 on", Enable, readReply("00 01"), 1, "开启");
    row("enable 00 00 off", Enable, readReply("00 00"), 0, "关闭");
    row("enable 01 01, byte 3 ignored", Enable, readReply("01 01"), 1, "开启");
    // The low byte is compared as a number and not tested bit by bit, so 0x10 and 0x02 are neither
    // on nor off.
    row("enable 00 10 none", Enable, readReply("00 10"), {}, nullptr);
    row("enable 00 02 none", Enable, readReply("00 02"), {}, nullptr);
    row("enable short", Enable, bytes("01 03 02 00"), {}, nullptr);
    row("baud 00 05 9600", Baud, readReply("00 05"), 5, "9600");
    // The rule for 43000 also holds on reading: code 8 selects position 5.
    row("baud 00 08 shows 9600", Baud, readReply("00 08"), 5, "9600");
    row("baud 00 07 38400", Baud, readReply("00 07"), 7, "38400");
    row("baud 00 09 56000", Baud, readReply("00 09"), 9, "56000");
    row("baud 00 0B 115200", Baud, readReply("00 0B"), 11, "115200");
    // Codes 0 and 1 are valid positions that show the unsupported text. This differs from code
    // 0x0C, past the end of the list, which selects nothing.
    row("baud 00 00 unsupported", Baud, readReply("00 00"), 0, "不支持");
    row("baud 00 01 unsupported", Baud, readReply("00 01"), 1, "不支持");
    row("baud FF 02, byte 3 ignored", Baud, readReply("FF 02"), 2, "1200");
    row("baud 00 0C none", Baud, readReply("00 0C"), {}, nullptr);
    row("baud short", Baud, bytes("01 03 02 00"), {}, nullptr);
    row("stop 00 00 1.0", StopBits, readReply("00 00"), 0, "1.0");
    row("stop 00 01 1.5", StopBits, readReply("00 01"), 1, "1.5");
    row("stop 00 02 2.0", StopBits, readReply("00 02"), 2, "2.0");
    row("stop 00 03 none", StopBits, readReply("00 03"), {}, nullptr);
    row("parity 00 02 EVEN, CRC right", Parity, bytes("01 03 02 00 02 39 85"), 2, "EVEN");
    row("parity 00 01 ODD", Parity, readReply("00 01"), 1, "ODD");
    row("parity 00 00 NONE", Parity, readReply("00 00"), 0, "NONE");
    row("parity 00 03 none", Parity, readReply("00 03"), {}, nullptr);
    row("parity short", Parity, bytes("01 03 02 00"), {}, nullptr);
}

void TestDevice::listSelections()
{
    QFETCH(int, list);
    QFETCH(QByteArray, reply);
    QFETCH(OptionalInt, position);
    QFETCH(QString, entry);
    // The address of each decoder is stored, which works because all five share one signature. The
    // order is that of the enum in listSelections_data().
    const std::array decoders{&device::sensorTypePosition, &device::enablePosition,
                              &device::baudPosition, &device::stopBitsPosition,
                              &device::parityPosition};
    const std::array entries{device::sensorTypeEntries(), device::enableEntries(),
                             device::moduleBaudEntries(), device::stopBitsEntries(),
                             device::parityEntries()};
    const auto index = static_cast<std::size_t>(list);
    // at() throws on a bad index, so an enum value without a decoder fails the test instead of
    // reading past the array.
    const OptionalInt selected = decoders.at(index)(reply);
    QCOMPARE(selected, position);
    // The same decoder for the register value however it was read (blocks, profiles, CLI).
    const std::array valueDecoders{&device::sensorTypePositionOf, &device::enablePositionOf,
                                   &device::baudPositionOf, &device::stopBitsPositionOf,
                                   &device::parityPositionOf};
    // A short reply has no register value, so this second check is left out for it. Otherwise the
    // high byte comes along: 0x011E must still give position 11.
    if (const std::optional<std::uint16_t> value = device::unsignedValue(reply))
        QCOMPARE(valueDecoders.at(index)(*value), position);
    // The entry is looked up only for a real position; an empty optional has nothing to index
    // with.
    if (selected)
        QCOMPARE(entries.at(index).at(*selected), entry);
}

// The list of types and their codes, and both conversions over the whole table.
void TestDevice::sensorTypeTable()
{
    const QStringList names{"PT100", "PT1000", "K", "J",       "R",   "S",  "T",
                            "E",     "B",      "N", "+-100mV", "RES", "NTC"};
    // The codes follow the order of the names and not their size: 0x23 at position 10 comes before
    // 0x1E at position 11. A code therefore cannot be computed from a position and needs the
    // table.
    const std::array<int, 13> codes{0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14,
                                    0x15, 0x16, 0x17, 0x23, 0x1E, 0x1F};
    QCOMPARE(device::sensorTypeEntries(), names);
    // Each pair is checked in both directions, so what is read from a module can be written back
    // unchanged.
    for (int position = 0; position < 13; ++position) {
        QCOMPARE(device::ListIndex_to_type(position), std::optional<std::uint8_t>(codes[position]));
        QCOMPARE(device::type_to_ListIndex(codes[position]), OptionalInt(position));
    }
    QCOMPARE(device::ListIndex_to_type(-1), std::optional<std::uint8_t>());
    QCOMPARE(device::ListIndex_to_type(13), std::optional<std::uint8_t>());
    // The 13 codes are distinct and were each found above. If exactly 13 of the 256 byte values
    // are known, no value outside the table is accepted.
    int known = 0;
    for (int code = 0; code < 256; ++code)
        known += device::type_to_ListIndex(code).has_value();
    QCOMPARE(known, 13);
}

void TestDevice::baud43000Rule()
{
    // Pins the entry that the rule is about. If the list were reordered, position 8 would be
    // another rate and the rule would replace the wrong one.
    QCOMPARE(device::moduleBaudEntries().at(8), "43000");
    QCOMPARE(device::applyBaud43000Rule(8), 5);
    for (int position = 0; position < 12; ++position) {
        if (position != 8)
            QCOMPARE(device::applyBaud43000Rule(position), position);
    }
    QCOMPARE(device::applyBaud43000Rule(-1), -1); // no selection stays no selection
}

// For baud, parity, stop bits and enable the position in the list is also the register code, so a
// moved or removed entry changes what is written. The two unsupported entries keep 1200 at code 2.
void TestDevice::listEntries()
{
    const QString unsupported = QStringLiteral("不支持");
    QCOMPARE(device::moduleBaudEntries(),
             QStringList({unsupported, unsupported, "1200", "2400", "4800", "9600", "19200",
                          "38400", "43000", "56000", "57600", "115200"}));
    QCOMPARE(device::parityEntries(), QStringList({"NONE", "ODD", "EVEN"}));
    QCOMPARE(device::stopBitsEntries(), QStringList({"1.0", "1.5", "2.0"}));
    QCOMPARE(device::enableEntries(),
             QStringList({QStringLiteral("关闭"), QStringLiteral("开启")}));
}

// Fills of IOIN1..IOIN4, by name.
void TestDevice::lamps_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("fills"); // empty: no update
    const QString r = QStringLiteral("red");
    const QString k = QStringLiteral("black");
    // Bit 0 belongs to the first lamp and a set bit is red: 0x05 is binary 0101, so the first and
    // third lamps light.
    QTest::newRow("00 05") << readReply("00 05") << QStringList{r, k, r, k};
    // Only the low four bits count; 0xF0 sets none of them, so all four lamps are black.
    QTest::newRow("00 F0 high bits ignored") << readReply("00 F0") << QStringList{k, k, k, k};
    QTest::newRow("00 0F") << readReply("00 0F") << QStringList{r, r, r, r};
    QTest::newRow("FF 08 byte 3 ignored") << readReply("FF 08") << QStringList{k, k, k, r};
    QTest::newRow("00 02") << readReply("00 02") << QStringList{k, r, k, k};
    QTest::newRow("no byte 4") << bytes("01 03 02 00") << QStringList();
}

void TestDevice::lamps()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, fills);
    const auto colours = device::lampColours(reply);
    // A row with no fills expects no colours at all, so a short reply leaves the lamps as they are
    // and does not turn them black.
    QCOMPARE(colours.has_value(), !fills.isEmpty());
    if (!colours)
        return;
    QStringList names;
    // Colours are turned into names for readable failures. One that is neither red nor black
    // appears as its three numbers and so cannot match a row.
    for (const device::Rgb &c : *colours) {
        if (c == device::Rgb{0xFF, 0x00, 0x00})
            names << QStringLiteral("red");
        else if (c == device::Rgb{0x00, 0x00, 0x00})
            names << QStringLiteral("black");
        else
            names << QStringLiteral("%1 %2 %3").arg(c.red).arg(c.green).arg(c.blue);
    }
    QCOMPARE(names, fills);
    // The starting grey is neither of the two state colours, so a lamp that has not been read yet
    // cannot be taken for on or off.
    QVERIFY(device::kLampInitial == (device::Rgb{0x40, 0x40, 0x40}));
}

void TestDevice::resetCheck_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("confirmed");
    // The key must come back in bytes 4 and 5, counted from 0, high byte first. The next row has
    // station 0 and another CRC and is confirmed as well.
    QTest::newRow("echo of the key") << bytes("01 06 01 09 A5 5A A3 5F") << true;
    QTest::newRow("broadcast echo of the key") << bytes("00 06 01 09 A5 5A A2 8E") << true;
    QTest::newRow("low byte differs") << bytes("01 06 01 09 A5 5B 62 9F") << false;
    QTest::newRow("bytes swapped") << bytes("01 06 01 09 5A A5 A2 EF") << false;
    QTest::newRow("restart key") << bytes("01 06 01 09 55 AA E7 1B") << false;
    // Five bytes end after the key's high half, so the low half cannot be checked and the reset is
    // not confirmed.
    QTest::newRow("no byte 5") << bytes("01 06 01 09 A5") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDevice::resetCheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, confirmed);
    QCOMPARE(device::resetConfirmed(reply), confirmed);
    const std::optional<QString> message = device::resetMessage(reply);
    // The message exists exactly when the reset is confirmed; a wrong echo gives no text here, not
    // an error text.
    QCOMPARE(message.has_value(), confirmed);
    if (message)
        QCOMPARE(*message, QStringLiteral("复位成功"));
}

// Typed values: what is accepted, its 16-bit pattern, and the message otherwise.
void TestDevice::inputs_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("pattern");
    // These numbers pick the parser and the message in inputs(), so both arrays there must keep
    // this order.
    enum { K, B, Offset, NewAddress };

    // Plain C strings keep the long table short; they become QString only when the rows are added
    // at the end.
    struct Row {
        const char *name;
        int field;
        const char *text;
        bool accepted;
        int pattern;
    };
    // The rows sit on both sides of each limit. 4294967296 is 2 to the power 32, which would turn
    // into 0 if it were cut to 32 bits before the range check. A plus sign and blanks around the
    // number are accepted; hex, exponents and fractions are not.
    const Row rows[] = {
        {"K -32769", K, "-32769", false, 0},
        {"K -32768", K, "-32768", true, 0x8000},
        {"K -1", K, "-1", true, 0xFFFF},
        {"K 1000", K, "1000", true, 1000},
        {"K 65535", K, "65535", true, 0xFFFF},
        {"K 65536", K, "65536", false, 0},
        {"K 4294967296", K, "4294967296", false, 0},
        {"K read in progress", K, " ", false, 0},
        {"K empty", K, "", false, 0},
        {"K fraction", K, "1.5", false, 0},
        {"K exponent", K, "1e3", false, 0},
        {"K letters", K, "abc", false, 0},
        {"K hex", K, "0x10", false, 0},
        {"K plus sign", K, "+5", true, 5},
        {"K blanks around", K, " 7 ", true, 7},
        {"B -32769", B, "-32769", false, 0},
        {"B -32768", B, "-32768", true, 0x8000},
        {"B 32768 as a read shows it", B, "32768", true, 0x8000},
        {"B 65535", B, "65535", true, 0xFFFF},
        {"B 65536", B, "65536", false, 0},
        {"B read in progress", B, " ", false, 0},
        {"B fraction", B, "1.5", false, 0},
        {"offset -32769", Offset, "-32769", false, 0},
        {"offset -32768", Offset, "-32768", true, 0x8000},
        {"offset -100", Offset, "-100", true, 0xFF9C},
        {"offset 32767", Offset, "32767", true, 0x7FFF},
        {"offset 32768", Offset, "32768", false, 0},
        {"offset 65535", Offset, "65535", false, 0},
        {"offset empty", Offset, "", false, 0},
        {"offset letters", Offset, "abc", false, 0},
        {"offset blanks around", Offset, " 7 ", true, 7},
        {"address -1", NewAddress, "-1", false, 0},
        {"address 0", NewAddress, "0", true, 0},
        {"address 300", NewAddress, "300", true, 0x012C},
        {"address 65535", NewAddress, "65535", true, 0xFFFF},
        {"address 65536", NewAddress, "65536", false, 0},
        {"address read in progress", NewAddress, " ", false, 0},
        {"address exponent", NewAddress, "1e3", false, 0},
        {"address plus sign", NewAddress, "+5", true, 5},
    };
    // The pattern of a rejected row is a mere 0 that the test does not look at.
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.field << QString::fromUtf8(row.text) << row.accepted
                                << row.pattern;
}

void TestDevice::inputs()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    // The alias spells out the signature shared by the four parsers, so they can be kept in one
    // array.
    QFETCH(int, pattern);
    using Parser = device::ParsedValue (*)(const QString &);
    const std::array<Parser, 4> parsers{&device::parseK, &device::parseB, &device::parseOffset,
                                        &device::parseStationAddress};
    // The offset parser gives the range message even for an empty text. The separate message for a
    // missing parameter comes from the press, which checks for empty before it parses.
    const std::array<QString, 4> messages{kKRange, kBRange, kOffsetRange, kAddressRange};
    const auto index = static_cast<std::size_t>(field);
    const device::ParsedValue parsed = parsers.at(index)(text);
    QCOMPARE(static_cast<bool>(parsed), accepted);
    if (accepted) {
        // The value is read only after acceptance. It is compared as an unsigned pattern, so -1
        // for K is expected as 0xFFFF.
        QCOMPARE(int(*parsed), pattern);
        QVERIFY(parsed.error.isEmpty());
    } else {
        // A rejected text must carry its own field's message, the same one the press shows as its
        // refusal.
        QCOMPARE(parsed.error, messages.at(index));
    }
}

// Runs without a GUI application, so the code tested here may not need widgets or a display.
QTEST_GUILESS_MAIN(TestDevice)
#include "test_device.moc"
