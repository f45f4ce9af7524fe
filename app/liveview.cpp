/*
 * Shows the live readings of one station as a table, a trend plot and a status line, and hands
 * them on to a log file and an MQTT publisher. The poller drives it: start() clears the last run
 * and starts polling, setupRead fills in types and enables, and each cycleDone updates table,
 * statistics, plot data and log, is published, and asks for the digital inputs. Line traffic goes
 * through a scheduler that is passed in and may have other senders. The plot data outlives a run
 * and is cleared when another station is started, while the statistics begin anew with each run.
 */
#include "app/liveview.h"

#include "app/messagebox.h"
#include "app/mqttdialog.h"
#include "app/trendplot.h"
#include "app/winplace.h"
#include "device/channelconfig.h"
#include "device/moduleparams.h"
#include "device/record.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "session/blockread.h"
#include "ui_liveview.h"
#include <QCoreApplication>

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace
{

// The order has to match the heading labels in setUpTable(). Columns comes last, so its value is
// the number of columns.
enum Column { Type, Enable, Temperature, Resistance, Min, Max, Mean, LastTime, State, Columns };

// Below a second one decimal is shown, so 500 gives "0.5 s" and 2000 gives "2 s".
QString periodText(int ms)
{
    return ms < 1000 ? QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1)
                     : QStringLiteral("%1 s").arg(ms / 1000);
}

// Type and enable as the form's lists decode them: the code is the low byte.
QString sensorName(std::uint16_t raw)
{
    // A code without a name is shown as its number, taken from the low byte alone: 0x0123 appears
    // as 35.
    return device::sensorTypeName(raw).value_or(
        QCoreApplication::translate("LiveView", "代码 %1").arg(raw & 0xFF));
}

QString enableText(std::uint16_t raw)
{
    return device::enableName(raw).value_or(
        QCoreApplication::translate("LiveView", "代码 %1").arg(raw & 0xFF));
}

const QColor kGreyText(0x90, 0x90, 0x90);
const QColor kGreyBack(0xEE, 0xEE, 0xEE);
const QColor kFault(0xB0, 0x00, 0x00);
const QColor kFine(0x00, 0x70, 0x00);

} // namespace

// The poller and the publisher are initialised from m_clock, so it has to be declared before them
// in the class: members are built in declaration order, not in the order of this list. An empty
// clock means the system time, and an empty portOpen makes start() skip its check of the port.
LiveView::LiveView(modbus::LineScheduler *scheduler, std::function<bool()> portOpen, Clock clock,
                   QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::LiveView>()), m_scheduler(scheduler),
      m_portOpen(std::move(portOpen)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_poller(scheduler, m_clock), m_mqtt(m_clock)
{
    m_ui->setupUi(this);
    // Each entry carries its milliseconds as item data, which period() reads back, so the visible
    // text can be translated or reworded freely.
    for (int ms : kPeriodsMs)
        m_ui->periodList->addItem(periodText(ms), ms);
    m_ui->periodList->setCurrentIndex(1); // 1 s
    setUpTable();

    auto *plotLayout = new QVBoxLayout(m_ui->plotArea);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    m_plot = new live::TrendPlot(&m_store, m_clock, m_ui->plotArea);
    plotLayout->addWidget(m_plot);

    // Cycles that come together are drawn once.
    m_plotRefresh.setSingleShot(true);
    // A zero interval fires when control is back in the event loop, so several starts within one
    // pass end in a single redraw.
    m_plotRefresh.setInterval(0);
    connect(&m_plotRefresh, &QTimer::timeout, m_plot, &live::TrendPlot::refresh);

    connectControls();
    updateControls();
    fitOnScreenWhenShown(this);
}

LiveView::~LiveView()
{
    // The callback of a waiting inputs read captures this view, so the read is cancelled before
    // the view goes. The scheduler therefore has to outlive the view.
    if (m_inputsId)
        m_scheduler->cancel(m_inputsId);
}

void LiveView::setUpTable()
{
    QTableWidget *table = m_ui->channelTable;
    table->setColumnCount(Columns);
    table->setRowCount(reg::kChannelCount);
    table->setHorizontalHeaderLabels({QCoreApplication::translate("LiveView", "类型"),
                                      QCoreApplication::translate("LiveView", "启用"),
                                      QCoreApplication::translate("LiveView", "温度 (℃)"),
                                      QCoreApplication::translate("LiveView", "电阻值"),
                                      QCoreApplication::translate("LiveView", "最小"),
                                      QCoreApplication::translate("LiveView", "最大"),
                                      QCoreApplication::translate("LiveView", "平均"),
                                      QCoreApplication::translate("LiveView", "最后时间"),
                                      QCoreApplication::translate("LiveView", "状态")});
    QStringList rows;
    for (int ch = 1; ch <= reg::kChannelCount; ++ch)
        rows << QStringLiteral("CH%1").arg(ch);
    table->setVerticalHeaderLabels(rows);
    // Every cell gets its item here, and the other methods rely on that: they use item(row,
    // column) without testing for null.
    for (int row = 0; row < reg::kChannelCount; ++row)
        for (int column = 0; column < Columns; ++column) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, column, item);
        }
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    // Equal columns, but none narrower than its heading: with the resistances shown a small
    // screen's table scrolls rather than cut "Temperature (°C)".
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    int widest = 0;
    for (int column = 0; column < Columns; ++column)
        widest = std::max(widest, header->fontMetrics().horizontalAdvance(
                                      table->horizontalHeaderItem(column)->text()));
    // With a widest heading of 90 px and a margin of 4, no column gets narrower than 100 px.
    header->setMinimumSectionSize(widest + 2 * margin + 2);
    // Rows as high as their text needs: on a small screen the eight channels and the plot
    // share the height.
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The column starts hidden, and the check box only shows or hides it; whether resistances are
    // read is handed to the poller in start().
    table->setColumnHidden(Resistance, true);
    // The heading and both borders come on top of the rows. With 26 px for them and rows of 20 px,
    // eight channels give a maximum of 186 px and four a minimum of 106 px.
    const int frame = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    int height = frame;
    for (int row = 0; row < reg::kChannelCount; ++row)
        height += table->rowHeight(row);
    // Whole when there is room; on a smaller screen it scrolls, keeping four channels in view.
    table->setMaximumHeight(height);
    table->setMinimumHeight(frame + 4 * table->rowHeight(0));
}

void LiveView::connectControls()
{
    connect(m_ui->startButton, &QPushButton::clicked, this, &LiveView::start);
    connect(m_ui->stopButton, &QPushButton::clicked, this, &LiveView::stop);
    connect(m_ui->logButton, &QPushButton::clicked, this, &LiveView::logClicked);
    connect(m_ui->publishButton, &QPushButton::clicked, this, &LiveView::publishClicked);
    // Slots run in the order they were connected: a cycle is published first, then shown and
    // logged by showCycle(), and then readInputs() asks for the inputs. An error box raised for
    // the log thus comes after the cycle has been handed to the publisher.
    connect(&m_poller, &live::LivePoller::cycleDone, this,
            [this](const live::Cycle &cycle) { m_mqtt.publish(m_poller.station(), cycle); });
    connect(&m_mqtt, &MqttPublishing::statusChanged, this, [this] {
        updateControls();
        updateStatus();
    });
    // A new period takes effect during a run as well. The note and the count of fitting cycles
    // belong to the old period and are dropped.
    connect(m_ui->periodList, &QComboBox::currentIndexChanged, this, [this] {
        m_poller.setPeriod(period());
        m_fittingCycles = 0;
        m_ui->periodNote->hide();
        updateStatus();
    });
    connect(m_ui->resistanceBox, &QCheckBox::toggled, this,
            [this](bool on) { m_ui->channelTable->setColumnHidden(Resistance, !on); });
    connect(&m_poller, &live::LivePoller::setupRead, this, &LiveView::applySetup);
    connect(&m_poller, &live::LivePoller::cycleDone, this, &LiveView::showCycle);
    connect(&m_poller, &live::LivePoller::cycleDone, this, &LiveView::readInputs);
    connect(&m_poller, &live::LivePoller::overrun, this, &LiveView::showOverrun);
    connect(&m_poller, &live::LivePoller::noReply, this, &LiveView::showNoReply);
    connect(&m_poller, &live::LivePoller::lineLost, this, &LiveView::lineLost);
    connect(m_scheduler, &modbus::LineScheduler::reconnecting, this, &LiveView::updateStatus);
    connect(m_scheduler, &modbus::LineScheduler::restored, this, &LiveView::updateStatus);
    connect(m_scheduler, &modbus::LineScheduler::fellBackToSingleReads, this,
            [this] { updateStatus(); });
    connect(m_scheduler, &modbus::LineScheduler::statsChanged, this, [this] { updateStatus(); });
}

std::chrono::milliseconds LiveView::period() const
{
    return std::chrono::milliseconds(m_ui->periodList->currentData().toInt());
}

// Ignored during a run, so that the box keeps naming the station being polled.
void LiveView::setStation(int station)
{
    if (!polling())
        m_ui->stationBox->setValue(station);
}

void LiveView::start()
{
    if (polling())
        return;
    if (m_portOpen && !m_portOpen()) {
        m_lineNote = QCoreApplication::translate("LiveView", "串口未打开");
        updateStatus();
        showMessage(this, QCoreApplication::translate("LiveView", "串口未打开!"));
        return;
    }
    const int station = m_ui->stationBox->value();
    // One plot, one station: another's values would be drawn into the same lines.
    if (!m_store.isEmpty() && m_plotStation != station) {
        // Declining returns before anything has been changed, so the old plot and table stay as
        // they were.
        if (!askQuestion(
                this, QCoreApplication::translate(
                          "LiveView", "曲线图中是站 %1 的数值。监测站 %2 会清空曲线图，是否继续？")
                          .arg(m_plotStation.value_or(0))
                          .arg(station)))
            return;
        m_store.clear();
        m_plot->clearMarks();
    } else if (!m_store.isEmpty()) {
        // The same station continues in the same plot, with a mark at the time where the new run
        // begins.
        m_plot->markRunStart(m_clock().toMSecsSinceEpoch());
    }
    m_plotStation = station;
    m_plot->setStation(station);
    m_lineNote.clear();
    // Minimum, maximum and mean cover one run only, even where the plot spans several.
    m_stats = {};
    m_disabled = {};
    m_cycles = 0;
    m_fittingCycles = 0;
    m_noReplyNote = false;
    m_ui->periodNote->hide();
    for (int row = 0; row < reg::kChannelCount; ++row)
        for (int column = 0; column < Columns; ++column) {
            QTableWidgetItem *item = m_ui->channelTable->item(row, column);
            // Texts of the last run would otherwise pass for new readings until the first cycle
            // arrives. Empty data for a colour role brings back the table's default colour.
            item->setText({});
            item->setData(Qt::ForegroundRole, {});
            item->setData(Qt::BackgroundRole, {});
        }
    // Both are handed over before the poller starts, so they are in place for its first cycle.
    m_poller.setPeriod(period());
    m_poller.setResistances(m_ui->resistanceBox->isChecked());
    // The module on the line may have changed since it refused a block read: blocks are tried
    // again, by every sender.
    m_scheduler->clearSingleReads(static_cast<std::uint8_t>(station));
    m_poller.start(static_cast<std::uint8_t>(station));
    updateControls();
    updateStatus();
}

void LiveView::stop()
{
    if (!polling())
        return;
    m_poller.stop();
    // The break is added after polling has ended, so it follows the run's last values. The redraw
    // has to be asked for here, as no further cycle will do it.
    m_store.addBreak(m_clock().toMSecsSinceEpoch());
    m_plotRefresh.start();
    updateControls();
    updateStatus();
}

void LiveView::applySetup(const live::ChannelSetup &setup)
{
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        // A value that could not be read shows a dash, which keeps it apart from a code that was
        // read but has no name.
        setCell(ch, Type, setup.types[i] ? sensorName(*setup.types[i]) : QStringLiteral("—"));
        setCell(ch, Enable, setup.enables[i] ? enableText(*setup.enables[i]) : QStringLiteral("—"));
        // Only an enable that was read and decodes to position 0 counts as disabled. A channel
        // whose enable is unknown is treated like an enabled one and keeps its colours.
        m_disabled[i] = setup.enables[i] && device::enablePositionOf(*setup.enables[i]) == 0;
        for (int column = 0; column < Columns; ++column) {
            QTableWidgetItem *item = m_ui->channelTable->item(ch, column);
            if (m_disabled[i]) {
                item->setForeground(kGreyText);
                item->setBackground(kGreyBack);
            } else {
                // The colours are reset too, not only set, so a channel that was grey after an
                // earlier setup does not stay grey.
                item->setData(Qt::ForegroundRole, {});
                item->setData(Qt::BackgroundRole, {});
            }
        }
    }
}

void LiveView::setCell(int row, int column, const QString &text)
{
    QTableWidgetItem *item = m_ui->channelTable->item(row, column);
    if (item->text() != text)
        item->setText(text);
}

void LiveView::showCycle(const live::Cycle &cycle)
{
    ++m_cycles;
    // Channels without a temperature stay empty here instead of becoming 0, which would be a valid
    // reading.
    std::array<std::optional<float>, reg::kChannelCount> values;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        const live::ChannelReading &r = cycle.channels[i];
        Stats &s = m_stats[i];
        if (r.temperature) {
            const std::int16_t t = *r.temperature;
            // Temperatures come in tenths of a degree, so 253 is 25.3. The statistics keep the raw
            // tenths and are scaled when they are shown.
            values[i] = float(t) / 10.0f;
            // The first reading sets both limits whatever the cleared statistics hold. After 253
            // and 248 the minimum is 248 and the maximum 253; had the minimum begun at 0, it would
            // have stayed there.
            s.min = s.count == 0 ? t : std::min(s.min, t);
            s.max = s.count == 0 ? t : std::max(s.max, t);
            s.sum += t;
            ++s.count;
            // The time moves only with a temperature, so for a failing channel it tells how old
            // its last good value is.
            setCell(ch, LastTime, cycle.when.toString(QStringLiteral("HH:mm:ss")));
        }
        // Without a temperature an open sensor shows an error text, and other states leave the
        // cell blank and explain themselves in the state column.
        setCell(ch, Temperature,
                r.temperature ? live::temperatureText(*r.temperature)
                              : (r.state == live::ChannelState::Open
                                     ? QCoreApplication::translate("LiveView", "错误")
                                     : QString()));
        setCell(ch, Resistance, r.resistance ? QString::number(*r.resistance) : QString());
        // The statistics stay blank until the first reading and keep their last values while a
        // channel fails, which also avoids a division by zero.
        if (s.count > 0) {
            setCell(ch, Min, live::temperatureText(s.min));
            setCell(ch, Max, live::temperatureText(s.max));
            setCell(ch, Mean, QString::number(s.sum / s.count / 10.0, 'f', 1));
        }
        setCell(ch, State, live::stateText(r));
        // A disabled channel keeps the grey that applySetup() gave its row; the state colour would
        // overwrite it.
        if (!m_disabled[i])
            m_ui->channelTable->item(ch, State)->setForeground(
                r.state == live::ChannelState::Ok ? kFine : kFault);
    }
    m_store.add(cycle.when.toMSecsSinceEpoch(), values);
    if (!m_plotRefresh.isActive())
        m_plotRefresh.start();

    if (m_log.isOpen()) {
        QString error;
        if (!m_log.append(cycle, &error)) {
            // Buttons and status line are brought up to date before the box appears, so the window
            // behind it shows the log's present state. The status is then done, hence the early
            // return.
            updateControls();
            updateStatus();
            showMessage(this, error, QMessageBox::Warning);
            return;
        }
    }
    updateStatus();
}

void LiveView::showNoReply(std::uint8_t station)
{
    m_fittingCycles = 0;
    // One label serves both this note and the one about a short period. The flag records which of
    // them is showing, so that showOverrun() can remove this one at the first answer.
    m_noReplyNote = true;
    m_ui->periodNote->setText(QCoreApplication::translate("LiveView", "站 %1 无应答").arg(station));
    m_ui->periodNote->show();
}

// Called for reads that fit the period as well, with tooShort false; those are what clear the
// notes again.
void LiveView::showOverrun(bool tooShort, std::chrono::milliseconds took)
{
    // The station answers again: its silence is over, whatever the period.
    if (std::exchange(m_noReplyNote, false) && !tooShort)
        m_ui->periodNote->hide();
    if (tooShort) {
        // The count restarts, so only fitting reads in a row can remove the note.
        m_fittingCycles = 0;
        m_ui->periodNote->setText(
            QCoreApplication::translate(
                "LiveView",
                "周期 %1 对这条线路太短：一次读取用了 %2 ms，下一次在上一次结束后立即开始。")
                .arg(periodText(int(period().count())))
                .arg(took.count()));
        m_ui->periodNote->show();
    } else if (++m_fittingCycles >= 5) {
        // The note goes after five fitting reads in a row: one that is too short followed by five
        // that fit hides it on the fifth. A period at the line's limit would otherwise make it
        // blink.
        m_ui->periodNote->hide();
    }
}

void LiveView::lineLost()
{
    // The main window has told the user; this window only shows the state.
    m_store.addBreak(m_clock().toMSecsSinceEpoch());
    m_plotRefresh.start();
    m_log.close();
    // updateStatus() shows this text in place of the plain stopped text once polling is over, and
    // it stays until the next start() clears it.
    m_lineNote = QCoreApplication::translate("LiveView", "串口已断开，监测和记录已停止");
    updateControls();
    updateStatus();
}

void LiveView::logClicked()
{
    if (m_log.isOpen()) {
        stopLog();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, QCoreApplication::translate("LiveView", "记录到文件"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
            QStringLiteral("/tqm5516-%1.csv")
                .arg(m_clock().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        QCoreApplication::translate("LiveView", "CSV 文件 (*.csv)"), nullptr,
        // An existing log is appended to, never replaced: there is nothing to confirm.
        QFileDialog::DontConfirmOverwrite);
    // The path is empty when the user cancels the dialog, and nothing changes then.
    if (!path.isEmpty())
        startLog(path);
}

bool LiveView::startLog(const QString &path)
{
    QString error;
    // The check box decides the log's columns at this moment, which is why updateControls() locks
    // it while the log is open.
    const bool ok = m_log.open(path, m_ui->resistanceBox->isChecked(), &error);
    updateControls();
    updateStatus();
    // The controls are already up to date when the box opens, so a failed start leaves the button
    // offering to log again.
    if (!ok)
        showMessage(this, error, QMessageBox::Warning);
    return ok;
}

void LiveView::stopLog()
{
    m_log.close();
    updateControls();
    updateStatus();
}

// Texts and enabled states are worked out anew from the poller, the log and the publisher, so a
// caller need not say what changed. It has to be called after the change, not before.
void LiveView::updateControls()
{
    const bool running = polling();
    m_ui->startButton->setEnabled(!running);
    m_ui->stopButton->setEnabled(running);
    m_ui->stationBox->setEnabled(!running);
    // The log's columns are fixed when it starts.
    m_ui->resistanceBox->setEnabled(!running && !m_log.isOpen());
    m_ui->logButton->setText(m_log.isOpen()
                                 ? QCoreApplication::translate("LiveView", "停止记录")
                                 : QCoreApplication::translate("LiveView", "记录到文件…"));
    m_ui->publishButton->setText(m_mqtt.active()
                                     ? QCoreApplication::translate("LiveView", "停止发布")
                                     : QCoreApplication::translate("LiveView", "发布到 MQTT…"));
}

void LiveView::updateStatus()
{
    // The parts are independent and joined in a fixed order; the first is always present, and the
    // others appear only while they apply.
    QStringList parts;
    if (polling())
        parts << QCoreApplication::translate("LiveView", "监测中：站 %1，周期 %2，第 %3 次")
                     .arg(m_poller.station())
                     .arg(periodText(int(period().count())))
                     .arg(m_cycles);
    else
        parts << (m_lineNote.isEmpty() ? QCoreApplication::translate("LiveView", "已停止")
                                       : m_lineNote);
    if (polling() && m_scheduler->comm()->Reconnecting())
        parts << QCoreApplication::translate("LiveView", "正在重新连接");
    if (polling() && m_scheduler->singleReads(m_poller.station()))
        parts << QCoreApplication::translate("LiveView", "模块不支持块读取，逐个读取");
    // A babbling line says so here, in the one count the line keeps.
    if (const std::int64_t dropped = m_scheduler->stats().droppedBytes; dropped > 0)
        parts << modbus::droppedBytesText(dropped);
    // translate() puts the row count in place of %n and picks the plural form by it, while the
    // path is filled in afterwards through arg().
    if (m_log.isOpen())
        parts << QCoreApplication::translate("LiveView", "记录到 %1（%n 行）", nullptr,
                                             int(m_log.rows()))
                     .arg(m_log.path());
    if (!m_mqtt.statusText().isEmpty())
        parts << m_mqtt.statusText();
    const QString text = parts.join(QCoreApplication::translate("LiveView", "；"));
    if (m_ui->statusLine->text() != text)
        m_ui->statusLine->setText(text);
}

void LiveView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event comes for minimising too, which is left out. On the way back the plot is redrawn
    // with whatever was stored in the meantime.
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        m_plot->refresh();
}

void LiveView::publishClicked()
{
    // Publishing is separate from polling: stop() and lineLost() leave it on, so it can carry on
    // with the next run. In this window it is ended here or by closing.
    if (m_mqtt.active()) {
        m_mqtt.stop();
        return;
    }
    MqttDialog dialog(this);
    // Both tests are needed: the broker is optional and is dereferenced below.
    if (dialog.exec() != QDialog::Accepted || !dialog.broker())
        return;
    QString error;
    // Only a failure is reported here; changes of state reach the buttons and the status line
    // through statusChanged.
    if (!m_mqtt.start(*dialog.broker(), &error))
        showMessage(this, error, QMessageBox::Warning);
}

void LiveView::closeEvent(QCloseEvent *event)
{
    // Polling ends before the log and the publisher do, so no new cycle is started for outputs
    // that are already closed. Each of these calls may come when its part is not running.
    stop();
    stopLog();
    m_mqtt.stop();
    QWidget::closeEvent(event);
}

void LiveView::readInputs()
{
    // A set id means that the last read is still waiting. On a slow line this cycle's read is then
    // skipped, so reads of the inputs never pile up in the queue.
    if (m_inputsId || !m_poller.running())
        return;
    modbus::Transaction t;
    t.request = device::readRequest(m_poller.station(), reg::kDigitalInputs, 1);
    t.expectedReplyLength = device::readReplyLength(1);
    t.sender = modbus::Sender::Live;
    t.done = [this](const modbus::Result &result) {
        // The id is released first, whatever the result, or no later cycle could ask again. This
        // relies on the callback running after submit() has returned, as the id is stored only
        // then.
        m_inputsId = 0;
        // It stays empty when the read fails or the reply cannot be decoded. The line is rewritten
        // even so, and old states do not remain on screen as if they were current.
        std::optional<std::array<bool, 4>> inputs;
        if (result.ok())
            if (const auto values = device::readValues(result.reply, 1))
                inputs = device::inputStatesOf(values->front());
        m_ui->inputsLine->setText(QCoreApplication::translate("LiveView", "数字输入：%1")
                                      .arg(device::inputsText(inputs)));
    };
    m_inputsId = m_scheduler->submit(std::move(t));
}
