/*
 * Edits a profile of module settings in two tables, and reads, compares, writes, saves and exports
 * it, for one station or for a list of them. Work on the line is asynchronous: a handler checks
 * its conditions, locks the controls with setBusy and starts the session, the batch or the loop
 * reader; a finished handler or callback unlocks them, shows the outcome, keeps a record for
 * export and emits workFinished. m_profile is what gets saved and written, while m_shown is what
 * the tables display; the two differ after a comparison or a write, and cells can be edited only
 * while m_profileView is true.
 */
#include "app/moduleconfig.h"

#include "app/appinfo.h"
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
#include "device/recordsite.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "ui_moduleconfig.h"
#include <QCoreApplication>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

using device::Cell;
using device::Field;

namespace
{

// Amber, green, red and grey. The view labels set after a comparison and after a write name the
// first three in words, so a changed colour needs those texts changed too.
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
    // An empty list is the sign for a typed number: createEditor then makes a line box, and edit
    // sends the text to a parser instead of looking it up.
    default:
        return {};
    }
}

// Asked twice: refreshTable withholds the edit flag from the ID and the temperature, and edit
// refuses them again, so a call that does not come from the table cannot change them either.
bool isEditable(Field field)
{
    return field != Field::Id && field != Field::ModuleTemperature;
}

// The raw value as typed into a number cell: K, B and the station plain, the offset signed.
QString editText(Cell cell, std::uint16_t raw)
{
    // The offset is a two's complement word: raw 65526 (0xFFF6) is shown as -10.
    if (cell.field == Field::Offset)
        return QString::number(static_cast<std::int16_t>(raw));
    return QString::number(raw);
}

// A table as high as its rows, so that no empty band sits below them, and never narrower than
// its headings: a scroll bar in a table of fixed height would take a row's room, and the
// bars would come and go without end.
void fitTable(QTableWidget *table)
{
    // Rows come first, because the height below adds up their heights as fitted to the current
    // texts.
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    // Heading, rows and the frame at top and bottom make up the whole height, so switching the
    // vertical bar off hides no row.
    table->setFixedHeight(height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The same sum across: row headings, the frame on both sides and the width each column heading
    // asks for.
    int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth();
    for (int column = 0; column < table->columnCount(); ++column)
        width += table->horizontalHeader()->sectionSizeHint(column);
    table->setMinimumWidth(width);
}

// Cell of a table position.
Cell channelCell(int row, int column)
{
    // The row picks the field and the column is the channel counted from 0, so the cell under CH1
    // has channel 0.
    return {device::kChannelFields[row], column};
}
// The module table has one row with its fields side by side. Channel -1 marks a cell that belongs
// to the module as a whole.
Cell moduleCell(int column)
{
    return {device::kModuleFields[column], -1};
}

// Lists for the list cells, the raw number in a line box for the others; the value goes
// through the window's check, never straight into the table.
class CellEditor : public QStyledItemDelegate
{
public:
    // The window is the delegate's parent as well as the receiver of its edits, so the delegate
    // does not outlive it. moduleTable decides how a table position is turned into a cell.
    CellEditor(ModuleConfig *config, bool moduleTable)
        : QStyledItemDelegate(config), m_config(config), m_module(moduleTable)
    {
    }

    // The kind of widget made here is what setEditorData and setModelData look for with
    // qobject_cast, so a third kind of editor needs a branch in those two as well.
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
        // The editor starts from the profile and not from the cell's text, which is formatted for
        // display and may carry a second line 已校验. Without a value the line box starts empty and
        // the combo box keeps its first entry.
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
        // Cell and text are copied into the delayed call, since the editor and the index may no
        // longer be valid when it runs. With the window as its context the call is dropped if the
        // window goes first.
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

// The tag table of one site: a row per station and channel. Rows are checked as a tags file
// is, each told with its row number; nothing is kept until every row is good.
class TagsDialog : public QDialog
{
public:
    // Builds the table with its row buttons. The caller connects to accepted and fetches the
    // result through tags(); nothing is stored on disk here.
    TagsDialog(const QString &site, const device::TagTable &tags, QWidget *parent)
        : QDialog(parent), m_table(new QTableWidget(this))
    {
        setWindowTitle(QCoreApplication::translate("ModuleConfig", "位号：%1").arg(site));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(
            new QLabel(QCoreApplication::translate(
                           "ModuleConfig", "每行一个通道：站地址（1到247）、通道（1到8）、位号"),
                       this));
        m_table->setColumnCount(3);
        m_table->setHorizontalHeaderLabels({QCoreApplication::translate("ModuleConfig", "站地址"),
                                            QCoreApplication::translate("ModuleConfig", "通道"),
                                            QCoreApplication::translate("ModuleConfig", "位号")});
        m_table->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(m_table);
        fill(tags);
        auto *rows = new QHBoxLayout;
        auto *add = new QPushButton(QCoreApplication::translate("ModuleConfig", "添加行"), this);
        auto *remove = new QPushButton(QCoreApplication::translate("ModuleConfig", "删除行"), this);
        auto *import = new QPushButton(QCoreApplication::translate("ModuleConfig", "导入…"), this);
        rows->addWidget(add);
        rows->addWidget(remove);
        rows->addWidget(import);
        rows->addStretch();
        layout->addLayout(rows);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons);
        connect(add, &QPushButton::clicked, this,
                [this] { m_table->insertRow(m_table->rowCount()); });
        connect(remove, &QPushButton::clicked, this, [this] {
            // currentRow is -1 while the table has no current cell, and then the button does
            // nothing.
            if (m_table->currentRow() >= 0)
                m_table->removeRow(m_table->currentRow());
        });
        connect(import, &QPushButton::clicked, this, [this] {
            const QString path = QFileDialog::getOpenFileName(
                this, QCoreApplication::translate("ModuleConfig", "导入位号"), {},
                QCoreApplication::translate("ModuleConfig", "CSV 文件 (*.csv);;所有文件 (*)"));
            if (!path.isEmpty())
                importFile(path);
        });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        resize(480, 420);
    }

    QTableWidget *table() const { return m_table; }
    // Empty until OK has passed the check in accept: typing and importing change the table alone.
    const device::TagTable &tags() const { return m_tags; }

    // A file with errors leaves the table as it was and returns false. Rows from a good file go
    // into the table, and like typed ones they reach tags() only through OK.
    bool importFile(const QString &path)
    {
        const device::TagParse parsed = device::readTagsFile(path);
        if (!parsed.table) {
            showMessage(this, parsed.errors.join(u'\n'), QMessageBox::Warning);
            return false;
        }
        fill(*parsed.table);
        return true;
    }

    // Takes the place of QDialog's own accept, to which OK is connected. The table is turned into
    // CSV text for parseTags; on an error the dialog stays open with the rows as typed, and m_tags
    // is not touched.
    void accept() override
    {
        // One CSV line per row, so that a line's number is its row's.
        QStringList lines;
        for (int row = 0; row < m_table->rowCount(); ++row) {
            QStringList fields;
            bool empty = true;
            for (int column = 0; column < 3; ++column) {
                // A row made by 添加行 has no items until something is typed into it, so a missing
                // item counts as empty text.
                const QTableWidgetItem *it = m_table->item(row, column);
                QString text = it ? it->text().trimmed() : QString();
                empty = empty && text.isEmpty();
                // Each field is quoted and its own quotes are doubled, so that a comma or a quote
                // inside a tag does not split it: A"1 becomes "A""1".
                text.replace(u'"', QStringLiteral("\"\""));
                fields << u'"' + text + u'"';
            }
            // A blank row turns into a blank line instead of being left out. Otherwise an error in
            // the fifth row after one blank row would be told as being in the fourth.
            lines << (empty ? QString() : fields.join(u','));
        }
        const device::TagParse parsed = device::parseTags(lines.join(u'\n').toUtf8());
        if (!parsed.table) {
            // The lines are the rows: "第3行" names the table's third row.
            showMessage(this, parsed.errors.join(u'\n'), QMessageBox::Warning);
            return;
        }
        // Must be set before QDialog::accept, which emits accepted: the window's handler reads
        // tags() from within that signal.
        m_tags = *parsed.table;
        QDialog::accept();
    }

private:
    void fill(const device::TagTable &tags)
    {
        const auto entries = tags.entries();
        m_table->setRowCount(int(entries.size()) + 1);
        int row = 0;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it, ++row) {
            m_table->setItem(row, 0, new QTableWidgetItem(QString::number(it.key().first)));
            // The table's key counts channels from 0 and the user from 1: key (5, 0) is shown as
            // station 5, channel 1.
            m_table->setItem(row, 1, new QTableWidgetItem(QString::number(it.key().second + 1)));
            m_table->setItem(row, 2, new QTableWidgetItem(it.value()));
        }
    }

    QTableWidget *m_table;
    device::TagTable m_tags;
};

} // namespace

// Session, batch and loop reader are children of the window and share one scheduler, so their
// requests go over the same line.
ModuleConfig::ModuleConfig(modbus::LineScheduler *scheduler, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::ModuleConfig>()),
      m_scheduler(scheduler), m_session(new device::ProfileSession(scheduler, this)),
      m_batch(new device::BatchApply(scheduler, this)),
      m_loop(new device::LoopCheckReader(scheduler, device::BatchApply::kSender, this))
{
    m_ui->setupUi(this);
    const device::RecordSite site = device::loadRecordSite();
    // setText leaves a line edit marked as unmodified, which is what lets the destructor tell
    // typed text from loaded text.
    m_ui->siteEdit->setText(site.site);
    m_ui->cabinetEdit->setText(site.cabinet);
    m_ui->operatorEdit->setText(site.operatorName);
    // Has to run before refreshTable, which writes into the items made here without testing for
    // null.
    setupTables();
    connectControls();
    // Starts the window in its idle state, with the progress bar and the cancel button hidden.
    setBusy(false);
    refreshTable();
    fitOnScreenWhenShown(this);
}

ModuleConfig::~ModuleConfig()
{
    // A site field with the focus finishes its editing only when the widgets go, after this
    // object: keep what was typed now, and let nothing call back into the window later.
    const std::array<QLineEdit *, 3> edits{m_ui->siteEdit, m_ui->cabinetEdit, m_ui->operatorEdit};
    // Without typed text nothing is saved, so a window that was just opened and closed leaves the
    // stored site alone.
    if (std::any_of(edits.begin(), edits.end(), [](QLineEdit *e) { return e->isModified(); }))
        siteEdited();
    for (QLineEdit *edit : edits)
        disconnect(edit, nullptr, this, nullptr);
}

// Sets headings, resize rules and delegates and makes one item per cell. Row and column counts
// have to be in place already: QTableWidget adds no columns for surplus labels, and it takes no
// item outside its range.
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

    QTableWidget *batch = m_ui->batchTable;
    // Columns are used by number elsewhere: fillBatchRow colours column 2 and gives column 5 its
    // tool tip, and onBatchStation finds its row by the station in column 0. Moving a heading
    // means changing those too.
    batch->setHorizontalHeaderLabels({QCoreApplication::translate("ModuleConfig", "站地址"),
                                      QCoreApplication::translate("ModuleConfig", "模块ID"),
                                      QCoreApplication::translate("ModuleConfig", "结果"),
                                      QCoreApplication::translate("ModuleConfig", "已校验项"),
                                      QCoreApplication::translate("ModuleConfig", "回路检查"),
                                      QCoreApplication::translate("ModuleConfig", "说明")});
    batch->verticalHeader()->hide();
    batch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    batch->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The notes take what is left, cut short with the whole text in their tool tip.
    batch->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    batch->setTextElideMode(Qt::ElideRight);
    batch->setWordWrap(false);
    // Shown by writeStations once there are stations to list.
    batch->hide();

    // Positions are looked up in the same field lists that gave the headings and that item()
    // searches, so reordering a list moves headings, items and lookups together.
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

// Wires the buttons to their handlers and the workers' signals to the methods that show progress
// and results. The one cancel button serves the session, the batch and the loop reader alike.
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
    connect(m_ui->cancelButton, &QPushButton::clicked, m_batch, &device::BatchApply::cancel);
    // The loop reader reports through a callback and not through a finished signal, so a cancelled
    // loop check is ended here: controls unlocked, status set, workFinished emitted. Without a
    // running check the click is left to the two connections above.
    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] {
        if (!m_loop->running())
            return;
        m_loop->cancel();
        setBusy(false);
        setStatus(QCoreApplication::translate("ModuleConfig", "回路检查已取消，记录未导出"));
        emit workFinished();
    });
    connect(m_ui->batchWriteButton, &QPushButton::clicked, this, &ModuleConfig::writeStations);
    connect(m_ui->foundStationsButton, &QPushButton::clicked, this,
            &ModuleConfig::takeFoundStations);
    connect(m_ui->tagsButton, &QPushButton::clicked, this, &ModuleConfig::editTags);
    // editingFinished comes with Enter and when the field loses the focus, so the site is stored
    // without a button of its own.
    for (QLineEdit *edit : {m_ui->siteEdit, m_ui->cabinetEdit, m_ui->operatorEdit})
        connect(edit, &QLineEdit::editingFinished, this, &ModuleConfig::siteEdited);
    connect(m_batch, &device::BatchApply::progress, this, &ModuleConfig::onProgress);
    connect(m_batch, &device::BatchApply::stationFinished, this, &ModuleConfig::onBatchStation);
    connect(m_batch, &device::BatchApply::finished, this, &ModuleConfig::onBatchFinished);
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

// A noted fall-back to single reads waits while work runs, since progress texts would soon replace
// it. The first status set with busy() false carries the note in brackets and clears the flag, so
// it is told once for each signal.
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

// Returns an invalid colour for Mark::None, which refreshTable takes as the order to clear the
// background.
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

// The reverse of channelCell and moduleCell: a field's place in its list is the row in the channel
// table or the column in the module table. A field found in neither list would give a column past
// the end and so a null item, which refreshTable does not expect.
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

// Locks the controls that start work or change the profile, the station or the write options, so
// that a result is shown against the same settings it was started with. The site fields stay open:
// they can be filled in during a long write and are read when the record is stamped.
void ModuleConfig::setBusy(bool busy, const QString &what)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_ui->readAllButton, m_ui->openButton, m_ui->saveButton, m_ui->compareButton,
             m_ui->writeButton, m_ui->exportButton, m_ui->profileViewButton, m_ui->lineSettingsBox,
             m_ui->stationBox, m_ui->channelTable, m_ui->moduleTable, m_ui->stationsEdit,
             m_ui->foundStationsButton, m_ui->stopOnErrorBox, m_ui->batchWriteButton,
             m_ui->tagsButton})
        w->setEnabled(!busy);
    m_ui->progressBar->setVisible(busy);
    m_ui->cancelButton->setVisible(busy);
    if (busy) {
        // Belongs to the work before; a line lost from now on has to be told anew.
        m_toldLineLost = false;
        // A range of 0 to 1 shows an empty bar, whereas 0 to 0 would turn on Qt's moving busy
        // display.
        m_ui->progressBar->setRange(0, 1);
        m_ui->progressBar->setValue(0);
        setStatus(what);
    }
}

// Serves the session and the batch. The range is set on each step because the total comes with the
// signal and is not known to setBusy.
void ModuleConfig::onProgress(int done, int total, const QString &step)
{
    m_ui->progressBar->setRange(0, total);
    m_ui->progressBar->setValue(done);
    setStatus(step + QStringLiteral("…"));
}

// --- the table ----------------------------------------------------------------------------

void ModuleConfig::showProfile()
{
    // Marks and tips speak of the last read, comparison or write and would be wrong beside the
    // profile's own values, so they go before the table is redrawn.
    m_marks.fill(Mark::None);
    m_tips.fill(QString());
    m_differences = 0;
    // An empty snapshot, used while there is no profile, makes refreshTable put a dash into the
    // cells.
    m_shown = m_profile ? device::snapshotOf(*m_profile) : device::Snapshot{};
    m_profileView = m_profile.has_value();
    m_ui->viewLabel->setText(
        m_profile ? QCoreApplication::translate("ModuleConfig", "表中为：配置（%1），可编辑")
                        .arg(m_profileSource)
                  : QCoreApplication::translate("ModuleConfig",
                                                "表中为：尚无数据（读取全部或打开配置文件）"));
    refreshTable();
}

// Shows values that came from a module, locked against editing. Marks and tips are left alone, so
// onReadFinished and onApplyFinished have to fill them before they call this.
void ModuleConfig::showValues(const device::Snapshot &values)
{
    m_shown = values;
    m_profileView = false;
    m_ui->viewLabel->setText(
        QCoreApplication::translate("ModuleConfig", "表中为：模块的值（%1读取）")
            .arg(QDateTime::currentDateTime().toString("HH:mm:ss")));
    refreshTable();
}

// Draws m_shown, m_marks and m_tips into both tables; a caller changes those members first and
// then calls this, since a change to them alone shows nothing.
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
        // An unmarked cell has its background role cleared, so it returns to the table's own
        // colour. Left out, the mark of an earlier run would stay on a cell that no longer has
        // one.
        if (const QColor colour = markColour(m_marks[i]); colour.isValid())
            it->setBackground(colour);
        else
            it->setData(Qt::BackgroundRole, QVariant());
        // Rebuilt on each call, because the same items serve the editable profile and the locked
        // values of a module.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_profileView && isEditable(cell.field))
            flags |= Qt::ItemIsEditable;
        it->setFlags(flags);
    }
    // Comes after the texts, as 已校验 adds a second line to a cell and changes the height its row
    // needs.
    fitTable(m_ui->channelTable);
    fitTable(m_ui->moduleTable);
}

// Works on a copy and takes it over only when setProfileValue accepts the value, so a refused one
// leaves m_profile as it was. Without a profile, or for a cell that cannot be edited, it returns
// false and says nothing; a value that fails its check is told in a message.
bool ModuleConfig::edit(Cell cell, const QString &text)
{
    if (!m_profile || !isEditable(cell.field))
        return false;
    device::Profile changed = *m_profile;
    QString error;
    bool ok = false;
    const QStringList entries = listOf(cell.field);
    if (!entries.isEmpty()) {
        // The place in the list is the code itself, 0 for the first entry. The sensor types are
        // the exception: their list has an order of its own, so the place is first translated by
        // ListIndex_to_type.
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
        // A field without a case of its own is parsed as a station address, so a new number field
        // needs its own case here.
        default:
            parsed = device::parseStationAddress(text);
            break;
        }
        if (parsed) {
            // The offset has to get its sign back: a parsed word of 65526 is passed on as -10 and
            // not as 65526.
            const qint64 value =
                cell.field == Field::Offset ? qint64(static_cast<std::int16_t>(*parsed)) : *parsed;
            ok = device::setProfileValue(changed, cell, value, &error);
        } else {
            error = parsed.error;
        }
    }
    // The profile still holds the old value, and the table is redrawn from it after the message.
    if (!ok) {
        showMessage(this, error, QMessageBox::Warning);
        showProfile();
        return false;
    }
    m_profile = changed;
    // Tested first so that the suffix does not pile up: after three edits of a.json the source
    // still reads a.json，已修改.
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
    // A scheduler without a port object counts as closed too. The user is told here, in the status
    // line and in a message, so callers simply return on false.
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
    // Both readAll and compare start the same read, and onReadFinished has nothing but this to
    // tell which of them asked.
    m_work = Work::ReadAll;
    // The controls are locked before the session starts; the other way round, a result that came
    // at once would unlock them first and leave the window locked afterwards.
    setBusy(true, QCoreApplication::translate("ModuleConfig", "读取全部…"));
    m_session->readAll(station());
}

// Stands guard before the places that dereference m_profile without a test of their own, in
// comparing and in writing.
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
    // Opening and editing are locked from here on, so the profile that onReadFinished compares
    // with is the one loaded when the button was pressed.
    setBusy(true, QCoreApplication::translate("ModuleConfig", "比较：读取模块…"));
    m_session->readAll(station());
}

// Ends a plain read as well as a comparison. A plain read replaces m_profile only when it is
// complete and profileOf can make a profile of it; otherwise the values are shown locked, and the
// earlier profile stays in memory for saving and writing. A comparison leaves m_profile alone in
// any case.
void ModuleConfig::onReadFinished(const device::ReadResult &result)
{
    // Taken and reset in one step, so a later result cannot be mistaken for this piece of work.
    const Work work = std::exchange(m_work, Work::None);
    setBusy(false);
    // Makes the lineClosed handler leave the status line alone, which keeps the text set below
    // with its account of how far the read got.
    m_toldLineLost = result.lineLost;
    m_marks.fill(Mark::None);
    m_tips.fill(QString());
    m_differences = 0;
    // Reading checks nothing against a wanted value, so the record goes out with no cell marked as
    // verified.
    std::array<bool, device::kCellCount> none{};
    if (work == Work::ReadAll) {
        QString why;
        std::optional<device::Profile> read =
            result.complete ? device::profileOf(result.values, &why) : std::nullopt;
        if (read) {
            m_profile = read;
            m_profileSource = QCoreApplication::translate("ModuleConfig", "从模块读取");
        }
        // Cells without a value turn grey. The marks last only on the way through showValues, for
        // showProfile clears them.
        for (const Cell &cell : device::allCells())
            if (!result.values.value(cell))
                m_marks[device::cellIndex(cell)] = Mark::Unconfirmed;
        if (read) {
            showProfile();
            // Replaces the label that showProfile has just written: the values are now the
            // profile, but the user should see that they came from the module, and when.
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
        // A read that broke off before the station address arrived gives no record, and the one
        // from earlier work stays ready for export. Any other read, even an incomplete one,
        // replaces it.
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
        // A difference without a module value is a cell that was not read: grey, because nothing
        // is known about it, where amber means two known values that differ.
        m_marks[i] = d.module ? Mark::Differs : Mark::Unconfirmed;
        m_tips[i] = QCoreApplication::translate("ModuleConfig", "配置：%1")
                        .arg(device::displayText(d.cell, d.profile));
    }
    m_differences = int(differences.size());
    showValues(result.values);
    // showValues writes the label afresh, so the comparison's part can be added only after that
    // call.
    m_ui->viewLabel->setText(m_ui->viewLabel->text() +
                             QCoreApplication::translate("ModuleConfig",
                                                         "，与配置（%1）比较：%n处不同，黄色标出",
                                                         nullptr, m_differences)
                                 .arg(m_profileSource));
    // Has to be asked first. The list of names further down dereferences d.module, which is empty
    // for a cell that was not read, and that branch is reached only with a complete read.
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
    // A comparison leaves the same kind of record as a plain read, with the module's values and
    // not the profile's, and it does so even when it broke off.
    rememberRecord(QCoreApplication::translate("ModuleConfig", "读取记录"), result.values, none);
    emit workFinished();
}

// --- writing -------------------------------------------------------------------------------

void ModuleConfig::writeModule()
{
    // Each check can stop the write before anything is sent, and the question comes last, so that
    // a yes is followed by the write and not by another refusal.
    if (busy())
        return;
    if (!profileLoaded())
        return;
    device::ApplyOptions options;
    options.lineSettings = m_ui->lineSettingsBox->isChecked();
    // The profile's line settings are examined only when they are to be written. With the box
    // clear, a profile whose line settings have a problem can still give its channel values to a
    // module.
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
    // The station box says where the module answers now. The address inside the profile is a value
    // like the others and plays no part in reaching it.
    m_session->apply(station(), *m_profile, options);
}

// One question for the whole write, naming how much it changes in the module; at station 0
// on a line where several modules answered, it says first that every one of them is written.
bool ModuleConfig::confirmWrite(const device::ApplyOptions &options)
{
    // Adds up the plan made with the same options as the write, so the number in the question fits
    // what is sent: steps of 8, 8 and 4 values are told as 20.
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

// Turns the check of each cell into a mark, a tip and, where it failed, an entry in the list of
// failures. Then come the table with the values read back, the summary in the status line, at most
// one message, and the record.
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
        // Counted as a failure although the write went out, because without the value read back it
        // is not known what the module now holds.
        case device::CheckState::NotRead:
            m_marks[i] = Mark::Failed;
            m_tips[i] =
                QCoreApplication::translate("ModuleConfig", "已写入%1，未能读回").arg(wanted);
            failed << QCoreApplication::translate("ModuleConfig", "%1（未能读回）")
                          .arg(device::cellName(check.cell));
            break;
        // Grey and not in the list of failures: the summary counts neither this cell as verified
        // nor as failed, and its tip names the value it was meant to get.
        case device::CheckState::NotWritten:
            m_marks[i] = Mark::Unconfirmed;
            m_tips[i] = QCoreApplication::translate("ModuleConfig", "未写入（应为%1）").arg(wanted);
            break;
        }
    }
    // The table shows what the module returned and not what was wanted; a cell that differs names
    // the wanted value in its tip.
    showValues(result.readBack.values);
    m_ui->viewLabel->setText(m_ui->viewLabel->text() +
                             QCoreApplication::translate(
                                 "ModuleConfig", "，写入后读回：绿色为已校验，红色为未通过校验"));
    // With 40 cells verified and 2 failed the summary reads 写入模块：40项已校验，2项未通过校验, followed by the
    // note on single writes and the error, where there are any.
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

    // One message at the most, the gravest first: a lost line or a cancel gives none, an error
    // goes before the list of failed cells, and the notice about new line settings comes only when
    // neither applies and everything was written.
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
        // The box was locked while the write ran, so it still tells whether the line settings were
        // part of it, and m_profile still holds the values that were sent.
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
    // After a lost line a record is made only if the station address had been read back. Writes
    // that failed or were cancelled with the port still open are recorded too, with the verified
    // flags showing which cells are certain.
    if (!result.lineLost || result.readBack.values.value({Field::Station, -1}))
        rememberRecord(QCoreApplication::translate("ModuleConfig", "写入与校验记录"),
                       result.readBack.values, verified);
    emit workFinished();
}

// --- files ---------------------------------------------------------------------------------

bool ModuleConfig::openProfile(const QString &path)
{
    // The limit stops a wrongly chosen large file from being loaded. Whether reading or parsing
    // fails, the method returns before m_profile is assigned, so the profile already in the window
    // survives.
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

// Saves m_profile, which is not what the table shows after a comparison or a write: then the table
// holds the module's values, and the file still gets the profile.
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
    // The file's name replaces the whole source text and with it a trailing ，已修改, since the
    // profile and the file now agree.
    m_profileSource = QFileInfo(path).fileName();
    // Redrawn for the sake of the new label, but only in the profile view. After a comparison or a
    // write, showProfile would throw away the module's values and their marks.
    if (m_profileView)
        showProfile();
    setStatus(QCoreApplication::translate("ModuleConfig", "配置已保存到%1").arg(path));
    return true;
}

// Makes the finished read or write the record that the next export takes, in place of the one
// before.
void ModuleConfig::rememberRecord(const QString &title, const device::Snapshot &values,
                                  const std::array<bool, device::kCellCount> &verified)
{
    device::Record record;
    record.title = title;
    record.values = values;
    record.verified = verified;
    const std::optional<std::uint16_t> read = values.value({Field::Station, -1});
    // Two addresses are in play. The tags follow the one the module reports, while record.station
    // keeps the one in the station box, at which a later loop check reaches the module: a module
    // set to 5 and read through station 0 gets the tags of 5 and is asked again at 0.
    stampRecord(record, read ? int(*read) : int(station()));
    record.station = station();
    m_record = record;
    // From now on an export takes this single record, even if a batch ran before it.
    m_recordIsBatch = false;
}

// Fills in what does not come from the module: time, port, program version, site, and the tags
// stored for that site and station.
void ModuleConfig::stampRecord(device::Record &record, int station) const
{
    record.when = QDateTime::currentDateTime();
    // Calling an empty std::function throws, so a window without this callback leaves the port
    // blank.
    record.port = m_portText ? m_portText() : QString();
    record.version = appinfo::versionText();
    record.site = recordSite();
    record.tags = device::loadSiteTags(record.site.site).stationTags(station);
}

device::RecordSite ModuleConfig::recordSite() const
{
    // Trimmed because the tags are stored under the site's name: a stray blank at the end would
    // otherwise make it another site, without tags.
    return {m_ui->siteEdit->text().trimmed(), m_ui->cabinetEdit->text().trimmed(),
            m_ui->operatorEdit->text().trimmed()};
}

void ModuleConfig::siteEdited()
{
    device::saveRecordSite(recordSite());
}

// Writes whichever record the last finished work left. It sends nothing to the module; a loop
// check has to be in the record before the call.
bool ModuleConfig::exportRecord(const QString &path)
{
    if (!m_record && !(m_recordIsBatch && m_batchRecord)) {
        showMessage(this,
                    QCoreApplication::translate("ModuleConfig",
                                                "没有可导出的记录：请先读取全部、比较或写入模块"),
                    QMessageBox::Warning);
        return false;
    }
    // The kind of the last work decides, as m_record and m_batchRecord can both be filled at the
    // same time.
    const bool batch = m_recordIsBatch && m_batchRecord;
    QString error;
    bool ok = false;
    // The path's ending picks the format, in capitals or not: a.PDF becomes a PDF, and anything
    // else is written as CSV.
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        ok = batch ? device::writeBatchRecordPdf(*m_batchRecord, path, &error)
                   : device::writeRecordPdf(*m_record, path, &error);
    } else {
        const base::SaveResult saved = base::saveFile(
            path, batch ? device::batchRecordCsv(*m_batchRecord) : device::recordCsv(*m_record));
        ok = saved.ok;
        if (!ok)
            error = QCoreApplication::translate("ModuleConfig", "无法写入%1：%2")
                        .arg(path, saved.reason);
    }
    // Both formats report through ok and error, so a failure is told here once, whichever writer
    // it came from.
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
    // A name typed without an ending gets one, while plant.old keeps its own.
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
    // Only a bare name needs the chosen filter: the lower-case csv is found in the pattern *.csv,
    // and any other choice gives .pdf. With an ending present the filter is ignored, since
    // exportRecord goes by the ending alone.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter.contains(QStringLiteral("csv")) ? QStringLiteral(".csv")
                                                       : QStringLiteral(".pdf");
    exportWithLoopCheck(path);
}

// --- the record's loop check ---------------------------------------------------------------

void ModuleConfig::exportWithLoopCheck(const QString &path)
{
    if (busy())
        return;
    // Asked directly and not through the method portOpen(), which would show a message: a closed
    // port is no obstacle here, the record just goes out without a fresh loop check.
    const bool portOpen = m_scheduler->comm() && m_scheduler->comm()->PortOpen();
    if (!m_record || m_recordIsBatch || !portOpen) {
        // A batch's record has its loop checks; without a port the record says it has none.
        exportRecord(path);
        emit workFinished();
        return;
    }
    setBusy(true, QCoreApplication::translate("ModuleConfig", "回路检查…"));
    // Returns before the file exists: the callback writes it once the check is in, and path is
    // copied into the callback for that. The module is asked at the record's station, not at the
    // one now in the box.
    m_loop->read(static_cast<std::uint8_t>(m_record->station),
                 [this, path](const device::LoopCheck &check) {
                     setBusy(false);
                     m_record->loop = check;
                     // The record's time moves on from the read or write to the loop check, the
                     // newest values in it.
                     m_record->when = QDateTime::currentDateTime();
                     exportRecord(path);
                     emit workFinished();
                 });
}

// --- one profile to many stations ----------------------------------------------------------

void ModuleConfig::takeFoundStations()
{
    // A window without this callback is treated like a search that found nothing, and ends in the
    // message below.
    std::vector<int> found = m_foundStations ? m_foundStations() : std::vector<int>{};
    // Station 0 is every module: a batch writes each one at its own address.
    found.erase(std::remove_if(found.begin(), found.end(), [](int s) { return s < 1 || s > 247; }),
                found.end());
    if (found.empty()) {
        showMessage(this,
                    QCoreApplication::translate(
                        "ModuleConfig",
                        "查找模块在本次运行中尚未找到任何站：请先用 工具 → 查找模块… "
                        "查找线路上的站"),
                    QMessageBox::Warning);
        return;
    }
    std::sort(found.begin(), found.end());
    // writeStations parses this field again, so the text has to stay in a form that
    // parseStationList understands.
    m_ui->stationsEdit->setText(device::stationListText(found));
    setStatus(QCoreApplication::translate("ModuleConfig", "站地址列表：查找模块找到的%1个站")
                  .arg(found.size()));
}

// Writes the channel values of the profile to the listed stations one after another. The table is
// filled in the order of the list before the start, because onBatchStation looks for its station
// there and onBatchFinished matches results to rows by position.
void ModuleConfig::writeStations()
{
    if (busy())
        return;
    if (!profileLoaded())
        return;
    const device::StationListParse list = device::parseStationList(m_ui->stationsEdit->text());
    if (!list.error.isEmpty()) {
        showMessage(this, list.error, QMessageBox::Warning);
        return;
    }
    if (!portOpen())
        return;
    std::size_t values = 0;
    // Counted with default options whatever the line settings box says, because a batch sends the
    // channel values alone; a ticked box only adds a sentence to the question.
    for (const device::WriteStep &step : device::applyPlan(*m_profile, {}))
        values += step.values.size();
    QString text = QCoreApplication::translate(
                       "ModuleConfig", "将向%1个站（%2）依次写入配置的通道参数，每站%3个值，"
                                       "并逐站读回校验。")
                       .arg(list.stations.size())
                       .arg(device::stationListText(list.stations))
                       .arg(values);
    if (m_ui->lineSettingsBox->isChecked())
        text += QCoreApplication::translate(
            "ModuleConfig", "通信参数不写入多个站：同一个站地址会让所有模块地址相同。");
    text += QCoreApplication::translate("ModuleConfig", "是否写入？");
    if (!askQuestion(this, text))
        return;
    // Has to be empty before the rows are filled: with the result of an earlier batch in place,
    // fillBatchRow would not write 等待 for the stations still to come.
    m_batchResult.reset();
    QTableWidget *table = m_ui->batchTable;
    table->clearContents();
    table->setRowCount(int(list.stations.size()));
    for (std::size_t i = 0; i < list.stations.size(); ++i) {
        // A result with nothing but its station set stands for a station whose turn has not come.
        device::StationResult waiting;
        waiting.station = list.stations[i];
        fillBatchRow(int(i), waiting);
    }
    // Up to six rows in view; a longer list scrolls.
    constexpr int kRowsInView = 6;
    table->resizeRowsToContents();
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    // A minimum and not a fixed height, so the table can grow with the window: three stations ask
    // for three rows, and twenty for six.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                            2 * table->frameWidth() +
                            std::min(table->rowCount(), kRowsInView) * rowHeight);
    table->show();
    device::BatchOptions options;
    options.stopOnError = m_ui->stopOnErrorBox->isChecked();
    setBusy(true, QCoreApplication::translate("ModuleConfig", "写入多个站…"));
    m_batch->start(list.stations, *m_profile, options);
}

// Fills a row at three moments: while its station waits, when that station is finished, and once
// more at the end of the batch. It depends only on the result and on whether m_batchResult is set,
// so repeating it does no harm.
void ModuleConfig::fillBatchRow(int row, const device::StationResult &result)
{
    using device::StationOutcome;
    QTableWidget *table = m_ui->batchTable;
    const std::optional<std::uint16_t> id = result.apply.readBack.values.value({Field::Id, -1});
    QString loop;
    if (result.loop.taken) {
        int enabled = 0;
        int normal = 0;
        // A disabled channel counts on neither side: with six enabled channels, five of them
        // normal, the cell reads 5/6 正常.
        for (const device::LoopChannel &c : result.loop.channels) {
            enabled += c.enabled ? 1 : 0;
            normal += c.enabled && c.state == device::LoopState::Normal ? 1 : 0;
        }
        loop = QCoreApplication::translate("ModuleConfig", "%1/%2 正常").arg(normal).arg(enabled);
    }
    QStringList notes = result.differences;
    // The error goes in front of the differences, since the column cuts a long note short at its
    // right end.
    if (!result.error.isEmpty())
        notes.prepend(result.error);
    // False for a station that has not run and has no checks. During the batch such a row reads
    // 等待; once m_batchResult is set it gets the text of its outcome, because no turn will follow.
    const bool ran = result.outcome != StationOutcome::NotRun || !result.apply.checks.empty();
    const QStringList cells{
        QString::number(result.station),
        id ? QString::number(*id) : QString(),
        ran || m_batchResult ? device::stationOutcomeText(result.outcome)
                             : QCoreApplication::translate("ModuleConfig", "等待"),
        result.apply.checks.empty() ? QString()
                                    : QStringLiteral("%1/%2")
                                          .arg(result.apply.count(device::CheckState::Verified))
                                          .arg(result.apply.checks.size()),
        loop,
        notes.join(QStringLiteral("；"))};
    Mark mark = Mark::None;
    // Written without a default, so that a compiler can warn when an outcome is added and has no
    // colour yet.
    switch (result.outcome) {
    case StationOutcome::Verified:
        mark = Mark::Verified;
        break;
    case StationOutcome::Differs:
    case StationOutcome::Refused:
    case StationOutcome::Failed:
    case StationOutcome::LineLost:
        mark = Mark::Failed;
        break;
    case StationOutcome::NoReply:
    case StationOutcome::Cancelled:
        mark = Mark::Unconfirmed;
        break;
    case StationOutcome::NotRun:
        break;
    }
    for (int column = 0; column < int(cells.size()); ++column) {
        // The table owns its items and deletes the one that setItem replaces, so rows can be
        // refilled without clearing them.
        auto *it = new QTableWidgetItem(cells[column]);
        if (column < 4)
            it->setTextAlignment(Qt::AlignCenter);
        if (column == 2 && mark != Mark::None)
            it->setBackground(markColour(mark));
        if (column == 5)
            it->setToolTip(notes.join(u'\n'));
        table->setItem(row, column, it);
    }
}

// The signal brings no row number, so the row is found by its address. The station column was
// filled before the batch started, which is why its item is used without a test for null.
void ModuleConfig::onBatchStation(const device::StationResult &result)
{
    for (int row = 0; row < m_ui->batchTable->rowCount(); ++row)
        if (m_ui->batchTable->item(row, 0)->text() == QString::number(result.station))
            fillBatchRow(row, result);
}

void ModuleConfig::onBatchFinished(const device::BatchResult &result)
{
    using device::StationOutcome;
    setBusy(false);
    // Set before the rows are filled again, so that stations the batch did not get to change from
    // 等待 to their final outcome.
    m_batchResult = result;
    m_toldLineLost = result.lineLost;
    for (std::size_t i = 0; i < result.stations.size(); ++i)
        fillBatchRow(int(i), result.stations[i]);

    device::BatchRecord record;
    record.title = QCoreApplication::translate("ModuleConfig", "批量写入记录");
    record.profileName = m_profileSource;
    // stampRecord works on a single module's record, so a temporary one is stamped and its time,
    // port, version and site are copied. Station 0 matters only for the tags, which are not taken
    // from it.
    device::Record heading;
    stampRecord(heading, 0);
    record.when = heading.when;
    record.port = heading.port;
    record.version = heading.version;
    record.site = heading.site;
    // Loaded once ahead of the loop; each page then picks the tags of its own station.
    const device::TagTable tags = device::loadSiteTags(record.site.site);
    for (const device::StationResult &s : result.stations) {
        device::Record page = device::stationPage(record, s);
        page.tags = tags.stationTags(s.station);
        record.stations.push_back(page);
    }
    m_batchRecord = record;
    // An export now takes the batch, until a single read or write makes its own record.
    m_recordIsBatch = true;

    // The outcomes fall into four groups that add up to the number of stations: verified, not
    // passed, silent, and not carried out. Ten stations may give 6, 2, 1 and 1; the last group is
    // left out of the text when it is 0.
    const int failed =
        result.count(StationOutcome::Differs) + result.count(StationOutcome::Refused) +
        result.count(StationOutcome::Failed) + result.count(StationOutcome::LineLost);
    QString summary = QCoreApplication::translate(
                          "ModuleConfig", "写入多个站：%1个站已写入并校验，%2个未通过，%3个无应答")
                          .arg(result.count(StationOutcome::Verified))
                          .arg(failed)
                          .arg(result.count(StationOutcome::NoReply));
    if (const int notRun =
            result.count(StationOutcome::NotRun) + result.count(StationOutcome::Cancelled))
        summary += QCoreApplication::translate("ModuleConfig", "，%1个未进行").arg(notRun);
    // A cancel is named before a lost line if the result reports both.
    if (result.cancelled)
        summary += QCoreApplication::translate("ModuleConfig", "（已取消）");
    else if (result.lineLost)
        summary += QCoreApplication::translate("ModuleConfig", "（串口已断开）");
    setStatus(summary);
    emit workFinished();
}

// --- the site's tags -----------------------------------------------------------------------

void ModuleConfig::editTags()
{
    const device::RecordSite site = recordSite();
    if (site.site.isEmpty()) {
        showMessage(this,
                    QCoreApplication::translate("ModuleConfig", "请先填写现场：位号表按现场保存"),
                    QMessageBox::Warning);
        return;
    }
    // Stored at once, so that the site remembered for the next start is the one whose tags are
    // being edited.
    device::saveRecordSite(site);
    auto *dialog = new TagsDialog(site.site, device::loadSiteTags(site.site), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The site's name is captured, so the tags go to the site the dialog was opened for, whatever
    // the field holds by then. The dialog can still be read here, because deletion on close is
    // left to the event loop.
    connect(dialog, &QDialog::accepted, this, [this, dialog, name = site.site] {
        device::saveSiteTags(name, dialog->tags());
        setStatus(QCoreApplication::translate("ModuleConfig", "现场%1的位号已保存（%2个）")
                      .arg(name)
                      .arg(dialog->tags().size()));
    });
    // open() returns at once and keeps the event loop of the program running, unlike exec(); the
    // outcome arrives through accepted, and a cancelled dialog saves nothing.
    dialog->open();
}
