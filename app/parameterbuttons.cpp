/*
 * Ties the window's parameter buttons to the requests that device/ builds, and the replies back to
 * the same controls. A click turns the channel or the control's content at that moment into a
 * press and passes it to apply(), which sets the pipeline's command kind, marks the control as
 * waiting and sends. The reply arrives later in the decoder set for its kind, which fills the
 * control or, when the bytes give no value, leaves it as it is.
 */
#include "app/parameterbuttons.h"

#include "app/lamp.h"
#include "device/channel.h"
#include "device/channelconfig.h"
#include "device/moduleparams.h"
#include "device/registerio.h"
#include "device/registers.h"
#include "line/pipeline.h"
#include "ui_frmmain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace
{
// A space, not an empty text: the field looks blank while its read is pending, and stays so if no
// value comes.
const QString kReadingMark = QStringLiteral(" ");

// An empty optional means the reply gave no value; the box then keeps its text, which after a read
// click is the reading mark.
void showText(QLineEdit *box, const std::optional<QString> &text)
{
    if (text)
        box->setText(*text);
}

// A position the list lacks is no update: the list keeps what it shows.
void select(QComboBox *list, const std::optional<int> &position)
{
    // With five entries, positions 0 to 4 pass; -1 and 5 do not. Without the lower bound, -1 would
    // clear the selection.
    if (position && *position >= 0 && *position < list->count())
        list->setCurrentIndex(*position);
}
} // namespace

// Neither ui nor pipeline is owned, and the click handlers and decoders keep raw pointers, so both
// must stay alive while any of those can run. Some decoders also capture this object.
ParameterButtons::ParameterButtons(Ui::frmMain *ui, Pipeline *pipeline, StationByte stationByte,
                                   Messenger message, QObject *parent)
    : QObject(parent), m_ui(ui), m_pipeline(pipeline), m_stationByte(std::move(stationByte)),
      m_message(std::move(message))
{
    connectButtons();
    addDecoders();
}

int ParameterButtons::channel() const
{
    return m_ui->CHx->currentIndex();
}

// The order matters: the digital input decoder gives the colour at index i to the lamp at index i.
QList<Lamp *> ParameterButtons::lamps() const
{
    return {m_ui->IOIN1, m_ui->IOIN2, m_ui->IOIN3, m_ui->IOIN4};
}

// Carries out one press in a fixed order: kind, mark, refusal, station, send. An early return
// leaves the earlier steps done, so a refused press may already have changed the kind and blanked
// a field.
void ParameterButtons::apply(const device::Press &press, const std::function<void()> &mark)
{
    if (press.kind)
        m_pipeline->setCmdType(*press.kind);
    if (press.clear && mark)
        mark();
    if (!press.refusal.isEmpty()) {
        m_message({press.refusal});
        return;
    }
    // A press may be neither refused nor sendable; it then ends here, with its kind and mark
    // applied.
    if (!press.sends())
        return;
    // The station is asked for at the click, so the request carries the address in force now;
    // without one nothing is sent.
    const std::optional<QString> ss = m_stationByte();
    if (!ss)
        return;
    m_pipeline->SendHexCommand(press.request(*ss));
}

void ParameterButtons::connectButtons()
{
    Ui::frmMain *ui = m_ui;
    // These three build a mark for apply() to run: a captured control pointer and the way to clear
    // that control.
    const auto blank = [](QLineEdit *box) { return [box] { box->setText(kReadingMark); }; };
    const auto empty = [](QLineEdit *box) { return [box] { box->clear(); }; };
    const auto unselect = [](QComboBox *list) { return [list] { list->setCurrentIndex(-1); }; };
    // Passing this as the context object ends the connections when it is destroyed, so no handler
    // runs on a dead object.
    const auto onClick = [this](QPushButton *button, auto handler) {
        connect(button, &QPushButton::clicked, this, handler);
    };

    // Channel measurements and calibration.
    onClick(ui->Command8,
            [=, this] { apply(device::pressReadTemperature(channel()), blank(ui->CH1)); });
    onClick(ui->Command9, [=, this] { apply(device::pressReadK(channel()), blank(ui->Array_Rp)); });
    onClick(ui->B_read, [=, this] { apply(device::pressReadB(channel()), blank(ui->Array_Bx)); });
    onClick(ui->Command11,
            [=, this] { apply(device::pressReadResistance(channel()), blank(ui->resistance)); });
    onClick(ui->Command2,
            [=, this] { apply(device::pressReadOffset(channel()), blank(ui->just1)); });
    // Writes pass no mark: the field holds the value being sent and must stay as typed. The text
    // is read inside the handler, at the click, not when the connection is made.
    onClick(ui->Command10,
            [=, this] { apply(device::pressWriteK(channel(), ui->Array_Rp->text())); });
    onClick(ui->B_set, [=, this] { apply(device::pressWriteB(channel(), ui->Array_Bx->text())); });
    onClick(ui->Command3,
            [=, this] { apply(device::pressWriteOffset(channel(), ui->just1->text())); });
    onClick(ui->Command13, [=, this] { apply(device::pressWriteAllK(ui->Array_Rp->text())); });
    onClick(ui->Command14, [=, this] { apply(device::pressWriteAllB(ui->Array_Bx->text())); });

    // Channel configuration. Clearing the type list's selection empties its field as well.
    onClick(ui->Command27, [=, this] {
        apply(device::pressReadSensorType(channel()), [ui] {
            ui->Array_type_CH1->setCurrentIndex(-1);
            ui->Array_type_CH1->setEditText(QString());
        });
    });
    onClick(ui->Command15,
            [=, this] { apply(device::pressReadEnable(channel()), unselect(ui->CH_EN)); });
    onClick(ui->Command26, [=, this] {
        apply(device::pressWriteSensorType(channel(), ui->Array_type_CH1->currentIndex()));
    });
    onClick(ui->Command16,
            [=, this] { apply(device::pressWriteEnable(channel(), ui->CH_EN->currentIndex())); });
    onClick(ui->Command12, [=, this] {
        apply(device::pressWriteAllSensorType(ui->Array_type_CH1->currentIndex()));
    });
    onClick(ui->Command17,
            [=, this] { apply(device::pressWriteAllEnable(ui->CH_EN->currentIndex())); });

    // Module-wide settings and commands.
    onClick(ui->Command20,
            [=, this] { apply(device::pressReadStationAddress(), blank(ui->fhGPRSaddr)); });
    onClick(ui->Command7, [=, this] { apply(device::pressReadBaud(), unselect(ui->bt)); });
    onClick(ui->Command25,
            [=, this] { apply(device::pressReadModuleTemperature(), empty(ui->NtcTemp)); });
    onClick(ui->Command58, [=, this] { apply(device::pressReadId(), blank(ui->random_ID)); });
    onClick(ui->Command65,
            [=, this] { apply(device::pressReadStopBits(), unselect(ui->usart_stop)); });
    onClick(ui->Command57, [=, this] { apply(device::pressReadParity(), unselect(ui->usart_PS)); });
    onClick(ui->Command18, [=, this] {
        // Back to the palette's button colour, so that old input states do not pass for the new
        // reading.
        apply(device::pressReadDigitalInputs(), [this] {
            for (Lamp *lamp : lamps())
                lamp->setFillColor(lamp->palette().color(QPalette::Button));
        });
    });
    onClick(ui->Command6, [=, this] { apply(device::pressWriteBaud(ui->bt->currentIndex())); });
    onClick(ui->Command64,
            [=, this] { apply(device::pressWriteStopBits(ui->usart_stop->currentIndex())); });
    onClick(ui->Command60,
            [=, this] { apply(device::pressWriteParity(ui->usart_PS->currentIndex())); });
    onClick(ui->Command21,
            [=, this] { apply(device::pressWriteStationAddress(ui->fhGPRSaddr->text())); });
    onClick(ui->Command59, [=, this] { apply(device::pressRestart()); });
    onClick(ui->Command83, [=, this] { apply(device::pressCommReset()); });

    // The PC side cannot use 43000, so the module's baud list never keeps it: whether the user
    // picks it, the list is left on it, or a reply selects it.
    connect(ui->bt, &QComboBox::currentIndexChanged, this, [ui](int position) {
        // Setting another index fires this signal again; the chain ends as soon as the rule
        // returns the position it was given.
        const int allowed = device::applyBaud43000Rule(position);
        if (allowed != position)
            ui->bt->setCurrentIndex(allowed);
    });
}

// The value decoders turn raw reply bytes into an optional text or position and fill the control
// that the matching read button cleared.
void ParameterButtons::addDecoders()
{
    Ui::frmMain *ui = m_ui;
    Pipeline *p = m_pipeline;
    namespace kind = reg::kind;

    p->setDecoder(kind::Temperature,
                  [ui](const QByteArray &r) { showText(ui->CH1, device::temperatureText(r)); });
    p->setDecoder(kind::K,
                  [ui](const QByteArray &r) { showText(ui->Array_Rp, device::unsignedText(r)); });
    p->setDecoder(kind::B,
                  [ui](const QByteArray &r) { showText(ui->Array_Bx, device::unsignedText(r)); });
    p->setDecoder(kind::Offset,
                  [ui](const QByteArray &r) { showText(ui->just1, device::signedText(r)); });
    p->setDecoder(kind::Resistance,
                  [ui](const QByteArray &r) { showText(ui->resistance, device::unsignedText(r)); });

    p->setDecoder(kind::SensorType, [ui](const QByteArray &r) {
        select(ui->Array_type_CH1, device::sensorTypePosition(r));
    });
    p->setDecoder(kind::Enable,
                  [ui](const QByteArray &r) { select(ui->CH_EN, device::enablePosition(r)); });

    p->setDecoder(kind::StationAddress,
                  [ui](const QByteArray &r) { showText(ui->fhGPRSaddr, device::unsignedText(r)); });
    p->setDecoder(kind::BaudRate,
                  [ui](const QByteArray &r) { select(ui->bt, device::baudPosition(r)); });
    p->setDecoder(kind::ModuleTemperature,
                  [ui](const QByteArray &r) { showText(ui->NtcTemp, device::temperatureText(r)); });
    p->setDecoder(kind::Id,
                  [ui](const QByteArray &r) { showText(ui->random_ID, device::unsignedText(r)); });
    p->setDecoder(kind::StopBits, [ui](const QByteArray &r) {
        select(ui->usart_stop, device::stopBitsPosition(r));
    });
    p->setDecoder(kind::Parity,
                  [ui](const QByteArray &r) { select(ui->usart_PS, device::parityPosition(r)); });
    p->setDecoder(kind::DigitalInputs, [this](const QByteArray &r) {
        // The loop runs over the lamps, so the colours must hold an entry for every one of them.
        // Without colours the lamps keep their present fill.
        const auto colours = device::lampColours(r);
        if (!colours)
            return;
        const QList<Lamp *> all = lamps();
        for (int i = 0; i < all.size(); ++i) {
            const device::Rgb c = colours->at(static_cast<std::size_t>(i));
            all.at(i)->setFillColor(QColor(c.red, c.green, c.blue));
        }
    });
    p->setDecoder(kind::CommReset, [this](const QByteArray &r) {
        if (const std::optional<QString> text = device::resetMessage(r))
            m_message({*text});
    });
    p->setExceptionNote(kind::CommReset, [](std::uint8_t code) {
        return device::resetExceptionMeaning(code).value_or(QString());
    });
}
