// Replies of every request kind, through the real main window's pipeline, decoders and monitor.
//
// Input: byte 0 picks the outstanding kind (low five bits, modulo the table below); with its
// high bit set the rest gets its correct CRC appended, so that most inputs reach a decoder.
// The rest is the reply as it would come off the line.
#include "app/frmmain.h"
#include "app/lamp.h"
#include "app/messagebox.h"
#include "device/registers.h"
#include "fuzz/fuzzcheck.h"
#include "line/pipeline.h"
#include "base/settingsstore.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

namespace kind = reg::kind;
// Every kind of the register map, and three that no request uses.
constexpr std::array<int, 19> kKinds{
    -1,
    kind::Write,
    kind::Temperature,
    kind::K,
    kind::B,
    kind::Offset,
    kind::Resistance,
    kind::CommReset,
    kind::ModuleTemperature,
    kind::StationAddress,
    kind::BaudRate,
    kind::SensorType,
    kind::Enable,
    kind::Id,
    kind::DigitalInputs,
    kind::StopBits,
    kind::Parity,
    1,
    99,
};

// CRC-16/MODBUS written out again, so that the check does not lean on the code under test.
std::uint16_t modbusCrc(const QByteArray &bytes, qsizetype count)
{
    // The register shifts right, low bit first, and starts with all bits set. With a count of 0
    // the loop is skipped and 0xFFFF comes back. An input that is only a kind byte with its high
    // bit set therefore becomes the reply FF FF, which crcRight turns down as too short.
    std::uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < count; ++i) {
        crc ^= static_cast<std::uint8_t>(bytes.at(i));
        // The bit that falls out decides whether the polynomial is applied. 0xA001 is 0x8005 with
        // its bits reversed, as the right shift needs.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

bool crcRight(const QByteArray &reply)
{
    const qsizetype n = reply.size();
    // Two CRC bytes need at least one byte in front of them. This also keeps n - 2 a valid index
    // and count below.
    if (n < 3)
        return false;
    const std::uint16_t crc = modbusCrc(reply, n - 2);
    // The low byte comes first on the line. The casts matter because at() gives a char: where that
    // is signed, 0x80 and above would compare as negative numbers and never match.
    return static_cast<std::uint8_t>(reply.at(n - 2)) == (crc & 0xFF) &&
           static_cast<std::uint8_t>(reply.at(n - 1)) == (crc >> 8);
}

QString upperHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A snapshot of what the window shows. Entry i of each vector belongs to control i of the matching
// Harness vector, and positions and listTexts both run parallel to lists, so the collections must
// not be reordered between two snapshots.
struct State {
    std::vector<QString> texts;
    std::vector<int> positions;
    std::vector<QString> listTexts;
    std::vector<QColor> fills;
    std::vector<bool> enabled;
};

// Built once by LLVMFuzzerInitialize and shared by every input. The control vectors are filled
// after the window exists, and the initial snapshot is taken after that, because state() walks
// these vectors.
struct Harness {
    QTemporaryDir settings;
    QApplication *app = nullptr;
    MessageRecorder *messages = nullptr;
    frmMain *window = nullptr;
    Ui::frmMain *ui = nullptr;
    std::vector<QLineEdit *> boxes;
    std::vector<QComboBox *> lists;
    std::vector<Lamp *> lamps;
    QList<QWidget *> widgets;
    State initial;
    // Counted up by the contentsChange connection and set to 0 by runOne before each reply, so a 0
    // afterwards shows that nothing was written to the monitor.
    int documentChanges = 0;

    State state() const
    {
        State s;
        for (QLineEdit *box : boxes)
            s.texts.push_back(box->text());
        for (QComboBox *list : lists) {
            s.positions.push_back(list->currentIndex());
            s.listTexts.push_back(list->currentText());
        }
        for (Lamp *lamp : lamps)
            s.fills.push_back(lamp->fillColor());
        for (QWidget *w : widgets)
            s.enabled.push_back(w->isEnabled());
        return s;
    }

    // Puts back what the last input changed; untouched controls cost nothing.
    void restore()
    {
        // Texts, list positions and lamp colours are put back. Enabled flags are not, because
        // checkUnchangedExcept already demands that they stay the same, and the monitor's text is
        // left to grow from input to input.
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i]->text() != initial.texts[i])
                boxes[i]->setText(initial.texts[i]);
        for (std::size_t i = 0; i < lists.size(); ++i) {
            QComboBox *list = lists[i];
            // The position goes first: selecting an item also replaces the text of an editable
            // list, so a text restored earlier would be lost.
            if (list->currentIndex() != initial.positions[i])
                list->setCurrentIndex(initial.positions[i]);
            if (list->isEditable() && list->currentText() != initial.listTexts[i])
                list->setEditText(initial.listTexts[i]);
        }
        for (std::size_t i = 0; i < lamps.size(); ++i)
            if (lamps[i]->fillColor() != initial.fills[i])
                lamps[i]->setFillColor(initial.fills[i]);
    }
};

Harness *harness = nullptr;

// Compares pointers, not contents. The index found also fits the State vectors, which have the
// same order. A control that was not collected is reported as a broken property, not returned as
// an index.
template <typename T> std::size_t indexOf(const std::vector<T *> &all, const T *one)
{
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == one)
            return i;
    fuzzPropertyBroken(__FILE__, __LINE__, "control not found");
}

// The control a kind's decoder fills, if any.
struct Target {
    QLineEdit *box = nullptr;
    QComboBox *list = nullptr;
    bool lamps = false;
};

Target targetOf(int k, Ui::frmMain *ui)
{
    // The braces fill Target in member order, so one entry is a box, a second after nullptr is a
    // list, and a third is the lamp flag. Write, CommReset and the kinds no request uses get an
    // empty Target, which means their replies may change no control.
    switch (k) {
    case kind::Temperature:
        return {ui->CH1};
    case kind::ModuleTemperature:
        return {ui->NtcTemp};
    case kind::K:
        return {ui->Array_Rp};
    case kind::B:
        return {ui->Array_Bx};
    case kind::Resistance:
        return {ui->resistance};
    case kind::StationAddress:
        return {ui->fhGPRSaddr};
    case kind::Id:
        return {ui->random_ID};
    case kind::Offset:
        return {ui->just1};
    case kind::SensorType:
        return {nullptr, ui->Array_type_CH1};
    case kind::Enable:
        return {nullptr, ui->CH_EN};
    case kind::BaudRate:
        return {nullptr, ui->bt};
    case kind::StopBits:
        return {nullptr, ui->usart_stop};
    case kind::Parity:
        return {nullptr, ui->usart_PS};
    case kind::DigitalInputs:
        return {nullptr, nullptr, true};
    default:
        return {};
    }
}

// What the box must show for a one-register reply of this kind (bytes 3 and 4, high first).
QString expectedText(int k, std::uint8_t high, std::uint8_t low)
{
    // The bytes form a 16-bit number that is then read as two's complement: FF 9C is 65436, above
    // 32767, so the signed value is 65436 - 65536 = -100.
    const int value = high * 256 + low;
    const int signedValue = value > 32767 ? value - 65536 : value;
    switch (k) {
    case kind::Temperature:
    case kind::ModuleTemperature: {
        // The fault value has to be caught before formatting, or -2048 would be expected as
        // "-204.8".
        if (signedValue == reg::kTemperatureFault)
            return QStringLiteral("错误");
        // The sign is written separately because dividing drops it for small values: -5 gives
        // whole 0 and tenth 5, shown as "-0.5". A zero tenth is left out, so 250 gives "25".
        const int whole = std::abs(signedValue) / 10;
        const int tenth = std::abs(signedValue) % 10;
        QString text = (signedValue < 0 ? QStringLiteral("-") : QString()) + QString::number(whole);
        if (tenth != 0)
            text += u'.' + QString::number(tenth);
        return text;
    }
    // Signed like a temperature but not scaled: FF 9C is expected as "-100". The kinds under
    // default are unsigned, so there the same bytes give "65436".
    case kind::Offset:
        return QString::number(signedValue);
    default:
        return QString::number(value);
    }
}

// The list position a reply must select, or -1 for none (the list keeps what it shows).
int expectedPosition(int k, std::uint8_t low)
{
    // Only the low byte counts here. A sensor code is searched for, since codes are not positions:
    // 0x10 is at position 2, and 0x1E at position 11, after 0x23.
    switch (k) {
    case kind::SensorType:
        for (std::size_t i = 0; i < reg::kSensorTypes.size(); ++i)
            if (reg::kSensorTypes[i].code == low)
                return static_cast<int>(i);
        return -1;
    case kind::Enable:
        return low < 2 ? low : -1;
    case kind::BaudRate:
        // Codes 0 to 11 have a place in the list, and 12 and above select nothing. Codes 0 and 1,
        // whose rate is 0, still select their own entries.
        if (low >= reg::kModuleBaudRates.size())
            return -1;
        // The PC side cannot use 43000: the list shows 9600 instead.
        return low == reg::kModuleBaud43000Code ? reg::kModuleBaud9600Code : low;
    case kind::StopBits:
    case kind::Parity:
        return low < 3 ? low : -1;
    default:
        return -1;
    }
}

void checkUnchangedExcept(const State &before, const State &after, const Target &target)
{
    // An empty Target exempts nothing, because no collected control equals nullptr. That is how
    // runOne demands that a rejected or exception reply leaves every box, list and lamp alone.
    const Harness &h = *harness;
    for (std::size_t i = 0; i < h.boxes.size(); ++i)
        if (h.boxes[i] != target.box)
            CHECK(after.texts[i] == before.texts[i]);
    for (std::size_t i = 0; i < h.lists.size(); ++i)
        if (h.lists[i] != target.list) {
            CHECK(after.positions[i] == before.positions[i]);
            CHECK(after.listTexts[i] == before.listTexts[i]);
        }
    if (!target.lamps)
        CHECK(after.fills == before.fills);
    CHECK(after.enabled == before.enabled);
}

// The monitor's last lines are the reply in hex and, for an exception, the line naming it.
void checkLogged(const QByteArray &reply, bool exception)
{
    // Read from the end backwards: an empty block after the last line break, the exception line if
    // there is one, the hex line, and the heading that ends in the receive mark.
    QTextDocument *doc = harness->ui->txtMonitor->document();
    QTextBlock block = doc->lastBlock();
    CHECK(block.text().isEmpty());
    block = block.previous();
    if (exception) {
        // An exception reply carries the request's function code with the top bit set, so 0x83
        // must be logged as "03". Byte 2 holds the exception code.
        const QString function =
            QString::asprintf("%02X", static_cast<std::uint8_t>(reply.at(1)) & 0x7F);
        const QString head = QStringLiteral("异常应答: 功能码 ") + function +
                             QStringLiteral(", 异常码 ") + upperHex(reply.mid(2, 1)) +
                             QStringLiteral(" (");
        const QString text = block.text();
        CHECK(text.startsWith(head));
        // The meaning in brackets, then what it means for this request where the module says
        // more (the reset's refusal after power-up).
        const qsizetype close = text.indexOf(u')', head.size());
        CHECK(close > 0);
        CHECK(close == text.size() - 1 || text.mid(close + 1).startsWith(QStringLiteral(": ")));
        block = block.previous();
    }
    CHECK(block.text() == upperHex(reply));
    block = block.previous();
    CHECK(block.isValid() && block.text().endsWith(QStringLiteral("接收: ")));
}

void runOne(int k, const QByteArray &reply)
{
    // The order matters: snapshot and counters first, then the kind, which picks the decoder, then
    // the reply. The second snapshot follows at once with no event loop between, so the pipeline
    // must finish its work inside handleReply.
    Harness &h = *harness;
    Pipeline *pipeline = h.window->pipeline();
    const State before = h.state();
    h.documentChanges = 0;
    h.messages->clear();

    pipeline->setCmdType(k);
    pipeline->handleReply(reply);

    const State after = h.state();
    const bool valid = crcRight(reply);
    // An exception is exactly five bytes: address, function with the top bit set, code and two CRC
    // bytes. A valid reply of another length with that bit set is judged by its kind like an
    // ordinary one.
    const bool exception =
        valid && reply.size() == 5 && (static_cast<std::uint8_t>(reply.at(1)) & 0x80);
    const Target target = exception ? Target{} : targetOf(k, h.ui);

    // The monitor stays bounded, however many replies came before.
    CHECK(h.window->monitor().lineCount() <= h.window->monitor().maxLines());

    // A reply with a wrong CRC must leave no trace: no monitor text, no message and no changed
    // control.
    if (!valid) {
        CHECK(h.documentChanges == 0);
        CHECK(h.messages->messages().isEmpty());
        checkUnchangedExcept(before, after, Target{});
        return;
    }
    CHECK(h.documentChanges > 0);
    checkLogged(reply, exception);
    checkUnchangedExcept(before, after, target);

    // Bytes 3 and 4 exist only from five bytes on. A shorter valid reply is still logged, but its
    // target must keep what it showed.
    const bool hasValue = reply.size() >= 5;
    const auto high = hasValue ? static_cast<std::uint8_t>(reply.at(3)) : std::uint8_t{0};
    const auto low = hasValue ? static_cast<std::uint8_t>(reply.at(4)) : std::uint8_t{0};

    if (target.box) {
        const std::size_t i = indexOf(h.boxes, target.box);
        CHECK(after.texts[i] == (hasValue ? expectedText(k, high, low) : before.texts[i]));
    }
    if (target.list) {
        const std::size_t i = indexOf(h.lists, target.list);
        const int position = hasValue ? expectedPosition(k, low) : -1;
        if (position < 0) {
            CHECK(after.positions[i] == before.positions[i]);
            CHECK(after.listTexts[i] == before.listTexts[i]);
        } else {
            CHECK(after.positions[i] == position);
            // Checked before the text is compared, since itemText returns an empty string for a
            // position outside the list.
            CHECK(position < target.list->count());
            CHECK(after.listTexts[i] == target.list->itemText(position));
        }
        if (target.list == h.ui->bt)
            CHECK(after.positions[i] != reg::kModuleBaud43000Code);
    }
    if (target.lamps) {
        for (std::size_t i = 0; i < h.lamps.size(); ++i) {
            if (!hasValue) {
                CHECK(after.fills[i] == before.fills[i]);
                continue;
            }
            // The lamp's number is the last digit of its object name, and lamp 1 is bit 0. With
            // low = 0x05, a lamp ending in 3 tests bit 2 and must be red, while one ending in 2
            // tests bit 1 and must be black.
            const int input = h.lamps[i]->objectName().back().digitValue() - 1;
            const bool set = (low >> input) & 1;
            CHECK(after.fills[i] == (set ? QColor(0xFF, 0, 0) : QColor(0, 0, 0)));
        }
    }

    // Bytes 4 and 5 are the value in the echo of a single-register write, and A5 5A is
    // reg::kResetKey with its high byte first, as in 01 06 01 09 A5 5A plus CRC. Only this reply
    // may raise a message, and exactly one.
    const bool resetEcho = !exception && k == kind::CommReset && reply.size() >= 6 &&
                           static_cast<std::uint8_t>(reply.at(4)) == 0xA5 &&
                           static_cast<std::uint8_t>(reply.at(5)) == 0x5A;
    if (resetEcho) {
        CHECK(h.messages->messages().size() == 1);
        CHECK(h.messages->texts().constFirst().startsWith(QStringLiteral("复位成功")));
    } else {
        CHECK(h.messages->messages().isEmpty());
    }
}

} // namespace

// Font look-ups keep what fontconfig allocates for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer finds this function and the next by name, hence the C linkage. Each line names
    // a library whose leaks are ignored.
    return "leak:libfontconfig\nleak:libQt6Gui\n";
}
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Must be set before QApplication is constructed, which chooses its platform then. A value
    // already in the environment wins, so a run can be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    harness = new Harness;
    // A settings store of our own, and no port of the machine.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(harness->settings.path()));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(harness->settings.path()));
    harness->app = new QApplication(*argc, *argv);
    QApplication::setApplicationName(QStringLiteral("tqm5516"));
    // No port of the machine: the window's port map reads this.
    openAppSettings()->setValue(QStringLiteral("Ports/SystemPorts"), false);

    harness->messages = new MessageRecorder;
    harness->window = new frmMain;
    harness->ui = harness->window->ui();
    Harness &h = *harness;
    for (QLineEdit *box : h.window->findChildren<QLineEdit *>())
        if (!qobject_cast<QComboBox *>(box->parentWidget())) // a list's own field is the list's
            h.boxes.push_back(box);
    for (QComboBox *list : h.window->findChildren<QComboBox *>())
        h.lists.push_back(list);
    for (Lamp *lamp : h.window->findChildren<Lamp *>())
        h.lamps.push_back(lamp);
    h.widgets = h.window->findChildren<QWidget *>();
    // targetOf names eight of the nine boxes and five of the ten lists; the others must hold still
    // for every reply. A control added to or removed from the window stops the run here, a
    // reminder to look at these tables again.
    CHECK(h.boxes.size() == 9 && h.lists.size() == 10 && h.lamps.size() == 4);
    QObject::connect(h.ui->txtMonitor->document(), &QTextDocument::contentsChange,
                     [](int, int, int) { ++harness->documentChanges; });
    h.initial = h.state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The mask gives 0 to 31 and the table has 19 entries, so 19 wraps to entry 0. The input 82 01
    // 03 02 00 FA picks entry 2, Temperature, gets its CRC appended, and must show 250 tenths as
    // "25".
    const int k = kKinds[(data[0] & 0x1F) % kKinds.size()];
    QByteArray reply(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] & 0x80) {
        const std::uint16_t crc = modbusCrc(reply, reply.size());
        reply.append(static_cast<char>(crc & 0xFF));
        reply.append(static_cast<char>(crc >> 8));
    }
    runOne(k, reply);
    // Without this a result could depend on the inputs that ran before, and a failing input might
    // not fail when run alone.
    harness->restore();
    // The monitor's scroll bar adjusts itself through queued calls; without an event loop
    // they would pile up.
    QCoreApplication::sendPostedEvents();
    return 0;
}
