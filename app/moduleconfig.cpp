#include "app/moduleconfig.h"

#include "app/messagebox.h"
#include "app/winplace.h"
#include "base/readfile.h"
#include "base/savefile.h"
#include "device/channelconfig.h"
#include "device/inputs.h"
#include "device/moduleparams.h"
#include "device/profilecompare.h"
#include "device/profilefile.h"
#include "device/recordpdf.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "ui_moduleconfig.h"
#include <QCoreApplication>

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTimer>

using device::Cell;
using device::Field;

namespace
{

const QColor kDiffersColour(0xFF, 0xE2, 0x8A);
const QColor kVerifiedColour(0xC6, 0xEF, 0xCE);
const QColor kFailedColour(0xFF, 0x7A, 0x7A);
const QColor kUnconfirmedColour(0xE0, 0xE0, 0xE0);

// The list a list cell is edited with, in code order (the type list in its own order).
QStringList listOf(Field field)
{
    switch (field) {
    case Field::SensorType:
        return device::sensorTypeEntries();
    case Field::Enable:
        return device::enableEntries();
    case Field::Baud:
        return device::moduleBaudEntries();
    case Field::Parity:
        return device::parityEntries();
    case Field::StopBits:
        return device::stopBitsEntries();
    default:
        return {};
    }
}

bool isEditable(Field field)
{
    return field != Field::Id && field != Field::ModuleTemperature;
}

// The raw value as typed into a number cell: K, B and the station plain, the offset signed.
QString editText(Cell cell, std::uint16_t raw)
{
    if (cell.field == Field::Offset)
        return QString::number(static_cast<std::int16_t>(raw));
    return QString::number(raw);
}

// A table as high as its rows, so that no empty band sits below them, and never narrower than
// its headings: a scroll bar in a table of fixed height would take a row's room, and the
// bars would come and go without end.
void fitTable(QTableWidget *table)
{
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    table->setFixedHeight(height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth();
    for (int column = 0; column < table->columnCount(); ++column)
        width += table->horizontalHeader()->sectionSizeHint(column);
    table->setMinimumWidth(width);
}

// Cell of a table position.
Cell channelCell(int row, int column)
{
    return {device::kChannelFields[row], column};
}
Cell moduleCell(int column)
{
    return {device::kModuleFields[column], -1};
}

// Lists for the list cells, the raw number in a line box for the others; the value goes
// through the window's check, never straight into the table.
class CellEditor : public QStyledItemDelegate
{
public:
    CellEditor(ModuleConfig *config, bool moduleTable)
        : QStyledItemDelegate(config), m_config(config), m_module(moduleTable)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        const Cell cell = cellAt(index);
        const QStringList entries = listOf(cell.field);
        if (!entries.isEmpty()) {
            auto *box = new QComboBox(parent);
            box->addItems(entries);
            return box;
        }
        return new QLineEdit(parent);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const Cell cell = cellAt(index);
        const std::optional<std::uint16_t> raw =
            m_config->profile() ? device::profileValue(*m_config->profile(), cell) : std::nullopt;
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            if (raw)
                box->setCurrentText(device::displayText(cell, *raw));
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(raw ? editText(cell, *raw) : QString());
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *,
                      const QModelIndex &index) const override
    {
        const Cell cell = cellAt(index);
        QString text;
        if (auto *box = qobject_cast<QComboBox *>(editor))
            text = box->currentText();
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            text = line->text();
        // After the editor has closed: the check may show a message and refill the table.
        QTimer::singleShot(0, m_config,
                           [config = m_config, cell, text] { config->edit(cell, text); });
    }

private:
    Cell cellAt(const QModelIndex &index) const
    {
        return m_module ? moduleCell(index.column()) : channelCell(index.row(), index.column());
    }

    ModuleConfig *m_config;
    bool m_module;
};

} // namespace

ModuleConfig::ModuleConfig(modbus::LineScheduler *scheduler, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::ModuleConfig>()),
      m_scheduler(scheduler), m_session(new device::ProfileSession(scheduler, this))
{
    m_ui->setupUi(this);
    setupTables();
    connectControls();
    setBusy(false);
    refreshTable();
    fitOnScreenWhenShown(this);
}

ModuleConfig::~ModuleConfig() = default;

void ModuleConfig::setupTables()
{
    QTableWidget *channels = m_ui->channelTable;
    QStringList columns;
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        columns << QStringLiteral("CH%1").arg(ch + 1);
    channels->setHorizontalHeaderLabels(columns);
    QStringList rows;
    for (Field f : device::kChannelFields)
        rows << device::fieldName(f);
    channels->setVerticalHeaderLabels(rows);
    channels->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Rows are fitted to their texts when the table changes (fitTable): fitted on every layout,
    // they and the scroll bars of a narrow window would change each other without end.
    channels->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    channels->setItemDelegate(new CellEditor(this, false));

    QTableWidget *module = m_ui->moduleTable;
    QStringList moduleColumns;
    for (Field f : device::kModuleFields)
        moduleColumns << device::fieldName(f);
    module->setHorizontalHeaderLabels(moduleColumns);
    module->setVerticalHeaderLabels({QCoreApplication::translate("ModuleConfig", "模块")});
    module->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    module->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    module->setItemDelegate(new CellEditor(this, true));

    for (const Cell &cell : device::allCells()) {
        auto *it = new QTableWidgetItem;
        it->setTextAlignment(Qt::AlignCenter);
        if (device::isChannelField(cell.field))
            channels->setItem(int(std::find(device::kChannelFields.begin(),
                                            device::kChannelFields.end(), cell.field) -
                                  device::kChannelFields.begin()),
                              cell.channel, it);
        else
            module->setItem(0,
                            int(std::find(device::kModuleFields.begin(),
                                          device::kModuleFields.end(), cell.field) -
                                device::kModuleFields.begin()),
                            it);
    }
}

void ModuleConfig::connectControls()
{
    connect(m_ui->readAllButton, &QPushButton::clicked, this, &ModuleConfig::readAll);
    connect(m_ui->openButton, &QPushButton::clicked, this, &ModuleConfig::openClicked);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &ModuleConfig::saveClicked);
    connect(m_ui->compareButton, &QPushButton::clicked, this, &ModuleConfig::compare);
    connect(m_ui->writeButton, &QPushButton::clicked, this, &ModuleConfig::writeModule);
    connect(m_ui->exportButton, &QPushButton::clicked, this, &ModuleConfig::exportClicked);
    connect(m_ui->profileViewButton, &QPushButton::clicked, this, &ModuleConfig::showProfile);
    connect(m_ui->cancelButton, &QPushButton::clicked, m_session, &device::ProfileSession::cancel);
    connect(m_session, &device::ProfileSession::progress, this, &ModuleConfig::onProgress);
    connect(m_session, &device::ProfileSession::readFinished, this, &ModuleConfig::onReadFinished);
    connect(m_session, &device::ProfileSession::applyFinished, this,
            &ModuleConfig::onApplyFinished);
    // Raised once per station and port: said here once, in the status line.
    connect(m_scheduler, &modbus::LineScheduler::fellBackToSingleReads, this,
            [this] { m_fellBack = true; });
    connect(m_scheduler, &modbus::LineScheduler::lineClosed, this, [this] {
        // A piece of work that the unplug ended has said so already, naming how far it got.
        if (!busy() && !m_toldLineLost)
            setStatus(QCoreApplication::translate("ModuleConfig", "串口已关闭"));
    });
}

void ModuleConfig::setStation(int station)
{
    m_ui->stationBox->setValue(station);
}

std::uint8_t ModuleConfig::station() const
{
    return static_cast<std::uint8_t>(m_ui->stationBox->value());
}

QString ModuleConfig::statusText() const
{
    return m_ui->statusLabel->text();
}

void ModuleConfig::setStatus(const QString &text)
{
    if (m_fellBack && !busy()) {
        m_fellBack = false;
        m_ui->statusLabel->setText(
            text +
            QCoreApplication::translate("ModuleConfig", "（模块不接受块读取，已改为逐个读取）"));
        return;
    }
    m_ui->statusLabel->setText(text);
}

QColor ModuleConfig::markColour(Mark mark)
{
    switch (mark) {
    case Mark::None:
        break;
    case Mark::Differs:
        return kDiffersColour;
    case Mark::Verified:
        return kVerifiedColour;
    case Mark::Failed:
        return kFailedColour;
    case Mark::Unconfirmed:
        return kUnconfirmedColour;
    }
    return {};
}

QTableWidgetItem *ModuleConfig::item(Cell cell) const
{
    if (device::isChannelField(cell.field)) {
        const auto row =
            std::find(device::kChannelFields.begin(), device::kChannelFields.end(), cell.field) -
            device::kChannelFields.begin();
        return m_ui->channelTable->item(int(row), cell.channel);
    }
    const auto column =
        std::find(device::kModuleFields.begin(), device::kModuleFields.end(), cell.field) -
        device::kModuleFields.begin();
    return m_ui->moduleTable->item(0, int(column));
}

void ModuleConfig::setBusy(bool busy, const QString &what)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_ui->readAllButton, m_ui->openButton, m_ui->saveButton, m_ui->compareButton,
             m_ui->writeButton, m_ui->exportButton, m_ui->profileViewButton, m_ui->lineSettingsBox,
             m_ui->stationBox, m_ui->channelTable, m_ui->moduleTable})
        w->setEnabled(!busy);
    m_ui->progressBar->setVisible(busy);
    m_ui->cancelButton->setVisible(busy);
    if (busy) {
        m_toldLineLost = false;
        m_ui->progressBar->setRange(0, 1);
        m_ui->progressBar->setValue(0);
        setStatus(what);
    }
}

void ModuleConfig::onProgress(int done, int total, const QString &step)
{
    m_ui->progressBar->setRange(0, total);
    m_ui->progressBar->setValue(done);
    setStatus(step + QStringLiteral("…"));
}

// --- the table ----------------------------------------------------------------------------

void ModuleConfig::showProfile()
{
    m_marks.fill(Mark::None);
    m_tips.fill(QString());
    m_differences = 0;
    m_shown = m_profile ? device::snapshotOf(*m_profile) : device::Snapshot{};
    m_profileView = m_profile.has_value();
    m_ui->viewLabel->setText(
        m_profile ? QCoreApplication::translate("ModuleConfig", "表中为：配置（%1），可编辑")
                        .arg(m_profileSource)
                  : QCoreApplication::translate("ModuleConfig",
                                                "表中为：尚无数据（读取全部或打开配置文件）"));
    refreshTable();
}

void ModuleConfig::showValues(const device::Snapshot &values)
{
    m_shown = values;
    m_profileView = false;
    m_ui->viewLabel->setText(
        QCoreApplication::translate("ModuleConfig", "表中为：模块的值（%1读取）")
            .arg(QDateTime::currentDateTime().toString("HH:mm:ss")));
    refreshTable();
}

void ModuleConfig::refreshTable()
{
    for (const Cell &cell : device::allCells()) {
        QTableWidgetItem *it = item(cell);
        const int i = device::cellIndex(cell);
        const std::optional<std::uint16_t> raw = m_shown.value(cell);
        QString text = raw ? device::displayText(cell, *raw) : QStringLiteral("—");
        if (m_marks[i] == Mark::Verified)
            text += QCoreApplication::translate("ModuleConfig", "\n已校验");
        it->setText(text);
        it->setToolTip(m_tips[i]);
        if (const QColor colour = markColour(m_marks[i]); colour.isValid())
            it->setBackground(colour);
        else
            it->setData(Qt::BackgroundRole, QVariant());
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_profileView && isEditable(cell.field))
            flags |= Qt::ItemIsEditable;
        it->setFlags(flags);
    }
    fitTable(m_ui->channelTable);
    fitTable(m_ui->moduleTable);
}

bool ModuleConfig::edit(Cell cell, const QString &text)
{
    if (!m_profile || !isEditable(cell.field))
        return false;
    device::Profile changed = *m_profile;
    QString error;
    bool ok = false;
    const QStringList entries = listOf(cell.field);
    if (!entries.isEmpty()) {
        const int position = int(entries.indexOf(text));
        if (position < 0) {
            error = QCoreApplication::translate("ModuleConfig", "请先选择");
        } else if (cell.field == Field::SensorType) {
            ok = device::setProfileValue(changed, cell, *device::ListIndex_to_type(position),
                                         &error);
        } else {
            ok = device::setProfileValue(changed, cell, position, &error);
        }
    } else {
        device::ParsedValue parsed;
        switch (cell.field) {
        case Field::K:
            parsed = device::parseK(text);
            break;
        case Field::B:
            parsed = device::parseB(text);
            break;
        case Field::Offset:
            parsed = device::parseOffset(text);
            break;
        default:
            parsed = device::parseStationAddress(text);
            break;
        }
        if (parsed) {
            const qint64 value =
                cell.field == Field::Offset ? qint64(static_cast<std::int16_t>(*parsed)) : *parsed;
            ok = device::setProfileValue(changed, cell, value, &error);
        } else {
            error = parsed.error;
        }
    }
    if (!ok) {
        showMessage(this, error, QMessageBox::Warning);
        showProfile();
        return false;
    }
    m_profile = changed;
    if (!m_profileSource.endsWith(QCoreApplication::translate("ModuleConfig", "，已修改")))
        m_profileSource += QCoreApplication::translate("ModuleConfig", "，已修改");
    showProfile();
    setStatus(QCoreApplication::translate("ModuleConfig", "%1改为%2")
                  .arg(device::cellName(cell),
                       device::displayText(cell, *device::profileValue(changed, cell))));
    return true;
}

// --- reading and comparing -----------------------------------------------------------------

bool ModuleConfig::portOpen()
{
    if (m_scheduler->comm() && m_scheduler->comm()->PortOpen())
        return true;
    setStatus(QCoreApplication::translate("ModuleConfig", "串口未打开"));
    showMessage(this, QCoreApplication::translate("ModuleConfig", "串口未打开!"));
    return false;
}

void ModuleConfig::readAll()
{
    if (busy() || !portOpen())
        return;
    m_work = Work::ReadAll;
    setBusy(true, QCoreApplication::translate("ModuleConfig", "读取全部…"));
    m_session->readAll(station());
}

bool ModuleConfig::profileLoaded()
{
    if (m_profile)
        return true;
    showMessage(this, QCoreApplication::translate("ModuleConfig", "请先打开配置文件或读取全部"),
                QMessageBox::Warning);
    return false;
}

void ModuleConfig::compare()
{
    if (busy())
        return;
    if (!profileLoaded())
        return;
    if (!portOpen())
        return;
    m_work = Work::Compare;
    setBusy(true, QCoreApplication::translate("ModuleConfig", "比较：读取模块…"));
    m_session->readAll(station());
}

void ModuleConfig::onReadFinished(const device::ReadResult &result)
{
    const Work work = std::exchange(m_work, Work::None);
    setBusy(false);
    m_toldLineLost = result.lineLost;
    m_marks.fill(Mark::None);
    m_tips.fill(QString());
    m_differences = 0;
    std::array<bool, device::kCellCount> none{};
    if (work == Work::ReadAll) {
        QString why;
        std::optional<device::Profile> read =
            result.complete ? device::profileOf(result.values, &why) : std::nullopt;
        if (read) {
            m_profile = read;
            m_profileSource = QCoreApplication::translate("ModuleConfig", "从模块读取");
        }
        for (const Cell &cell : device::allCells())
            if (!result.values.value(cell))
                m_marks[device::cellIndex(cell)] = Mark::Unconfirmed;
        if (read) {
            showProfile();
            m_ui->viewLabel->setText(
                QCoreApplication::translate("ModuleConfig", "表中为：模块的值（%1读取），可编辑")
                    .arg(QDateTime::currentDateTime().toString("HH:mm:ss")));
        } else {
            showValues(result.values);
        }
        if (result.complete && read)
            setStatus(QCoreApplication::translate("ModuleConfig", "读取全部完成"));
        else if (result.complete)
            setStatus(
                QCoreApplication::translate("ModuleConfig", "读取全部完成，但不能作为配置保存：%1")
                    .arg(why));
        else
            setStatus(result.error);
        if (result.values.value({Field::Station, -1}) || result.complete)
            rememberRecord(QCoreApplication::translate("ModuleConfig", "读取记录"), result.values,
                           none);
        emit workFinished();
        return;
    }

    // Compare: the module's values, the differing ones marked.
    const std::vector<device::Difference> differences = device::compare(*m_profile, result.values);
    for (const device::Difference &d : differences) {
        const int i = device::cellIndex(d.cell);
        m_marks[i] = d.module ? Mark::Differs : Mark::Unconfirmed;
        m_tips[i] = QCoreApplication::translate("ModuleConfig", "配置：%1")
                        .arg(device::displayText(d.cell, d.profile));
    }
    m_differences = int(differences.size());
    showValues(result.values);
    m_ui->viewLabel->setText(m_ui->viewLabel->text() +
                             QCoreApplication::translate("ModuleConfig",
                                                         "，与配置（%1）比较：%n处不同，黄色标出",
                                                         nullptr, m_differences)
                                 .arg(m_profileSource));
    if (!result.complete) {
        setStatus(QCoreApplication::translate("ModuleConfig", "比较未完成：%1").arg(result.error));
    } else if (differences.empty()) {
        setStatus(QCoreApplication::translate("ModuleConfig", "比较完成：模块与配置一致，0处不同"));
    } else {
        QStringList names;
        for (const device::Difference &d : differences)
            names << QCoreApplication::translate("ModuleConfig", "%1（配置%2，模块%3）")
                         .arg(device::cellName(d.cell), device::displayText(d.cell, d.profile),
                              device::displayText(d.cell, *d.module));
        setStatus(QCoreApplication::translate("ModuleConfig", "比较完成：%n处不同：%1", nullptr,
                                              int(differences.size()))
                      .arg(names.join(u'；')));
    }
    rememberRecord(QCoreApplication::translate("ModuleConfig", "读取记录"), result.values, none);
    emit workFinished();
}

// --- writing -------------------------------------------------------------------------------

void ModuleConfig::writeModule()
{
    if (busy())
        return;
    if (!profileLoaded())
        return;
    device::ApplyOptions options;
    options.lineSettings = m_ui->lineSettingsBox->isChecked();
    if (options.lineSettings) {
        if (const std::optional<QString> problem = device::lineSettingsProblem(*m_profile)) {
            showMessage(this, *problem, QMessageBox::Warning);
            return;
        }
    }
    if (!portOpen())
        return;
    if (!confirmWrite(options))
        return;
    setBusy(true, QCoreApplication::translate("ModuleConfig", "写入模块…"));
    m_session->apply(station(), *m_profile, options);
}

// One question for the whole write, naming how much it changes in the module; at station 0
// on a line where several modules answered, it says first that every one of them is written.
bool ModuleConfig::confirmWrite(const device::ApplyOptions &options)
{
    std::size_t values = 0;
    for (const device::WriteStep &step : device::applyPlan(*m_profile, options))
        values += step.values.size();
    QString text;
    if (station() == 0 && m_scheduler->collision())
        text =
            QCoreApplication::translate(
                "ModuleConfig", "多个模块同时回答站地址 0: 写入站 0 会写入线路上的每一个模块。") +
            QStringLiteral("\r\n");
    text += QCoreApplication::translate("ModuleConfig", "将向站 %1 的模块写入 %2 个值。是否写入？")
                .arg(station())
                .arg(values);
    return askQuestion(this, text);
}

void ModuleConfig::onApplyFinished(const device::ApplyResult &result)
{
    setBusy(false);
    m_toldLineLost = result.lineLost;
    m_marks.fill(Mark::None);
    m_tips.fill(QString());
    m_differences = 0;
    std::array<bool, device::kCellCount> verified{};
    QStringList failed;
    for (const device::CellCheck &check : result.checks) {
        const int i = device::cellIndex(check.cell);
        const QString wanted = device::displayText(check.cell, check.wanted);
        switch (check.state) {
        case device::CheckState::Verified:
            m_marks[i] = Mark::Verified;
            verified[i] = true;
            break;
        case device::CheckState::Mismatch:
            m_marks[i] = Mark::Failed;
            m_tips[i] = QCoreApplication::translate("ModuleConfig", "应为%1").arg(wanted);
            failed << QCoreApplication::translate("ModuleConfig", "%1（应为%2，读回%3）")
                          .arg(device::cellName(check.cell), wanted,
                               device::displayText(check.cell, *check.readBack));
            break;
        case device::CheckState::NotRead:
            m_marks[i] = Mark::Failed;
            m_tips[i] =
                QCoreApplication::translate("ModuleConfig", "已写入%1，未能读回").arg(wanted);
            failed << QCoreApplication::translate("ModuleConfig", "%1（未能读回）")
                          .arg(device::cellName(check.cell));
            break;
        case device::CheckState::NotWritten:
            m_marks[i] = Mark::Unconfirmed;
            m_tips[i] = QCoreApplication::translate("ModuleConfig", "未写入（应为%1）").arg(wanted);
            break;
        }
    }
    showValues(result.readBack.values);
    m_ui->viewLabel->setText(m_ui->viewLabel->text() +
                             QCoreApplication::translate(
                                 "ModuleConfig", "，写入后读回：绿色为已校验，红色为未通过校验"));
    const int ok = result.count(device::CheckState::Verified);
    QString summary = QCoreApplication::translate("ModuleConfig", "写入模块：%1项已校验").arg(ok);
    if (!failed.isEmpty())
        summary +=
            QCoreApplication::translate("ModuleConfig", "，%1项未通过校验").arg(failed.size());
    if (result.singleWrites)
        summary += QCoreApplication::translate("ModuleConfig", "（模块不接受块写入，已逐个写入）");
    if (!result.error.isEmpty())
        summary += QCoreApplication::translate("ModuleConfig", "。") + result.error;
    setStatus(summary);

    if (result.lineLost || result.cancelled) {
        // The lost port itself is told once by the main window, a cancel was asked for: the
        // status line names how far it got.
    } else if (!result.error.isEmpty()) {
        showMessage(this, result.error, QMessageBox::Warning);
    } else if (!failed.isEmpty()) {
        showMessage(this,
                    QCoreApplication::translate("ModuleConfig", "以下%1项未通过校验：\n%2")
                        .arg(failed.size())
                        .arg(failed.join(u'\n')),
                    QMessageBox::Warning);
    } else if (m_ui->lineSettingsBox->isChecked() && result.wroteAll) {
        const device::ModuleSettings &m = m_profile->module;
        showMessage(this,
                    QCoreApplication::translate(
                        "ModuleConfig",
                        "通信参数已写入：站地址%1，波特率%2，校验位%3，停止位%4。\n"
                        "它们在重启模块后生效；重启模块后请以新的参数重新打开本工具。")
                        .arg(m.station)
                        .arg(device::displayText({Field::Baud, -1}, m.baudCode),
                             device::displayText({Field::Parity, -1}, m.parityCode),
                             device::displayText({Field::StopBits, -1}, m.stopCode)),
                    QMessageBox::Warning);
    }
    if (!result.lineLost || result.readBack.values.value({Field::Station, -1}))
        rememberRecord(QCoreApplication::translate("ModuleConfig", "写入与校验记录"),
                       result.readBack.values, verified);
    emit workFinished();
}

// --- files ---------------------------------------------------------------------------------

bool ModuleConfig::openProfile(const QString &path)
{
    const base::ReadResult read = base::readSmallFile(path, device::kProfileFileLimit);
    if (!read.contents) {
        showMessage(
            this,
            QCoreApplication::translate("ModuleConfig", "无法打开%1：%2").arg(path, read.reason),
            QMessageBox::Warning);
        return false;
    }
    const device::ProfileParse parsed = device::parseProfile(*read.contents);
    if (!parsed.profile) {
        showMessage(this,
                    QCoreApplication::translate("ModuleConfig", "%1不是有效的配置文件：%2")
                        .arg(path, parsed.error),
                    QMessageBox::Warning);
        return false;
    }
    m_profile = parsed.profile;
    m_profileSource = QFileInfo(path).fileName();
    showProfile();
    setStatus(QCoreApplication::translate("ModuleConfig", "已打开%1（保存于%2）")
                  .arg(path, parsed.profile->saved.toString("yyyy-MM-dd HH:mm:ss")));
    return true;
}

bool ModuleConfig::saveProfile(const QString &path)
{
    if (!m_profile) {
        showMessage(this,
                    QCoreApplication::translate("ModuleConfig",
                                                "没有可保存的配置：请先读取全部或打开配置文件"),
                    QMessageBox::Warning);
        return false;
    }
    const QByteArray json = device::profileToJson(*m_profile, QDateTime::currentDateTime());
    if (const base::SaveResult saved = base::saveFile(path, json); !saved) {
        showMessage(
            this,
            QCoreApplication::translate("ModuleConfig", "无法保存%1：%2").arg(path, saved.reason),
            QMessageBox::Warning);
        return false;
    }
    m_profileSource = QFileInfo(path).fileName();
    if (m_profileView)
        showProfile();
    setStatus(QCoreApplication::translate("ModuleConfig", "配置已保存到%1").arg(path));
    return true;
}

void ModuleConfig::rememberRecord(const QString &title, const device::Snapshot &values,
                                  const std::array<bool, device::kCellCount> &verified)
{
    device::Record record;
    record.when = QDateTime::currentDateTime();
    record.title = title;
    record.port = m_portText ? m_portText() : QString();
    record.values = values;
    record.verified = verified;
    m_record = record;
}

bool ModuleConfig::exportRecord(const QString &path)
{
    if (!m_record) {
        showMessage(this,
                    QCoreApplication::translate("ModuleConfig",
                                                "没有可导出的记录：请先读取全部、比较或写入模块"),
                    QMessageBox::Warning);
        return false;
    }
    QString error;
    bool ok = false;
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        ok = device::writeRecordPdf(*m_record, path, &error);
    } else {
        const base::SaveResult saved = base::saveFile(path, device::recordCsv(*m_record));
        ok = saved.ok;
        if (!ok)
            error = QCoreApplication::translate("ModuleConfig", "无法写入%1：%2")
                        .arg(path, saved.reason);
    }
    if (!ok) {
        showMessage(this, error, QMessageBox::Warning);
        return false;
    }
    setStatus(QCoreApplication::translate("ModuleConfig", "记录已导出到%1").arg(path));
    return true;
}

void ModuleConfig::openClicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QCoreApplication::translate("ModuleConfig", "打开配置文件"), {},
        QCoreApplication::translate("ModuleConfig", "配置文件 (*.json);;所有文件 (*)"));
    if (!path.isEmpty())
        openProfile(path);
}

void ModuleConfig::saveClicked()
{
    QString path = QFileDialog::getSaveFileName(
        this, QCoreApplication::translate("ModuleConfig", "保存配置文件"),
        QStringLiteral("tqm5516-profile.json"),
        QCoreApplication::translate("ModuleConfig", "配置文件 (*.json)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    saveProfile(path);
}

void ModuleConfig::exportClicked()
{
    QString filter;
    QString path = QFileDialog::getSaveFileName(
        this, QCoreApplication::translate("ModuleConfig", "导出调试记录"),
        QStringLiteral("tqm5516-record.pdf"),
        QCoreApplication::translate("ModuleConfig", "PDF 文件 (*.pdf);;CSV 文件 (*.csv)"), &filter);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += filter.contains(QStringLiteral("csv")) ? QStringLiteral(".csv")
                                                       : QStringLiteral(".pdf");
    exportRecord(path);
}
