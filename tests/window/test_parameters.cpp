// Every parameter button of the real window against a simulated module: the frame each click
// puts on the line, what each reply shows, and the messages for missing or wrong input.
#include "app/lamp.h"
#include "device/registers.h"
#include "line/pipeline.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace testsupport;

namespace
{
// Turns "01 06 01 09" into its bytes; hexText goes the other way.
QByteArray hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1().replace(' ', ""));
}

// Writes bytes in the form used by the frame column and the monitor, such as "01 03 00 28", so
// that a failed comparison can be read directly.
QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
} // namespace

class TestParameters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test runs the function with _data first and then calls the test once per row, with init
    // and cleanup around each call. Every row therefore gets its own module and window.
    void requestFrames_data();
    void requestFrames();
    void decoders_data();
    void decoders();
    void lamps_data();
    void lamps();
    void resetConfirmedOnceForTheRightEcho();
    void resetExceptionSaysWhatItMeans_data();
    void resetExceptionSaysWhatItMeans();
    void writeThenReadShowsTheValue_data();
    void writeThenReadShowsTheValue();
    void missingInput_data();
    void missingInput();
    void rejectedValues_data();
    void rejectedValues();
    void baudListNeverKeeps43000();
    void completeSession();

private:
    void openWindow(sim::ModuleSimulator::Options options = {});
    // "name=value;..." : a text box gets the text, a list the position.
    void setControls(const QString &settings);
    void click(const QString &button);
    // Clicks and waits until the reply has been handled (its frame logged).
    void clickAndWaitForReply(const QString &button);
    QList<QByteArray> framesOnTheLine() const;

    // Holds the link that stands for the serial port, so it must outlast both the module and the
    // window.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
};

void TestParameters::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    // Recording starts before the window is built, so a message at its start would be noticed too.
    m_messages = std::make_unique<MessageRecorder>();
}

void TestParameters::cleanup()
{
    // The order matters: the window closes its port before the module behind it goes, the recorder
    // still catches messages shown while closing, and the directory with the link goes last. This
    // also runs when a check ends a test early.
    m_window.reset();
    m_module.reset();
    m_messages.reset();
    m_dir.reset();
}

// The checks in these helpers mark the test as failed but return only from the helper, so the
// caller's later lines still run.
void TestParameters::openWindow(sim::ModuleSimulator::Options options)
{
    // The module comes first because its link has to exist when the window opens the port.
    m_module = startModule(*m_dir, QStringLiteral("com1"), options);
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
}

void TestParameters::setControls(const QString &settings)
{
    // Skipping empty parts lets a row give "" when it needs no settings.
    for (const QString &setting : settings.split(u';', Qt::SkipEmptyParts)) {
        const QString name = setting.section(u'=', 0, 0);
        // Takes everything after the first equals sign. "just1=" gives an empty text and so clears
        // the box, which the rows for empty input rely on.
        const QString value = setting.section(u'=', 1);
        // The names in the rows are the object names from the form, so renaming a control there
        // breaks its rows here.
        QWidget *control = m_window->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        if (auto *box = qobject_cast<QLineEdit *>(control))
            box->setText(value);
        else if (auto *list = qobject_cast<QComboBox *>(control))
            list->setCurrentIndex(value.toInt());
        else
            QFAIL(qPrintable(name));
    }
}

// Returns without waiting for a reply, so tests can look at the state while a request is under way
// or use buttons that send nothing.
void TestParameters::click(const QString &button)
{
    auto *b = m_window->findChild<QPushButton *>(button);
    QVERIFY2(b, qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
}

void TestParameters::clickAndWaitForReply(const QString &button)
{
    // Counted before the click so that a quick reply can't be missed. count() on the list finds
    // lines equal to the marker; the frame itself stands on a line of its own.
    const int replies = monitorLines(*m_window).count(QStringLiteral("接收: "));
    click(button);
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).count(QStringLiteral("接收: ")) > replies,
                             10000);
    // Behind an echoing adapter the echo is dropped and told once; elsewhere nothing is said.
    QCOMPARE(monitorLines(*m_window).count(adapterEchoLine()) > 0, echoUnderTest());
}

QList<QByteArray> TestParameters::framesOnTheLine() const
{
    QList<QByteArray> frames;
    for (const sim::ReceivedFrame &f : m_module->rawFrames())
        frames.append(f.bytes);
    return frames;
}

void TestParameters::requestFrames_data()
{
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("frame");

    // Expected frames with their CRC written out, worked out apart from the tool's codec.
    QTest::newRow("temperature CH1") << "Slaveaddr=1;CHx=0"
                                     << "Command8"
                                     << "01 03 00 28 00 01 04 02";
    // Channel registers are the base plus the list position: K starts at 0604, so CH8 is 0604 + 7
    // = 060B.
    QTest::newRow("K read CH8, station 0") << "Slaveaddr=0;CHx=7"
                                           << "Command9"
                                           << "00 03 06 0B 00 01 F4 91";
    // The resistance block starts at 0668, so position 7 gives 066F.
    QTest::newRow("resistance CH8, station 0") << "Slaveaddr=0;CHx=7"
                                               << "Command11"
                                               << "00 03 06 6F 00 01 B5 4E";
    QTest::newRow("B read CH3") << "Slaveaddr=1;CHx=2"
                                << "B_read"
                                << "01 03 05 F2 00 01 25 35";
    QTest::newRow("offset read CH2") << "Slaveaddr=1;CHx=1"
                                     << "Command2"
                                     << "01 03 01 F5 00 01 95 C4";
    // Negative values go out in two's complement: 65536 - 100 = 65436, which is FF9C.
    QTest::newRow("offset write -100 CH1") << "Slaveaddr=1;CHx=0;just1=-100"
                                           << "Command3"
                                           << "01 06 01 F4 FF 9C 88 5D";
    QTest::newRow("K write 65535 CH1") << "Slaveaddr=1;CHx=0;Array_Rp=65535"
                                       << "Command10"
                                       << "01 06 06 04 FF FF C9 33";
    QTest::newRow("K write 0 CH1") << "Slaveaddr=1;CHx=0;Array_Rp=0"
                                   << "Command10"
                                   << "01 06 06 04 00 00 C8 83";
    // -1 and 65535 both become FFFF; the box accepts either way of writing it.
    QTest::newRow("B write -1 CH1") << "Slaveaddr=1;CHx=0;Array_Bx=-1"
                                    << "B_set"
                                    << "01 06 05 F0 FF FF 88 85";
    // Function 10 writes 8 registers from 0604 in one frame: count 0008, 16 data bytes (hex 10),
    // and 1000 as 03E8 eight times. No channel is chosen, since this button doesn't need one.
    QTest::newRow("K to all channels 1000")
        << "Slaveaddr=1;Array_Rp=1000"
        << "Command13"
        << "01 10 06 04 00 08 10 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 AB E7";
    // 32768 lies above the signed range but fits an unsigned register, so it is sent as 8000.
    QTest::newRow("B to all channels 32768")
        << "Slaveaddr=1;Array_Bx=32768"
        << "Command14"
        << "01 10 05 F0 00 08 10 80 00 80 00 80 00 80 00 80 00 80 00 80 00 80 00 A2 AB";
    // The list position is not the code on the line: position 2 is sent as 0010.
    QTest::newRow("type K CH1") << "Slaveaddr=1;CHx=0;Array_type_CH1=2"
                                << "Command26"
                                << "01 06 00 DC 00 10 49 FC";
    // Position 10 is sent as 0023, and CH8 lies at 00DC + 7 = 00E3.
    QTest::newRow("type +-100mV CH8") << "Slaveaddr=1;CHx=7;Array_type_CH1=10"
                                      << "Command26"
                                      << "01 06 00 E3 00 23 39 E5";
    QTest::newRow("type NTC to all channels")
        << "Slaveaddr=1;Array_type_CH1=12"
        << "Command12"
        << "01 10 00 DC 00 08 10 00 1F 00 1F 00 1F 00 1F 00 1F 00 1F 00 1F 00 1F 4C FC";
    QTest::newRow("type read CH1") << "Slaveaddr=1;CHx=0"
                                   << "Command27"
                                   << "01 03 00 DC 00 01 45 F0";
    QTest::newRow("enable on CH3") << "Slaveaddr=1;CHx=2;CH_EN=1"
                                   << "Command16"
                                   << "01 06 02 5A 00 01 69 A1";
    // Eight zero registers are still written out in full, so the frame is as long as one with
    // values in it.
    QTest::newRow("enable off to all channels")
        << "Slaveaddr=1;CH_EN=0"
        << "Command17"
        << "01 10 02 58 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 17 3A";
    QTest::newRow("enable read CH1") << "Slaveaddr=1;CHx=0"
                                     << "Command15"
                                     << "01 03 02 58 00 01 04 61";
    QTest::newRow("station address read") << "Slaveaddr=1"
                                          << "Command20"
                                          << "01 03 00 1E 00 01 E4 0C";
    // 300 is 012C. The address to be written may be any 16-bit value, unlike the station a request
    // is sent to, which ends at 255.
    QTest::newRow("station address write 300") << "Slaveaddr=1;fhGPRSaddr=300"
                                               << "Command21"
                                               << "01 06 00 1E 01 2C E9 81";
    QTest::newRow("baud read") << "Slaveaddr=1"
                               << "Command7"
                               << "01 03 00 1F 00 01 B5 CC";
    // For the baud rate, position and code agree: entry 5 is 9600 and goes out as 0005.
    QTest::newRow("baud write 9600") << "Slaveaddr=1;bt=5"
                                     << "Command6"
                                     << "01 06 00 1F 00 05 78 0F";
    QTest::newRow("module temperature read") << "Slaveaddr=1"
                                             << "Command25"
                                             << "01 03 00 20 00 01 85 C0";
    // 255 is the highest station the window accepts for a request, and it fills the whole address
    // byte.
    QTest::newRow("ID read, station 255") << "Slaveaddr=255"
                                          << "Command58"
                                          << "FF 03 00 21 00 01 C1 DE";
    QTest::newRow("stop bits read") << "Slaveaddr=1"
                                    << "Command65"
                                    << "01 03 00 22 00 01 24 00";
    QTest::newRow("stop bits write 2.0") << "Slaveaddr=1;usart_stop=2"
                                         << "Command64"
                                         << "01 06 00 22 00 02 A8 01";
    QTest::newRow("parity read") << "Slaveaddr=1"
                                 << "Command57"
                                 << "01 03 00 23 00 01 75 C0";
    QTest::newRow("parity write EVEN") << "Slaveaddr=1;usart_PS=2"
                                       << "Command60"
                                       << "01 06 00 23 00 02 F9 C1";
    QTest::newRow("digital inputs read") << "Slaveaddr=1"
                                         << "Command18"
                                         << "01 03 00 08 00 01 05 C8";
    QTest::newRow("restart") << "Slaveaddr=1"
                             << "Command59"
                             << "01 06 00 25 55 AA 27 2E";
    QTest::newRow("reset of the communication parameters") << "Slaveaddr=1"
                                                           << "Command83"
                                                           << "01 06 01 09 A5 5A A3 5F";
}

void TestParameters::requestFrames()
{
    QFETCH(QString, controls);
    QFETCH(QString, button);
    QFETCH(QString, frame);
    openWindow();
    setControls(controls);
    click(button);
    // The module records the frame some time after the click, so this polls until it has come.
    QTRY_COMPARE_WITH_TIMEOUT(framesOnTheLine().size(), 1, 5000);
    // Compared as text, so that a difference shows up as readable hex in the output.
    QCOMPARE(hexText(framesOnTheLine().first()), frame);
    QVERIFY(m_messages->messages().isEmpty());
    // The monitor shows the same frame that went on the line.
    QVERIFY(monitorLines(*m_window).contains(frame));
}

void TestParameters::decoders_data()
{
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("button");
    // Register and raw value are put into the module before the read; the decoder gets them
    // through a real reply.
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("control");
    // A text box's text, or a list's position ("#n", "#-1" for no selection) and text.
    QTest::addColumn<QString>("shown");

    const QString ch1 = QStringLiteral("CHx=0");
    // F800 marks a fault. Read as a signed number it would be -2048 and show as -204.8, so it has
    // to be caught before the conversion.
    QTest::newRow("temperature fault") << ch1 << "Command8" << 0x28 << 0xF800 << "CH1"
                                       << "错误";
    // Temperatures come in tenths of a degree: 00EB is 235, shown as 23.5.
    QTest::newRow("temperature 23.5") << ch1 << "Command8" << 0x28 << 0x00EB << "CH1"
                                      << "23.5";
    // FFFB is -5, so -0.5. The whole part is 0 here, which makes this the case where a sign could
    // get lost.
    QTest::newRow("temperature -0.5") << ch1 << "Command8" << 0x28 << 0xFFFB << "CH1"
                                      << "-0.5";
    // Whole degrees are shown without a decimal: 0 as "0" and, in the next row, 1000 as "100".
    QTest::newRow("temperature 0") << ch1 << "Command8" << 0x28 << 0x0000 << "CH1"
                                   << "0";
    QTest::newRow("temperature 100") << ch1 << "Command8" << 0x28 << 1000 << "CH1"
                                     << "100";
    // CH5 is read from 0028 + 4 = 002C but shown in the box named CH1, which serves whichever
    // channel is selected.
    QTest::newRow("temperature CH5") << "CHx=4"
                                     << "Command8" << 0x2C << 0x00EB << "CH1"
                                     << "23.5";
    // K and B are read back unsigned, so FFFF shows as 65535 even if it was written as -1.
    QTest::newRow("K 65535") << ch1 << "Command9" << 0x604 << 0xFFFF << "Array_Rp"
                             << "65535";
    QTest::newRow("B 65535") << ch1 << "B_read" << 0x5F0 << 0xFFFF << "Array_Bx"
                             << "65535";
    // The offset is signed, unlike K and B: FF9C is shown as -100.
    QTest::newRow("offset -100") << ch1 << "Command2" << 0x1F4 << 0xFF9C << "just1"
                                 << "-100";
    // Shown as read, without the division by ten used for temperatures.
    QTest::newRow("resistance 1100") << "CHx=7"
                                     << "Command11" << 0x66F << 1100 << "resistance"
                                     << "1100";
    QTest::newRow("type 00 1E is RES") << ch1 << "Command27" << 0xDC << 0x001E << "Array_type_CH1"
                                       << "#11 RES";
    // Only the low byte tells the type: 011E and 001E both select RES.
    QTest::newRow("type 01 1E is RES too")
        << ch1 << "Command27" << 0xDC << 0x011E << "Array_type_CH1"
        << "#11 RES";
    QTest::newRow("type 00 23 is +-100mV")
        << ch1 << "Command27" << 0xDC << 0x0023 << "Array_type_CH1"
        << "#10 +-100mV";
    // A code the list doesn't know clears the selection, so no wrong type is shown. The expected
    // text ends in a space because the part after it, the list's text, is empty.
    QTest::newRow("type 00 02 is none") << ch1 << "Command27" << 0xDC << 0x0002 << "Array_type_CH1"
                                        << "#-1 ";
    QTest::newRow("type 00 24 is none") << ch1 << "Command27" << 0xDC << 0x0024 << "Array_type_CH1"
                                        << "#-1 ";
    QTest::newRow("enable 00 01") << ch1 << "Command15" << 0x258 << 0x0001 << "CH_EN"
                                  << "#1 开启";
    // 0010 is neither 0 nor 1. It must not count as enabled just because it isn't zero.
    QTest::newRow("enable 00 10 is none") << ch1 << "Command15" << 0x258 << 0x0010 << "CH_EN"
                                          << "#-1 ";
    QTest::newRow("station address 10") << ""
                                        << "Command20" << 0x1E << 0x000A << "fhGPRSaddr"
                                        << "10";
    QTest::newRow("baud code 5") << ""
                                 << "Command7" << 0x1F << 5 << "bt"
                                 << "#5 9600";
    // Code 8 stands for 43000, an entry the list doesn't keep: it moves on to position 5, which is
    // 9600.
    QTest::newRow("baud code 8 shows 9600") << ""
                                            << "Command7" << 0x1F << 8 << "bt"
                                            << "#5 9600";
    // 12 has no entry in the list, so nothing is selected.
    QTest::newRow("baud code 12 is none") << ""
                                          << "Command7" << 0x1F << 12 << "bt"
                                          << "#-1 ";
    QTest::newRow("module temperature 23.5") << ""
                                             << "Command25" << 0x20 << 0x00EB << "NtcTemp"
                                             << "23.5";
    // The module's own temperature follows the same rules as the channels, including the fault
    // value and the sign.
    QTest::newRow("module temperature fault") << ""
                                              << "Command25" << 0x20 << 0xF800 << "NtcTemp"
                                              << "错误";
    QTest::newRow("module temperature -0.5") << ""
                                             << "Command25" << 0x20 << 0xFFFB << "NtcTemp"
                                             << "-0.5";
    QTest::newRow("ID 65535") << ""
                              << "Command58" << 0x21 << 0xFFFF << "random_ID"
                              << "65535";
    QTest::newRow("stop bits 2.0") << ""
                                   << "Command65" << 0x22 << 2 << "usart_stop"
                                   << "#2 2.0";
    // The last known code is 2; the value after it must leave the list without a selection.
    QTest::newRow("stop bits 3 is none") << ""
                                         << "Command65" << 0x22 << 3 << "usart_stop"
                                         << "#-1 ";
    QTest::newRow("parity EVEN") << ""
                                 << "Command57" << 0x23 << 2 << "usart_PS"
                                 << "#2 EVEN";
    QTest::newRow("parity 3 is none") << ""
                                      << "Command57" << 0x23 << 3 << "usart_PS"
                                      << "#-1 ";
}

void TestParameters::decoders()
{
    QFETCH(QString, controls);
    QFETCH(QString, button);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    openWindow();
    // Set before the click, so that the reply already carries the value.
    QVERIFY(m_module->setReg(static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(value)));
    setControls(controls);
    // Something else showing first, so that a decoder that does nothing is seen.
    QWidget *target = m_window->findChild<QWidget *>(control);
    if (auto *list = qobject_cast<QComboBox *>(target))
        list->setCurrentIndex(1);
    clickAndWaitForReply(button);

    if (auto *box = qobject_cast<QLineEdit *>(target)) {
        QCOMPARE(box->text(), shown);
    } else {
        auto *list = qobject_cast<QComboBox *>(target);
        QVERIFY(list);
        // "#11 RES" splits into position 11 and text "RES"; "#-1 " gives -1 and an empty text.
        const int position = shown.mid(1).section(u' ', 0, 0).toInt();
        QCOMPARE(list->currentIndex(), position);
        QCOMPARE(list->currentText(), shown.section(u' ', 1));
    }
    QVERIFY(m_messages->messages().isEmpty());
}

void TestParameters::lamps_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<QList<QColor>>("colours");
    const QColor red(255, 0, 0);
    const QColor black(0, 0, 0);
    // Bit 0 belongs to the first lamp: 05 is 0101 in binary, so lamps 1 and 3 are red and the
    // other two black.
    QTest::newRow("00 05") << 0x0005 << QList<QColor>{red, black, red, black};
    // Bits 4 to 7 belong to no lamp, so none lights up.
    QTest::newRow("00 F0") << 0x00F0 << QList<QColor>{black, black, black, black};
    // The set high byte changes nothing; only the low four bits count.
    QTest::newRow("FF 0F") << 0xFF0F << QList<QColor>{red, red, red, red};
}

void TestParameters::lamps()
{
    QFETCH(int, inputs);
    QFETCH(QList<QColor>, colours);
    openWindow();
    auto *ui = m_window->ui();
    // Kept in input order, so that the index in the list matches the bit number.
    const QList<Lamp *> lamps{ui->IOIN1, ui->IOIN2, ui->IOIN3, ui->IOIN4};
    for (Lamp *lamp : lamps)
        QCOMPARE(lamp->fillColor(), QColor(64, 64, 64));
    QVERIFY(m_module->setReg(reg::kDigitalInputs, static_cast<std::uint16_t>(inputs)));

    // While the read is on its way the lamps show the button face.
    m_module->setMuted(true);
    click(QStringLiteral("Command18"));
    for (Lamp *lamp : lamps)
        QCOMPARE(lamp->fillColor(), lamp->palette().color(QPalette::Button));
    // The request must have reached the muted module before it may speak again; otherwise this
    // first read could still be answered.
    QTRY_COMPARE_WITH_TIMEOUT(framesOnTheLine().size(), 1, 5000);
    m_module->setMuted(false);

    clickAndWaitForReply(QStringLiteral("Command18"));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(lamps.at(i)->fillColor(), colours.at(i));
}

void TestParameters::resetConfirmedOnceForTheRightEcho()
{
    openWindow();
    m_module->powerUp(); // the module takes the reset only just after power-up
    // The message asserted next is expected once: the list of texts is compared as a whole, so a
    // second one would fail.
    clickAndWaitForReply(QStringLiteral("Command83"));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("复位成功")});

    // An echo with other value bytes is logged and shows nothing.
    m_messages->clear();
    // The module must not send its own right echo here; the injected frame has to be the sole
    // answer.
    m_module->setMuted(true);
    click(QStringLiteral("Command83"));
    // Two frames, because the one from the first click is still in the module's record.
    QTRY_COMPARE_WITH_TIMEOUT(framesOnTheLine().size(), 2, 5000);
    const int replies = monitorLines(*m_window).count(QStringLiteral("接收: "));
    // Function and register match the request, but the value is 0000 instead of A55A. The frame is
    // logged like a reply, yet it doesn't confirm the reset.
    m_module->injectRaw(hex(QStringLiteral("01 06 01 09 00 00 58 34")));
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*m_window).count(QStringLiteral("接收: ")) > replies,
                             10000);
    QVERIFY(monitorLines(*m_window).contains(QStringLiteral("01 06 01 09 00 00 58 34")));
    QVERIFY(m_messages->messages().isEmpty());
}

// Past its 2 s after power-up the module refuses the reset with exception 02: the monitor's
// exception line says what that means for this request, and only for it.
void TestParameters::resetExceptionSaysWhatItMeans_data()
{
    QTest::addColumn<QString>("button");
    // How far the module's clock is moved on between power-up and the click.
    QTest::addColumn<int>("sincePowerUpMs");
    QTest::addColumn<int>("exception"); // forced on every request; 0: the module's own answer
    QTest::addColumn<QString>("line");
    // 2500 ms lies past the 2 s window, so the module refuses by itself and the line ends with the
    // explanation.
    QTest::newRow("reset 2.5 s after power-up")
        << "Command83" << 2500 << 0
        << "异常应答: 功能码 06, 异常码 02 (非法数据地址): 只在模块上电后 2 秒内有效";
    // At 0 ms the module would accept, so the refusal is forced. Exception 04 has nothing to do
    // with the time limit and gets no explanation.
    QTest::newRow("reset refused otherwise")
        << "Command83" << 0 << 4 << "异常应答: 功能码 06, 异常码 04 (从站设备故障)";
    // The same exception 02 on another request stays without the hint, which belongs to the reset
    // alone.
    QTest::newRow("station read refused with 02")
        << "Command20" << 2500 << 2 << "异常应答: 功能码 03, 异常码 02 (非法数据地址)";
}

void TestParameters::resetExceptionSaysWhatItMeans()
{
    QFETCH(QString, button);
    QFETCH(int, sincePowerUpMs);
    QFETCH(int, exception);
    QFETCH(QString, line);
    openWindow();
    // Shared, because the module keeps the clock function until cleanup, after this function's
    // locals are gone.
    auto now = std::make_shared<std::chrono::milliseconds>(0);
    m_module->setClock([now] { return *now; });
    // Comes after setClock so that power-up falls at 0 on the test's clock; moving the clock then
    // gives the exact age without any waiting.
    m_module->powerUp();
    *now = std::chrono::milliseconds(sincePowerUpMs);
    if (exception != 0)
        m_module->setExceptionReply(std::uint8_t(exception));
    clickAndWaitForReply(button);
    const QStringList lines = monitorLines(*m_window);
    // Whole lines are compared, so a hint too many fails just as a missing one does, and so does a
    // second exception line.
    QCOMPARE(lines.filter(QStringLiteral("异常应答")), QStringList{line});
    QVERIFY(m_messages->messages().isEmpty());
}

void TestParameters::writeThenReadShowsTheValue_data()
{
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("read");
    // One control serves as source of the write and target of the read.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");

    QTest::newRow("K") << "CHx=3;Array_Rp=40000"
                       << "Command10"
                       << "Command9"
                       << "Array_Rp"
                       << "40000";
    // Shows that the sign is not kept: -1 goes out as FFFF and comes back as 65535.
    QTest::newRow("K written as -1") << "CHx=3;Array_Rp=-1"
                                     << "Command10"
                                     << "Command9"
                                     << "Array_Rp"
                                     << "65535";
    // Reading the last channel proves that the write to all reached the end of the block.
    QTest::newRow("K to all, read CH8") << "CHx=7;Array_Rp=1234"
                                        << "Command13"
                                        << "Command9"
                                        << "Array_Rp"
                                        << "1234";
    QTest::newRow("B") << "CHx=1;Array_Bx=65535"
                       << "B_set"
                       << "B_read"
                       << "Array_Bx"
                       << "65535";
    QTest::newRow("B to all, read CH2") << "CHx=1;Array_Bx=777"
                                        << "Command14"
                                        << "B_read"
                                        << "Array_Bx"
                                        << "777";
    // The offset keeps its sign on the way out and back, where K above does not.
    QTest::newRow("offset") << "CHx=6;just1=-250"
                            << "Command3"
                            << "Command2"
                            << "just1"
                            << "-250";
    // Position 9 has to be turned into the type code for the write and back into the entry for the
    // read; the check is on the entry's text.
    QTest::newRow("sensor type") << "CHx=5;Array_type_CH1=9"
                                 << "Command26"
                                 << "Command27"
                                 << "Array_type_CH1"
                                 << "N";
    QTest::newRow("sensor type to all") << "CHx=2;Array_type_CH1=12"
                                        << "Command12"
                                        << "Command27"
                                        << "Array_type_CH1"
                                        << "NTC";
    QTest::newRow("enable") << "CHx=4;CH_EN=0"
                            << "Command16"
                            << "Command15"
                            << "CH_EN"
                            << "关闭";
    QTest::newRow("enable to all") << "CHx=0;CH_EN=1"
                                   << "Command17"
                                   << "Command15"
                                   << "CH_EN"
                                   << "开启";
    // The new address can be read back from the old station because the module takes it up only at
    // a restart. The same holds for the rate, stop bits and parity below.
    QTest::newRow("station address") << "fhGPRSaddr=7"
                                     << "Command21"
                                     << "Command20"
                                     << "fhGPRSaddr"
                                     << "7";
    QTest::newRow("baud rate") << "bt=10"
                               << "Command6"
                               << "Command7"
                               << "bt"
                               << "57600";
    QTest::newRow("stop bits") << "usart_stop=1"
                               << "Command64"
                               << "Command65"
                               << "usart_stop"
                               << "1.5";
    QTest::newRow("parity") << "usart_PS=1"
                            << "Command60"
                            << "Command57"
                            << "usart_PS"
                            << "ODD";
}

void TestParameters::writeThenReadShowsTheValue()
{
    QFETCH(QString, controls);
    QFETCH(QString, write);
    QFETCH(QString, read);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    openWindow();
    setControls(controls);
    clickAndWaitForReply(write);
    QWidget *target = m_window->findChild<QWidget *>(control);
    // Something else in the control, so that the read has to bring the value back.
    if (auto *box = qobject_cast<QLineEdit *>(target))
        box->setText(QStringLiteral("x"));
    else
        qobject_cast<QComboBox *>(target)->setCurrentIndex(-1);
    clickAndWaitForReply(read);
    if (auto *box = qobject_cast<QLineEdit *>(target))
        QCOMPARE(box->text(), shown);
    else
        QCOMPARE(qobject_cast<QComboBox *>(target)->currentText(), shown);
    QVERIFY(m_messages->messages().isEmpty());
}

void TestParameters::missingInput_data()
{
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind"); // CmdType afterwards; the test sets 99 before the click
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("left"); // what the control holds afterwards

    const QString noChannel = QStringLiteral("请先选择通道");
    // For temperature, K and B the click sets the kind and blanks the box before the channel is
    // checked, so both traces stay behind although nothing is sent. The box then holds one space,
    // not an empty text.
    QTest::newRow("temperature without channel: kind set, box blank")
        << "CH1=5"
        << "Command8" << noChannel << reg::kind::Temperature << "CH1"
        << " ";
    QTest::newRow("K read without channel: kind set, box blank")
        << "Array_Rp=5"
        << "Command9" << noChannel << reg::kind::K << "Array_Rp"
        << " ";
    QTest::newRow("B read without channel: kind set, box blank")
        << "Array_Bx=5"
        << "B_read" << noChannel << reg::kind::B << "Array_Bx"
        << " ";
    // These reads check the channel first, so the kind keeps the test's 99 and the box its old
    // value.
    QTest::newRow("resistance without channel: box left alone")
        << "resistance=5"
        << "Command11" << noChannel << 99 << "resistance"
        << "5";
    QTest::newRow("offset read without channel: box left alone")
        << "just1=5"
        << "Command2" << noChannel << 99 << "just1"
        << "5";
    QTest::newRow("K write without channel") << "Array_Rp=5"
                                             << "Command10" << noChannel << 99 << "Array_Rp"
                                             << "5";
    QTest::newRow("B write without channel") << "Array_Bx=5"
                                             << "B_set" << noChannel << 99 << "Array_Bx"
                                             << "5";
    QTest::newRow("offset write without channel") << "just1=5"
                                                  << "Command3" << noChannel << 99 << "just1"
                                                  << "5";
    // An empty control name means that no box is looked at afterwards.
    QTest::newRow("type read without channel") << ""
                                               << "Command27" << noChannel << 99 << ""
                                               << "";
    QTest::newRow("enable read without channel") << ""
                                                 << "Command15" << noChannel << 99 << ""
                                                 << "";
    // Neither channel nor type is chosen here, and only the channel is asked for. The kind is
    // already set to Write by then.
    QTest::newRow("type write without channel comes first")
        << ""
        << "Command26" << noChannel << reg::kind::Write << ""
        << "";
    QTest::newRow("enable write without channel")
        << "CH_EN=1"
        << "Command16" << noChannel << reg::kind::Write << ""
        << "";

    // The line break belongs to the message and is compared with it.
    const QString noType = QStringLiteral("请先选择类型\r\n");
    QTest::newRow("type write with the start text")
        << "CHx=0"
        << "Command26" << noType << reg::kind::Write << ""
        << "";
    // Writing to all channels needs no channel, so the missing type is the first thing to be
    // noticed.
    QTest::newRow("type to all with the start text")
        << ""
        << "Command12" << noType << reg::kind::Write << ""
        << "";
    // A missing state is reported with the same text as a missing type.
    QTest::newRow("enable write without a state") << "CHx=0"
                                                  << "Command16" << noType << reg::kind::Write << ""
                                                  << "";
    QTest::newRow("enable to all without a state")
        << ""
        << "Command17" << noType << reg::kind::Write << ""
        << "";

    // Unlike the type and enable writes, these three check the choice before setting the kind, so
    // 99 remains.
    const QString noSelection = QStringLiteral("请先选择\r\n");
    QTest::newRow("baud write without a rate") << ""
                                               << "Command6" << noSelection << 99 << ""
                                               << "";
    QTest::newRow("stop bits write without a choice") << ""
                                                      << "Command64" << noSelection << 99 << ""
                                                      << "";
    QTest::newRow("parity write without a choice") << ""
                                                   << "Command60" << noSelection << 99 << ""
                                                   << "";

    // An empty offset has a message of its own. A single space is not empty and gets the range
    // message instead, as a row of rejectedValues shows.
    QTest::newRow("empty offset") << "CHx=0;just1="
                                  << "Command3" << QStringLiteral("请输入参数") << 99 << "just1"
                                  << "";
}

void TestParameters::missingInput()
{
    QFETCH(QString, controls);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(int, kind);
    QFETCH(QString, control);
    QFETCH(QString, left);
    openWindow();
    setControls(controls);
    // A marker value: if it is still there afterwards, the click did not touch the kind.
    m_window->pipeline()->setCmdType(99);
    click(button);

    // The whole list is compared, so one missing input may lead to one message and no more.
    QCOMPARE(m_messages->texts(), QStringList{message});
    QCOMPARE(m_window->pipeline()->cmdType(), kind);
    if (!control.isEmpty())
        QCOMPARE(m_window->findChild<QLineEdit *>(control)->text(), left);
    // Leaves a frame sent by mistake enough time to reach the module before the record is checked.
    QTest::qWait(200);
    QVERIFY(framesOnTheLine().isEmpty());
}

void TestParameters::rejectedValues_data()
{
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("range"); // named in the message

    // K and B take a register's value in either reading, signed from -32768 or unsigned up to
    // 65535.
    const QString k = QStringLiteral("-32768到65535");
    // The offset is read back as signed, so 32768 and above would return as negative numbers and
    // are refused.
    const QString offset = QStringLiteral("-32768到32767");
    const QString station = QStringLiteral("0到65535");
    QTest::newRow("K empty") << "CHx=0;Array_Rp="
                             << "Command10" << k;
    // One space is what a K read started without a channel leaves in the box. Writing it back must
    // not count as 0.
    QTest::newRow("K blank of a read") << "CHx=0;Array_Rp= "
                                       << "Command10" << k;
    QTest::newRow("K fraction") << "CHx=0;Array_Rp=1.5"
                                << "Command10" << k;
    QTest::newRow("K letters") << "CHx=0;Array_Rp=abc"
                               << "Command10" << k;
    // With the next row, the first value outside the range on each side.
    QTest::newRow("K 65536") << "CHx=0;Array_Rp=65536"
                             << "Command10" << k;
    QTest::newRow("K -32769") << "CHx=0;Array_Rp=-32769"
                              << "Command10" << k;
    QTest::newRow("K to all, 70000") << "Array_Rp=70000"
                                     << "Command13" << k;
    // 5000 digits fit no integer type, so the number must be refused and not cut down to something
    // in range.
    QTest::newRow("K very long") << "CHx=0;Array_Rp=" + QString(5000, u'9') << "Command10" << k;
    QTest::newRow("B empty") << "CHx=0;Array_Bx="
                             << "B_set" << k;
    QTest::newRow("B 65536") << "CHx=0;Array_Bx=65536"
                             << "B_set" << k;
    // 1e3 would be 1000 as a floating-point number, but only plain integers are taken.
    QTest::newRow("B to all, letters") << "Array_Bx=1e3"
                                       << "Command14" << k;
    QTest::newRow("offset blank of a read") << "CHx=0;just1= "
                                            << "Command3" << offset;
    QTest::newRow("offset 32768") << "CHx=0;just1=32768"
                                  << "Command3" << offset;
    QTest::newRow("offset fraction") << "CHx=0;just1=-0.5"
                                     << "Command3" << offset;
    QTest::newRow("station address to write empty") << "fhGPRSaddr="
                                                    << "Command21" << station;
    QTest::newRow("station address to write 65536") << "fhGPRSaddr=65536"
                                                    << "Command21" << station;
    // -1 is refused here although K and B accept it, because an address has no signed reading.
    QTest::newRow("station address to write -1") << "fhGPRSaddr=-1"
                                                 << "Command21" << station;
    // A request carries its station in one byte, and 256 is the first number that doesn't fit.
    // This message writes its range with spaces, unlike the others.
    QTest::newRow("request station 256") << "Slaveaddr=256"
                                         << "Command25" << QStringLiteral("0 到 255");
    QTest::newRow("request station -1") << "Slaveaddr=-1"
                                        << "Command58" << QStringLiteral("0 到 255");
    QTest::newRow("request station empty") << "Slaveaddr="
                                           << "Command20" << QStringLiteral("0 到 255");
    // The channel is chosen here, so the station is the one thing wrong and its message can't be
    // hidden by the one about the channel.
    QTest::newRow("request station 1.5") << "Slaveaddr=1.5;CHx=0"
                                         << "Command8" << QStringLiteral("0 到 255");
}

void TestParameters::rejectedValues()
{
    QFETCH(QString, controls);
    QFETCH(QString, button);
    QFETCH(QString, range);
    openWindow();
    setControls(controls);
    // Taken before the click and compared at the end: a refused value must leave no line in the
    // monitor, not even a frame that was built but held back.
    const QString monitor = m_window->monitorText();
    click(button);
    QCOMPARE(m_messages->messages().size(), 1);
    QVERIFY2(m_messages->messages().first().text.contains(range),
             qPrintable(m_messages->messages().first().text));
    QTest::qWait(200);
    QVERIFY(framesOnTheLine().isEmpty());
    QCOMPARE(m_window->monitorText(), monitor);
}

void TestParameters::baudListNeverKeeps43000()
{
    openWindow();
    QComboBox *bt = m_window->ui()->bt;
    bt->setFocus();
    // The user picks the entry with the keyboard, as from the open list.
    bt->setCurrentIndex(7);
    // One step down from 7 leads to entry 8, which is 43000; the list goes on to 9600 by itself.
    QTest::keyClick(bt, Qt::Key_Down);
    QCOMPARE(bt->currentText(), QStringLiteral("9600"));
    // Selecting the entry from code has the same result, so the rule doesn't depend on the
    // keyboard.
    bt->setCurrentIndex(8);
    QCOMPARE(bt->currentIndex(), 5);
    // So code 8 is never written.
    click(QStringLiteral("Command6"));
    QTRY_COMPARE_WITH_TIMEOUT(framesOnTheLine().size(), 1, 5000);
    QCOMPARE(hexText(framesOnTheLine().first()), QStringLiteral("01 06 00 1F 00 05 78 0F"));
}

void TestParameters::completeSession()
{
    openWindow();
    auto *ui = m_window->ui();
    // Station 5, 19200 (position 6), EVEN and 2.0 stop bits: all four differ from what the module
    // starts with, so each one's change can be seen.
    setControls(QStringLiteral("fhGPRSaddr=5;bt=6;usart_PS=2;usart_stop=2"));
    // The four writes still go to the old station at the old rate. Each waits for its reply, so
    // the module holds all new values before the restart.
    clickAndWaitForReply(QStringLiteral("Command21"));
    clickAndWaitForReply(QStringLiteral("Command6"));
    clickAndWaitForReply(QStringLiteral("Command60"));
    clickAndWaitForReply(QStringLiteral("Command64"));
    click(QStringLiteral("Command59")); // restart: the new settings take effect
    // A plain click and this wait are used because the module's active rate, not a reply, shows
    // that the restart is done.
    QTRY_COMPARE_WITH_TIMEOUT(m_module->activeBaud(), 19200, 5000);
    QCOMPARE(m_module->activeAddress(), 5);

    // The old line is silent now.
    m_module->clearFrames();
    click(QStringLiteral("Command7"));
    // Nothing is supposed to come, so there is no condition to poll; a fixed time has to pass
    // instead.
    QTest::qWait(800);
    QVERIFY(m_module->receivedFrames().isEmpty());

    // The line settings apply when a port is opened, so it is closed first and opened again with
    // the new ones.
    QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("19200")));
    // These are the window's own line settings. Their positions need not match the module's lists:
    // StopBit is set to 1 here, usart_stop was set to 2.
    ui->StopBit->setCurrentIndex(1);
    ui->Parity->setCurrentIndex(2);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(m_window->oComm()->PortOpen());
    // Requests must now go to the new station, since the module no longer answers to its old one.
    ui->Slaveaddr->setText(QStringLiteral("5"));
    // The controls still hold what was typed before the writes. They are cleared so that the
    // checks at the end can pass only through real replies.
    for (QComboBox *list : {ui->bt, ui->usart_PS, ui->usart_stop})
        list->setCurrentIndex(-1);
    ui->fhGPRSaddr->clear();

    clickAndWaitForReply(QStringLiteral("Command20"));
    clickAndWaitForReply(QStringLiteral("Command7"));
    clickAndWaitForReply(QStringLiteral("Command57"));
    clickAndWaitForReply(QStringLiteral("Command65"));
    QCOMPARE(ui->fhGPRSaddr->text(), QStringLiteral("5"));
    QCOMPARE(ui->bt->currentText(), QStringLiteral("19200"));
    QCOMPARE(ui->usart_PS->currentText(), QStringLiteral("EVEN"));
    QCOMPARE(ui->usart_stop->currentText(), QStringLiteral("2.0"));
    QVERIFY(m_messages->messages().isEmpty());
}

TQM_WINDOW_TEST_MAIN(TestParameters)
#include "test_parameters.moc"
