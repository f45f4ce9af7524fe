#include "app/calibration.h"

#include "app/winplace.h"
#include "device/describe.h"
#include "device/registers.h"
#include "ui_calibration.h"

#include <QCloseEvent>

Calibration::Calibration(modbus::LineScheduler *scheduler, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Calibration>()),
      m_session(new device::CalibrationSession(scheduler, this))
{
    m_ui->setupUi(this);
    for (int ch = 1; ch <= reg::kChannelCount; ++ch)
        m_ui->comboChannel->addItem(QStringLiteral("CH%1").arg(ch));
    m_ui->spinStation->setRange(0, 255);
    m_ui->spinStation->setValue(1);
    m_ui->spinReads->setRange(1, device::kMaxReads);
    m_ui->spinReads->setValue(device::kDefaultReads);
    m_ui->spinReference->setRange(-300.0, 2000.0);
    m_ui->spinReference->setDecimals(2);
    m_ui->spinReference->setValue(25.0);
    m_ui->spinReference->setSuffix(QStringLiteral(" ℃"));
    connectControls();
    updateControls();
    fitOnScreenWhenShown(this);
}

Calibration::~Calibration()
{
    m_session->cancel();
}

void Calibration::setStation(int station)
{
    m_ui->spinStation->setValue(station);
}

void Calibration::setChannel(int channel)
{
    m_ui->comboChannel->setCurrentIndex(channel);
}

void Calibration::connectControls()
{
    connect(m_ui->btnMeasure, &QPushButton::clicked, this, &Calibration::measure);
    connect(m_ui->btnWrite, &QPushButton::clicked, this, &Calibration::write);
    connect(m_ui->btnRestore, &QPushButton::clicked, this, &Calibration::restore);
    connect(m_ui->btnCancel, &QPushButton::clicked, m_session, &device::CalibrationSession::cancel);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &Calibration::close);
    connect(m_session, &device::CalibrationSession::reading, this, &Calibration::reading);
    connect(m_session, &device::CalibrationSession::measured, this, &Calibration::measured);
    connect(m_session, &device::CalibrationSession::checked, this, &Calibration::checked);
    connect(m_session, &device::CalibrationSession::restored, this, &Calibration::restored);
    // Another channel or reference needs a new measure before anything is written.
    for (QObject *input :
         {static_cast<QObject *>(m_ui->comboChannel), static_cast<QObject *>(m_ui->spinReference),
          static_cast<QObject *>(m_ui->spinStation)}) {
        if (auto *combo = qobject_cast<QComboBox *>(input))
            connect(combo, &QComboBox::currentIndexChanged, this,
                    [this] { m_ui->btnWrite->setEnabled(false); });
        else if (auto *spin = qobject_cast<QDoubleSpinBox *>(input))
            connect(spin, &QDoubleSpinBox::valueChanged, this,
                    [this] { m_ui->btnWrite->setEnabled(false); });
        else if (auto *spin = qobject_cast<QSpinBox *>(input))
            connect(spin, &QSpinBox::valueChanged, this,
                    [this] { m_ui->btnWrite->setEnabled(false); });
    }
}

void Calibration::updateControls()
{
    const bool running = m_session->running();
    for (QWidget *w :
         {static_cast<QWidget *>(m_ui->spinStation), static_cast<QWidget *>(m_ui->comboChannel),
          static_cast<QWidget *>(m_ui->spinReference), static_cast<QWidget *>(m_ui->spinReads),
          static_cast<QWidget *>(m_ui->btnMeasure)})
        w->setEnabled(!running);
    const auto &last = m_session->lastMeasure();
    m_ui->btnWrite->setEnabled(!running && last && last->writable() && !m_afterPass);
    m_ui->btnRestore->setEnabled(!running && m_canRestore);
    m_ui->btnCancel->setEnabled(running);
}

void Calibration::tell(const QString &text, bool good)
{
    m_ui->lblResult->setText(text);
    QPalette palette = m_ui->lblResult->palette();
    palette.setColor(QPalette::WindowText, good ? QColor(0, 110, 0) : QColor(Qt::red));
    m_ui->lblResult->setPalette(palette);
}

void Calibration::measure()
{
    m_afterPass = false;
    m_canRestore = false;
    for (QLabel *label : {m_ui->lblMeanBefore, m_ui->lblSpreadBefore, m_ui->lblOffsetBefore,
                          m_ui->lblMeanAfter, m_ui->lblSpreadAfter, m_ui->lblOffsetAfter})
        label->setText(QStringLiteral("-"));
    m_ui->listReadings->clear();
    m_ui->lblResult->clear();
    m_session->measure(static_cast<std::uint8_t>(m_ui->spinStation->value()),
                       m_ui->comboChannel->currentIndex(), m_ui->spinReference->value(),
                       m_ui->spinReads->value());
    updateControls();
}

void Calibration::reading(int done, int total, double value)
{
    m_ui->progressBar->setRange(0, total);
    m_ui->progressBar->setValue(done);
    if (done > 0)
        m_ui->listReadings->addItem(QStringLiteral("%1%2  %3 ℃")
                                        .arg(m_afterPass ? tr("写入后 ") : QString())
                                        .arg(done)
                                        .arg(device::degreesText(value)));
    m_ui->listReadings->scrollToBottom();
}

void Calibration::measured(const device::CalibrationMeasure &m)
{
    if (!m.readings.values.empty()) {
        m_ui->lblMeanBefore->setText(device::degreesText(m.readings.mean) + QStringLiteral(" ℃"));
        m_ui->lblSpreadBefore->setText(device::degreesText(m.readings.spread) +
                                       QStringLiteral(" ℃"));
    }
    if (m.offsetBefore)
        m_ui->lblOffsetBefore->setText(QString::number(*m.offsetBefore));
    if (m.offsetAfter)
        m_ui->lblOffsetAfter->setText(QString::number(*m.offsetAfter));
    if (m.writable())
        tell(tr("新偏移 %1 (原 %2): 按写入把它写入模块")
                 .arg(*m.offsetAfter)
                 .arg(m.offsetBefore.value_or(0)),
             true);
    else
        tell(device::measureWords(m), false);
    updateControls();
}

void Calibration::write()
{
    if (!m_session->write())
        return;
    m_afterPass = true;
    m_ui->lblResult->clear();
    updateControls();
}

void Calibration::checked(const device::CalibrationCheck &c)
{
    if (!c.readings.values.empty()) {
        m_ui->lblMeanAfter->setText(device::degreesText(c.readings.mean) + QStringLiteral(" ℃"));
        m_ui->lblSpreadAfter->setText(device::degreesText(c.readings.spread) +
                                      QStringLiteral(" ℃"));
    }
    if (c.readBack)
        m_ui->lblOffsetAfter->setText(QString::number(*c.readBack));
    m_canRestore = c.written;
    tell(device::checkWords(c), c.verdict == device::CalibrationVerdict::Within);
    updateControls();
}

void Calibration::restore()
{
    if (!m_session->restore())
        return;
    m_canRestore = false;
    updateControls();
}

void Calibration::restored(bool ok, int offset, const modbus::Result &failure)
{
    if (ok) {
        m_ui->lblOffsetAfter->setText(QString::number(offset));
        tell(tr("已恢复原偏移 %1").arg(offset), true);
    } else {
        m_canRestore = true;
        tell(tr("恢复原偏移 %1 失败: %2")
                 .arg(offset)
                 .arg(device::outcomeWords(failure, modbus::Wording::Detailed)),
             false);
    }
    updateControls();
}

void Calibration::closeEvent(QCloseEvent *event)
{
    m_session->cancel();
    QDialog::closeEvent(event);
}

void Calibration::reject()
{
    m_session->cancel();
    QDialog::reject();
}
