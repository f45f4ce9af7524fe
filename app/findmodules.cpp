#include "app/findmodules.h"

#include "app/messagebox.h"
#include "app/modulefinderhost.h"
#include "app/winplace.h"
#include "detect/cautocomm.h"
#include "detect/probeanswer.h"
#include "detect/scanprogress.h"
#include "device/moduleparams.h"
#include "device/registerio.h"
#include "device/registers.h"
#include "line/linescheduler.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/portmap.h"
#include "ui_findmodules.h"
#include <QCoreApplication>

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidgetItem>

namespace
{

enum StationColumn { kStation, kId, kTemperature, kBaud, kParity, kStop, kNote };
enum PortColumn { kPort, kRate, kJudgement, kBytes };

// Combinations of the port search: its ports times its rates.
int combinations(const cAutoComm &detector)
{
    return cAutoComm::kLastPort * static_cast<int>(detector.BaudList().size());
}

// Codes as the form's lists decode them (the low byte; 43000 shows as 9600).
QString codeText(std::uint16_t code, std::optional<int> position, const QStringList &entries)
{
    if (position)
        return entries.at(*position);
    return QCoreApplication::translate("FindModules", "代码 %1").arg(code);
}

QString collisionText()
{
    return QCoreApplication::translate("FindModules", "多个模块回答: 请用扫描站地址");
}

QString answerText(detect::ProbeAnswer answer, const QByteArray &bytes)
{
    switch (answer) {
    case detect::ProbeAnswer::Module:
        return QCoreApplication::translate("FindModules", "应答正确");
    case detect::ProbeAnswer::Exception:
        return QCoreApplication::translate("FindModules", "异常应答 %1")
            .arg(static_cast<std::uint8_t>(bytes.at(2)), 2, 16, QLatin1Char('0'))
            .toUpper();
    case detect::ProbeAnswer::Garbled:
        return QCoreApplication::translate("FindModules", "收到数据, 但不是正确的应答");
    case detect::ProbeAnswer::Collision:
        return collisionText();
    case detect::ProbeAnswer::Silent:
        break;
    }
    return QCoreApplication::translate("FindModules", "无应答");
}

void setItem(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    if (column != kNote)
        item->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, column, item);
}

} // namespace

FindModules::FindModules(ModuleFinderHost &host, QWidget *parent)
    : QDialog(parent), m_host(host), m_ui(std::make_unique<Ui::FindModules>()),
      m_scan(new detect::StationScan(host.finderLine(), host.finderComm(), this))
{
    m_ui->setupUi(this);
    m_ui->spinFirst->setRange(detect::kFirstStation, detect::kLastStation);
    m_ui->spinLast->setRange(detect::kFirstStation, detect::kLastStation);
    m_ui->spinLast->setValue(detect::kLastStation);
    m_ui->spinMargin->setRange(0, int(detect::kMaxStationMargin.count()));
    m_ui->spinMargin->setValue(int(detect::kDefaultStationMargin.count()));
    for (QTableWidget *table : {m_ui->tableStations, m_ui->tablePorts})
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->tableStations->horizontalHeader()->setStretchLastSection(true);
    m_ui->tablePorts->horizontalHeader()->setStretchLastSection(true);
    m_clockTick.setInterval(500);
    connectControls();
    updateStationWait();
    fitOnScreenWhenShown(this);
}

FindModules::~FindModules()
{
    cancel();
}

void FindModules::connectControls()
{
    connect(m_ui->btnScan, &QPushButton::clicked, this, &FindModules::startStationScan);
    connect(m_ui->btnSearch, &QPushButton::clicked, this, &FindModules::startPortSearch);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &FindModules::cancel);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &FindModules::close);
    connect(m_ui->btnUse, &QPushButton::clicked, this,
            [this] { useStation(m_ui->tableStations->currentRow()); });
    connect(m_ui->tableStations, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { useStation(row); });
    connect(m_ui->tablePorts, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { usePort(row); });
    connect(m_ui->spinMargin, &QSpinBox::valueChanged, this, &FindModules::updateStationWait);
    connect(m_ui->tabs, &QTabWidget::currentChanged, this, &FindModules::updateStationWait);
    connect(&m_clockTick, &QTimer::timeout, this, &FindModules::updateTime);

    connect(m_scan, &detect::StationScan::probed, this, &FindModules::stationProbed);
    connect(m_scan, &detect::StationScan::stationFound, this, &FindModules::stationFound);
    connect(m_scan, &detect::StationScan::stationUpdated, this, &FindModules::stationUpdated);
    connect(m_scan, &detect::StationScan::finished, this, &FindModules::stationScanFinished);
}

void FindModules::setRunning(bool running)
{
    m_ui->btnScan->setEnabled(!running);
    m_ui->btnSearch->setEnabled(!running);
    m_ui->spinFirst->setEnabled(!running);
    m_ui->spinLast->setEnabled(!running);
    m_ui->spinMargin->setEnabled(!running);
    m_ui->chkContinue->setEnabled(!running);
    m_ui->btnCancel->setEnabled(running);
    if (running)
        m_clockTick.start();
    else
        m_clockTick.stop();
}

void FindModules::updateStationWait()
{
    const cComm *comm = m_host.finderComm();
    if (!comm || !comm->PortOpen()) {
        m_ui->lblStationWait->setText(QCoreApplication::translate(
            "FindModules", "扫描在已打开的串口上进行, 请先在主窗口打开串口"));
        return;
    }
    const int rate = comm->lineRate();
    const auto wait = detect::stationWait(rate, comm->bitsPerByte(),
                                          std::chrono::milliseconds(m_ui->spinMargin->value()));
    m_ui->lblStationWait->setText(
        QCoreApplication::translate("FindModules", "COM%1, %2 bit/s: 每站最多等待 %3 ms")
            .arg(comm->portNo())
            .arg(rate)
            .arg(wait.count()));
}

// Station scan

void FindModules::startStationScan()
{
    if (running())
        return;
    detect::StationScan::Settings settings;
    settings.first = m_ui->spinFirst->value();
    settings.last = m_ui->spinLast->value();
    settings.margin = std::chrono::milliseconds(m_ui->spinMargin->value());
    QString why;
    updateStationWait();
    m_ui->tableStations->setRowCount(0);
    if (!m_scan->start(settings, &why)) {
        m_ui->lblStatus->setText(why);
        showMessage(this, why);
        return;
    }
    m_ui->progressBar->setRange(0, m_scan->total());
    m_ui->progressBar->setValue(0);
    m_ui->lblProgress->setText(detect::stationProgressText(settings.first, settings.last, 0));
    m_ui->lblStatus->setText(QCoreApplication::translate("FindModules", "正在扫描 ..."));
    m_lastScan = LastScan::Stations;
    setRunning(true);
    updateTime();
}

void FindModules::stationProbed(int station)
{
    m_ui->progressBar->setValue(m_scan->done());
    m_ui->lblProgress->setText(detect::stationProgressText(
        station, m_scan->lastStation(), static_cast<int>(m_scan->found().size())));
    updateTime();
}

void FindModules::stationFound(int index)
{
    const int row = m_ui->tableStations->rowCount();
    m_ui->tableStations->insertRow(row);
    fillStationRow(index);
    m_ui->lblProgress->setText(detect::stationProgressText(
        m_scan->current(), m_scan->lastStation(), static_cast<int>(m_scan->found().size())));
}

void FindModules::stationUpdated(int index)
{
    fillStationRow(index);
}

void FindModules::fillStationRow(int index)
{
    const detect::FoundStation &found = m_scan->found().at(index);
    QTableWidget *table = m_ui->tableStations;
    setItem(table, index, kStation, QString::number(found.station));
    if (found.answer == detect::ProbeAnswer::Exception) {
        setItem(table, index, kId, QStringLiteral("-"));
        setItem(table, index, kNote,
                QCoreApplication::translate("FindModules", "异常应答 %1: %2")
                    .arg(found.exceptionCode, 2, 16, QLatin1Char('0'))
                    .arg(modbus::exceptionMeaning(found.exceptionCode)));
        return;
    }
    setItem(table, index, kId, found.id ? QString::number(*found.id) : QString());
    if (found.module) {
        const device::ModuleValues &m = *found.module;
        setItem(table, index, kTemperature, device::degreesText(m.moduleTemperature));
        setItem(
            table, index, kBaud,
            codeText(m.baudCode, device::baudPositionOf(m.baudCode), device::moduleBaudEntries()));
        setItem(table, index, kParity,
                codeText(m.parityCode, device::parityPositionOf(m.parityCode),
                         device::parityEntries()));
        setItem(table, index, kStop,
                codeText(m.stopCode, device::stopBitsPositionOf(m.stopCode),
                         device::stopBitsEntries()));
        if (m.station != found.station)
            setItem(table, index, kNote,
                    QCoreApplication::translate("FindModules", "站地址寄存器为 %1 (重启后生效)")
                        .arg(m.station));
    } else if (!found.moduleError.isEmpty()) {
        setItem(table, index, kNote,
                QCoreApplication::translate("FindModules", "模块参数: %1").arg(found.moduleError));
    }
}

void FindModules::stationScanFinished(detect::StationScan::End end)
{
    setRunning(false);
    updateTime();
    const int found = static_cast<int>(m_scan->found().size());
    switch (end) {
    case detect::StationScan::End::Done:
        m_ui->lblStatus->setText(
            QCoreApplication::translate("FindModules", "扫描完成: 找到 %1 个站, 用时 %2 s")
                .arg(found)
                .arg(double(m_scan->elapsed().count()) / 1000.0, 0, 'f', 1));
        break;
    case detect::StationScan::End::Cancelled:
        m_ui->lblStatus->setText(
            QCoreApplication::translate("FindModules", "扫描已取消: 已扫描 %1 个站, 找到 %2 个")
                .arg(m_scan->done())
                .arg(found));
        break;
    case detect::StationScan::End::PortClosed:
        m_ui->lblStatus->setText(
            QCoreApplication::translate("FindModules",
                                        "串口已关闭, 扫描结束: 已扫描 %1 个站, 找到 %2 个")
                .arg(m_scan->done())
                .arg(found));
        break;
    }
}

void FindModules::useStation(int row)
{
    if (row < 0 || row >= m_ui->tableStations->rowCount())
        return;
    const QTableWidgetItem *item = m_ui->tableStations->item(row, kStation);
    if (!item)
        return;
    m_host.takeStation(item->text().toInt());
    m_ui->lblStatus->setText(
        QCoreApplication::translate("FindModules", "站地址 %1 已填入主窗口").arg(item->text()));
}

// Port and rate search

void FindModules::startPortSearch()
{
    if (running())
        return;
    m_ui->tablePorts->setRowCount(0);
    m_portsFound = 0;
    m_portCollision = false;
    m_combinationsDone = 0;
    m_detector = m_host.startPortSearch();
    if (!m_detector)
        return;
    // The main window holds every other sender of the line until the search ends.
    connect(m_detector, &cAutoComm::StartDetect, this, &FindModules::portStarted);
    connect(m_detector, &cAutoComm::RecvData, this, &FindModules::portAnswered);
    connect(m_detector, &cAutoComm::AllOK, this, &FindModules::portSearchEnded);
    // What each combination will take: nothing for a number that names no device.
    m_portCosts.clear();
    const PortMap &ports = m_host.finderComm()->portMap();
    for (int port = 1; port <= cAutoComm::kLastPort; ++port) {
        const bool exists = !ports.devicePath(port).isEmpty();
        for (const std::int32_t rate : m_detector->BaudList())
            m_portCosts.push_back(
                exists ? cAutoComm::waitAfterProbe(rate, detect::portProbe().size()) +
                             cAutoComm::kNextCombination
                       : std::chrono::milliseconds{0});
    }
    m_ui->progressBar->setRange(0, combinations(*m_detector));
    m_ui->progressBar->setValue(0);
    m_ui->lblProgress->clear();
    m_ui->lblStatus->setText(QCoreApplication::translate("FindModules", "正在查找 ..."));
    m_portClock.start();
    m_portElapsed = std::chrono::milliseconds{0};
    m_lastScan = LastScan::Ports;
    setRunning(true);
    updateTime();
}

void FindModules::portStarted(std::int32_t port, std::int32_t rate)
{
    if (!m_detector)
        return;
    const auto &rates = m_detector->BaudList();
    const int started =
        (port - 1) * static_cast<int>(rates.size()) + static_cast<int>(rates.indexOf(rate));
    // A port that did not open was passed without a wait, with the rest of its rates.
    if (started > m_combinationsDone + 1)
        for (int skipped = m_combinationsDone;
             skipped < started && skipped < static_cast<int>(m_portCosts.size()); ++skipped)
            m_portCosts[static_cast<std::size_t>(skipped)] = std::chrono::milliseconds{0};
    m_combinationsDone = started;
    m_ui->progressBar->setValue(m_combinationsDone);
    m_ui->lblProgress->setText(detect::portProgressText(port, rate, m_portsFound));
    updateTime();
}

void FindModules::portAnswered(const QByteArray &bytes)
{
    if (!m_detector)
        return;
    const detect::ProbeAnswer answer = detect::probeAnswer(detect::portProbe(), bytes);
    if (detect::somebodyAnswers(answer))
        ++m_portsFound;
    if (answer == detect::ProbeAnswer::Collision)
        m_portCollision = true;
    QTableWidget *table = m_ui->tablePorts;
    const int row = table->rowCount();
    table->insertRow(row);
    setItem(table, row, kPort, QStringLiteral("COM%1").arg(m_detector->ComPort()));
    table->item(row, kPort)->setData(Qt::UserRole, m_detector->ComPort());
    setItem(table, row, kRate, QString::number(m_detector->Baudrate()));
    setItem(table, row, kJudgement, answerText(answer, bytes));
    setItem(table, row, kBytes, codec::GetHEXString(bytes));
    // The port panel shows where the search found something, ready for 打开.
    m_host.takePort(m_detector->ComPort(), m_detector->Baudrate());
    m_ui->lblProgress->setText(
        detect::portProgressText(m_detector->ComPort(), m_detector->Baudrate(), m_portsFound));
    if (m_ui->chkContinue->isChecked() && !m_detector->stopping())
        m_detector->ContinueDetect();
}

void FindModules::portSearchEnded()
{
    const bool stopped = m_detector && m_detector->stopping();
    if (m_detector)
        m_portElapsed = std::chrono::milliseconds(m_portClock.elapsed());
    m_detector = nullptr; // the main window releases it and the line
    setRunning(false);
    updateTime();
    const int rows = m_ui->tablePorts->rowCount();
    if (stopped)
        m_ui->lblStatus->setText(
            QCoreApplication::translate("FindModules", "查找已取消: 找到 %1 处").arg(rows));
    else if (rows == 0)
        m_ui->lblStatus->setText(
            QCoreApplication::translate("FindModules", "查找完成: 没有模块应答"));
    else
        m_ui->lblStatus->setText(
            QCoreApplication::translate("FindModules",
                                        "查找完成: 找到 %1 处, 已在主窗口选中 %2, %3 bit/s")
                .arg(rows)
                .arg(m_ui->tablePorts->item(rows - 1, kPort)->text(),
                     m_ui->tablePorts->item(rows - 1, kRate)->text()));
    if (m_portCollision)
        m_ui->lblStatus->setText(m_ui->lblStatus->text() + QStringLiteral(", ") + collisionText());
    if (!stopped)
        m_ui->progressBar->setValue(m_ui->progressBar->maximum());
}

void FindModules::usePort(int row)
{
    if (row < 0 || row >= m_ui->tablePorts->rowCount() || running())
        return;
    const QTableWidgetItem *port = m_ui->tablePorts->item(row, kPort);
    const QTableWidgetItem *rate = m_ui->tablePorts->item(row, kRate);
    m_host.takePort(port->data(Qt::UserRole).toInt(), rate->text().toInt());
    m_ui->lblStatus->setText(
        QCoreApplication::translate("FindModules", "已在主窗口选中 %1, %2 bit/s")
            .arg(port->text(), rate->text()));
}

// Both

void FindModules::updateTime()
{
    std::chrono::milliseconds elapsed{0};
    std::optional<std::chrono::milliseconds> remaining{0};
    switch (m_lastScan) {
    case LastScan::None:
        return;
    case LastScan::Stations:
        elapsed = m_scan->elapsed();
        if (m_scan->running())
            remaining = detect::remainingTime(m_scan->done(), m_scan->total(), elapsed);
        break;
    case LastScan::Ports:
        if (m_detector) {
            m_portElapsed = std::chrono::milliseconds(m_portClock.elapsed());
            remaining = detect::remainingTime(m_portCosts, m_combinationsDone, m_portElapsed);
        }
        elapsed = m_portElapsed;
        break;
    }
    m_ui->lblTime->setText(detect::timeText(elapsed, remaining));
}

void FindModules::cancel()
{
    if (m_scan->running())
        m_scan->cancel();
    if (m_detector)
        m_detector->StopAutoDetect();
}

void FindModules::closeEvent(QCloseEvent *event)
{
    cancel();
    QDialog::closeEvent(event);
}

void FindModules::reject()
{
    cancel();
    QDialog::reject();
}
