/*
 * Gives a module its station address and, where ticked, new line settings by running a
 * device::AssignSession and showing its progress. The form is turned into a target, the session is
 * started with it, and reported steps become table rows until finished() shows the result. The
 * session reaches the port through PanelLine, which passes reopening and searching on to the main
 * window. Which controls are enabled follows from the session, the kind of port and the check
 * boxes, so updateControls() has to run after a change in these.
 */
#include "app/newmodule.h"

#include "app/newmodulehost.h"
#include "app/winplace.h"
#include "detect/cautocomm.h"
#include "detect/probeanswer.h"
#include "device/registers.h"
#include "serial/ccomm.h"
#include "ui_newmodule.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidgetItem>

// The main window's port as addressing sees it: its panel's settings, reopened through the
// panel, and the main window's own port-and-rate search.
class NewModule::PanelLine : public device::AssignLine
{
public:
    explicit PanelLine(NewModuleHost &host) : m_host(host) {}
    ~PanelLine() override { cancelSearch(); }

    device::SerialSettings settings() const override { return m_host.panelSettings(); }
    bool networkLine() const override { return m_host.finderComm()->NetworkPort(); }
    bool reopen(const device::SerialSettings &settings, QString *error) override
    {
        return m_host.reopenPort(settings, error);
    }
    void search(std::function<void(std::optional<device::SerialSettings>)> done) override
    {
        // m_found collects the answer while the detector runs, and the AllOK handler passes it on
        // through m_done. When no detector is to be had, the caller is told nullopt at once.
        m_found.reset();
        m_done = std::move(done);
        m_detector = m_host.startPortSearch();
        if (!m_detector) {
            // Moved out and cleared before the call, so that a callback starting another search
            // does not get its new m_done wiped.
            auto failed = std::move(m_done);
            m_done = nullptr;
            failed(std::nullopt);
            return;
        }
        const QByteArray probe = detect::portProbe();
        QObject::connect(
            m_detector, &cAutoComm::RecvData, m_detector, [this, probe](const QByteArray &bytes) {
                // Several modules answering are the look's to tell.
                if (detect::somebodyAnswers(detect::probeAnswer(probe, bytes)))
                    m_found = std::make_pair(m_detector->ComPort(), m_detector->Baudrate());
            });
        QObject::connect(m_detector, &cAutoComm::AllOK, m_detector, [this] {
            m_detector = nullptr;
            auto done = std::move(m_done);
            m_done = nullptr;
            if (!done)
                return;
            std::optional<device::SerialSettings> at;
            if (m_found) {
                // The search asks at 8N1 on the port it found.
                m_host.takePort(m_found->first, m_found->second);
                // These are rate, parity and stop bits without a port number, so takePort() has to
                // select the port before the reopening. A port that cannot be reopened is reported
                // like one not found.
                const device::SerialSettings found{m_found->second, 0, 1};
                if (m_host.reopenPort(found, nullptr))
                    at = found;
            }
            done(at);
        });
    }
    void cancelSearch() override
    {
        // Cleared first: should stopping bring AllOK, its handler finds no callback and returns
        // before it touches the panel.
        m_done = nullptr;
        if (m_detector)
            m_detector->StopAutoDetect();
    }

private:
    NewModuleHost &m_host;
    QPointer<cAutoComm> m_detector;
    std::optional<std::pair<int, int>> m_found;
    std::function<void(std::optional<device::SerialSettings>)> m_done;
};

namespace
{

enum StepColumn { kStep, kOutcome };

} // namespace

NewModule::NewModule(NewModuleHost &host, QWidget *parent)
    : QDialog(parent), m_host(host), m_ui(std::make_unique<Ui::NewModule>()),
      m_line(std::make_unique<PanelLine>(host)),
      m_session(new device::AssignSession(host.finderLine(), m_line.get(), this))
{
    m_ui->setupUi(this);
    m_ui->spinStation->setRange(1, 247);
    // The rates the module can be given and still be reached: 43000 and the codes without a
    // rate are left out.
    for (std::size_t code = 0; code < reg::kModuleBaudRates.size(); ++code) {
        const auto c = static_cast<int>(code);
        // Station 1 is just a valid address here, so that the outcome depends on the rate code.
        if (device::checkTarget({1, c, {}, {}}, false) == device::TargetFault::None)
            m_ui->comboBaud->addItem(QString::number(reg::kModuleBaudRates[code]), c);
    }
    // Left-out codes can shift the rows against the codes, so the row is looked up by its data.
    m_ui->comboBaud->setCurrentIndex(m_ui->comboBaud->findData(reg::kModuleBaud9600Code));
    for (int code = 0; code < 3; ++code)
        m_ui->comboParity->addItem(QLatin1String(reg::kParityNames[code]), code);
    m_ui->comboStop->addItem(QStringLiteral("1"), 0);
    // target() takes the item's data, not its row: the second row gives code 2.
    m_ui->comboStop->addItem(QStringLiteral("2"), 2);
    m_ui->tableSteps->horizontalHeader()->setSectionResizeMode(kStep,
                                                               QHeaderView::ResizeToContents);
    m_ui->tableSteps->horizontalHeader()->setStretchLastSection(true);
    connectControls();
    updateControls();
    fitOnScreenWhenShown(this);
}

NewModule::~NewModule()
{
    // The session is a child object, deleted only after this class's own members; cancelling here
    // ends the run while the form and the line still exist.
    m_session->cancel();
}

void NewModule::connectControls()
{
    connect(m_ui->btnStart, &QPushButton::clicked, this, &NewModule::start);
    connect(m_ui->btnNext, &QPushButton::clicked, this, &NewModule::next);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &NewModule::cancel);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &NewModule::close);
    for (QCheckBox *box : {m_ui->chkBaud, m_ui->chkParity, m_ui->chkStop})
        connect(box, &QCheckBox::toggled, this, &NewModule::updateControls);
    connect(m_session, &device::AssignSession::stepDone, this, &NewModule::stepDone);
    connect(m_session, &device::AssignSession::finished, this, &NewModule::finished);
}

void NewModule::updateControls()
{
    const bool running = m_session->running();
    // A network serial server's serial side is its own: only the station is offered.
    const bool network = m_line->networkLine();
    m_ui->lblNetwork->setVisible(network);
    m_ui->spinStation->setEnabled(!running);
    // Unticking a box fires toggled and so calls this method again. That ends by itself, as a box
    // already clear sends no signal. With the boxes clear, target() leaves the line settings out.
    for (QCheckBox *box : {m_ui->chkBaud, m_ui->chkParity, m_ui->chkStop}) {
        box->setEnabled(!running && !network);
        if (network)
            box->setChecked(false);
    }
    m_ui->comboBaud->setEnabled(!running && !network && m_ui->chkBaud->isChecked());
    m_ui->comboParity->setEnabled(!running && !network && m_ui->chkParity->isChecked());
    m_ui->comboStop->setEnabled(!running && !network && m_ui->chkStop->isChecked());
    m_ui->btnStart->setEnabled(!running);
    m_ui->btnNext->setEnabled(!running && m_session->haveFoundSettings());
    m_ui->btnCancel->setEnabled(running);
}

device::AssignTarget NewModule::target() const
{
    device::AssignTarget target;
    target.station = m_ui->spinStation->value();
    if (m_ui->chkBaud->isChecked())
        target.baudCode = m_ui->comboBaud->currentData().toInt();
    if (m_ui->chkParity->isChecked())
        target.parityCode = m_ui->comboParity->currentData().toInt();
    if (m_ui->chkStop->isChecked())
        target.stopCode = m_ui->comboStop->currentData().toInt();
    return target;
}

void NewModule::start()
{
    if (m_session->running())
        return;
    m_ui->tableSteps->setRowCount(0);
    m_ui->lblResult->clear();
    // Set before the session starts, because stepDone() words the steps with it. The table and the
    // result are cleared earlier still, so that a step reported during the start is not lost.
    m_running = target();
    m_session->start(m_running);
    updateControls();
}

void NewModule::next()
{
    if (m_session->running())
        return;
    m_ui->tableSteps->setRowCount(0);
    m_ui->lblResult->clear();
    m_running = target();
    if (!m_session->startNext(m_running))
        return;
    updateControls();
}

void NewModule::cancel()
{
    m_session->cancel();
}

void NewModule::addStep(const QString &step, const QString &outcome, bool ok)
{
    const int row = m_ui->tableSteps->rowCount();
    m_ui->tableSteps->insertRow(row);
    m_ui->tableSteps->setItem(row, kStep, new QTableWidgetItem(step));
    auto *item = new QTableWidgetItem(outcome);
    if (!ok)
        item->setForeground(Qt::red);
    m_ui->tableSteps->setItem(row, kOutcome, item);
    m_ui->tableSteps->scrollToBottom();
}

void NewModule::stepDone(device::AssignStep step, const modbus::Result &result, bool ok)
{
    addStep(device::assignStepWords(step, m_running),
            device::assignStepOutcomeWords(step, result, ok), ok);
}

// A successful run for station 12 leaves 13 in the box; after 247, the highest the box takes, the
// number stays. A failed run keeps the address for another try.
void NewModule::finished(const device::AssignReport &report)
{
    m_ui->lblResult->setText(device::assignEndWords(report));
    QPalette palette = m_ui->lblResult->palette();
    // The colour is set for either outcome, since the label would otherwise keep the one from the
    // run before.
    palette.setColor(QPalette::WindowText, report.ok() ? QColor(0, 110, 0) : QColor(Qt::red));
    m_ui->lblResult->setPalette(palette);
    // The address moves on by one; the line settings stay for the next module.
    if (report.ok() && report.target.station < 247)
        m_ui->spinStation->setValue(report.target.station + 1);
    updateControls();
}

void NewModule::showEvent(QShowEvent *event)
{
    // The port may have changed between serial and network while the dialog was hidden, so its
    // kind is asked again.
    updateControls();
    QDialog::showEvent(event);
}

void NewModule::closeEvent(QCloseEvent *event)
{
    m_session->cancel();
    QDialog::closeEvent(event);
}

void NewModule::reject()
{
    // Escape comes in here, so the run is cancelled on this way out too.
    m_session->cancel();
    QDialog::reject();
}
