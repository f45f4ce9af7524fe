/*
 * Shows recorded line traffic as a table that can be filtered, paused and saved as text. Entries
 * are numbered in order of arrival; the model holds the numbers of the rows that pass the filter
 * and finds an entry in its store by its number less the count already forgotten. The window loads
 * the scheduler's history when it is shown and then follows new entries by signal until it is
 * closed. New entries are stored at once but join the table in batches on a timer. The filter
 * walks the entries in order and remembers the last request, so a changed filter starts the walk
 * again.
 */
#include "app/trafficwindow.h"

#include "app/messagebox.h"
#include "app/winplace.h"
#include "base/savefile.h"
#include "device/describe.h"
#include "line/trafficlog.h"
#include "modbus/codec.h"
#include "ui_trafficwindow.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QHideEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>

using modbus::TrafficEntry;

namespace
{

// Built on the first call and shared afterwards; it pairs the request and reply describers that
// frameMeaning() needs.
const modbus::FrameDescriber &describer()
{
    static const modbus::FrameDescriber describe{device::describeRequest, device::describeReply};
    return describe;
}

// The station is the frame's first byte, or -1 for a remark or an empty entry. The cast keeps high
// addresses positive: byte 0xF7 gives 247, where a signed char would give -9.
int frameStation(const TrafficEntry &entry)
{
    return entry.bytes.isEmpty() || modbus::isRemark(entry)
               ? -1
               : static_cast<std::uint8_t>(entry.bytes.at(0));
}

// An entry without a note matches none of the three specific outcomes, because an empty optional
// equals no value.
bool noteMatches(const TrafficEntry &entry, TrafficFilter::Outcome outcome)
{
    switch (outcome) {
    case TrafficFilter::Outcome::Any:
        return true;
    case TrafficFilter::Outcome::NoReply:
        return entry.note == modbus::Outcome::NoReply;
    case TrafficFilter::Outcome::Exception:
        return entry.note == modbus::Outcome::Exception;
    case TrafficFilter::Outcome::WrongReply:
        return entry.note == modbus::Outcome::WrongReply;
    }
    return false;
}

} // namespace

// Nobody gives an empty name. The translation context is written out because a free function has
// no tr() of its own.
QString senderName(modbus::Sender sender)
{
    switch (sender) {
    case modbus::Sender::Nobody:
        break;
    case modbus::Sender::Buttons:
        return QCoreApplication::translate("TrafficWindow", "面板按钮");
    case modbus::Sender::Live:
        return QCoreApplication::translate("TrafficWindow", "实时监测");
    case modbus::Sender::Scan:
        return QCoreApplication::translate("TrafficWindow", "查找模块");
    case modbus::Sender::Profile:
        return QCoreApplication::translate("TrafficWindow", "模块配置");
    case modbus::Sender::Cli:
        return QCoreApplication::translate("TrafficWindow", "命令行");
    case modbus::Sender::Assign:
        return QCoreApplication::translate("TrafficWindow", "新模块");
    case modbus::Sender::Calibration:
        return QCoreApplication::translate("TrafficWindow", "偏移校准");
    }
    return {};
}

TrafficModel::TrafficModel(QObject *parent)
    : QAbstractTableModel(parent), m_store(std::make_unique<modbus::TrafficHistory>())
{
    // Single shot: the first entry of a batch starts it and later ones do not restart it, so
    // steady traffic cannot put off the flush.
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushInterval);
    connect(&m_flush, &QTimer::timeout, this, &TrafficModel::flush);
}

TrafficModel::~TrafficModel() = default;

// A table has no child rows, so a valid parent must give 0.
int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The number must lie from m_forgotten up to, but not including, end(). With 300 entries
// forgotten, number 305 is at store index 5.
TrafficEntry TrafficModel::entryAt(std::int64_t number) const
{
    return m_store->at(static_cast<int>(number - m_forgotten));
}

// Looks back at no more than 16 entries and never past the oldest one kept: for number 100 it
// tries 99 down to 84. The result is empty when no request is found there.
std::optional<TrafficEntry> TrafficModel::requestBefore(std::int64_t number) const
{
    // A transaction's lines follow its request: a few steps back at most.
    for (std::int64_t n = number - 1; n >= m_forgotten && n >= number - 16; --n) {
        TrafficEntry e = entryAt(n);
        if (e.sent)
            return e;
    }
    return std::nullopt;
}

// A reply's bytes are explained with the help of its request; if that is no longer found, the
// request stays empty. A request or a remark needs no search.
QString TrafficModel::meaningOf(std::int64_t number, const TrafficEntry &entry) const
{
    if (modbus::isRemark(entry))
        return modbus::remarkText(entry);
    QByteArray request;
    if (!entry.sent) {
        if (const std::optional<TrafficEntry> r = requestBefore(number))
            request = r->bytes;
    }
    return modbus::frameMeaning(entry, request, describer());
}

// Builds a row's cell texts on first use and caches them by number. The reference holds until the
// cache is cleared, which a later call for another row may do, so use it at once.
const TrafficModel::RowTexts &TrafficModel::rowTexts(std::int64_t number) const
{
    auto found = m_texts.find(number);
    if (found != m_texts.end())
        return found->second;
    // Only the rows on screen are asked for: a small cache spares their redraws.
    if (m_texts.size() >= kTextCache)
        m_texts.clear();
    const TrafficEntry e = entryAt(number);
    RowTexts t;
    t.marked = e.note || e.late;
    t.cells[Time] = e.when.toString(QStringLiteral("HH:mm:ss.zzz"));
    t.cells[Direction] = modbus::isRemark(e) ? QStringLiteral("--")
                         : e.sent            ? QStringLiteral("TX")
                                             : QStringLiteral("RX");
    t.cells[Sender] = senderName(e.sender);
    // An entry without a station of its own, such as a remark, shows the station of the request
    // before it.
    int station = frameStation(e);
    if (station < 0) {
        if (const std::optional<TrafficEntry> r = requestBefore(number))
            station = frameStation(*r);
    }
    if (station >= 0)
        t.cells[Station] = QString::number(station);
    t.cells[Hex] = codec::GetHEXString(e.wire.isEmpty() ? e.bytes : e.wire);
    QString meaning = meaningOf(number, e);
    // Received frames get their delay in front of the meaning, as "(+12 ms)  meaning". A negative
    // delay means no time is known, and then just lateness is told. The trim drops the leading
    // space in the timing texts.
    if (!e.sent && !modbus::isRemark(e)) {
        QString timing;
        if (e.sinceRequestMs >= 0)
            timing =
                e.late
                    ? QCoreApplication::translate("modbus", " (+%1 ms, 迟到)").arg(e.sinceRequestMs)
                    : QStringLiteral(" (+%1 ms)").arg(e.sinceRequestMs);
        else if (e.late)
            timing = QCoreApplication::translate("modbus", " (迟到)");
        meaning =
            timing.trimmed() + (meaning.isEmpty() ? QString() : QStringLiteral("  ") + meaning);
    }
    t.cells[Meaning] = meaning;
    return m_texts.emplace(number, std::move(t)).first->second;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const std::int64_t number = m_shown[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::ForegroundRole:
        // An empty variant leaves the text colour to the view; entries with a note and late ones
        // turn dark red.
        return rowTexts(number).marked ? QVariant(QBrush(QColor(0xB0, 0x00, 0x00))) : QVariant();
    case Qt::DisplayRole:
        return rowTexts(number).cells[index.column()];
    // The time column's tip adds the date; the others repeat the cell, so that a text cut off by a
    // narrow column can be read whole.
    case Qt::ToolTipRole:
        return index.column() == Time
                   ? entryAt(number).when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                   : rowTexts(number).cells[index.column()];
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return tr("时间");
    case Direction:
        return tr("方向");
    case Sender:
        return tr("发送方");
    case Station:
        return tr("站号");
    case Hex:
        return tr("报文 (十六进制)");
    case Meaning:
        return tr("含义");
    default:
        return {};
    }
}

// One past the newest number, which is also the number the next entry will get.
std::int64_t TrafficModel::end() const
{
    return m_forgotten + m_store->size();
}

// Runs the filter over the entries from m_considered up to upTo and returns the numbers to show,
// in rising order. It moves m_considered and the last-request fields on, so an entry is judged
// once until restart() begins again.
std::vector<std::int64_t> TrafficModel::takePending(std::int64_t upTo)
{
    std::vector<std::int64_t> picks;
    for (; m_considered < upTo; ++m_considered) {
        const std::int64_t number = m_considered;
        const TrafficEntry e = entryAt(number);
        const int own = frameStation(e);
        const int requestStation = m_lastRequestStation;
        // Noted before any filter can skip the entry, since later replies and remarks are judged
        // by this request even when it is not shown itself.
        if (e.sent) {
            m_lastRequest = number;
            m_lastRequestStation = own;
            m_lastRequestPicked = false;
        }
        if (m_filter.sender && e.sender != *m_filter.sender)
            continue;
        // A request must match the station itself; another entry may also pass through its
        // request. With the filter at 5, a reply from 7 to a request for 5 is shown, and so is a
        // remark that follows that request.
        if (m_filter.station >= 0 && own != m_filter.station &&
            (e.sent || requestStation != m_filter.station))
            continue;
        if (m_filter.outcome == TrafficFilter::Outcome::Any) {
            picks.push_back(number);
            continue;
        }
        // Under an outcome filter a request is not picked by itself. If request 10 gets a plain
        // reply 11 and request 12 gets a no-reply remark 13, the picks are 12 and 13.
        if (e.sent || !noteMatches(e, m_filter.outcome))
            continue;
        // The transaction's request joins just before its outcome: rows only grow at the end.
        if (m_lastRequest >= m_forgotten && !m_lastRequestPicked &&
            (m_shown.empty() || m_shown.back() < m_lastRequest) &&
            (picks.empty() || picks.back() < m_lastRequest))
            picks.push_back(m_lastRequest);
        // Set even if the request could not be added, because after this outcome it would come out
        // of order.
        m_lastRequestPicked = true;
        picks.push_back(number);
    }
    return picks;
}

// While paused, entries stay unconsidered and wait in the store. The return on empty picks is
// needed, as a row insertion must cover at least one row: with 100 rows and 3 picks it covers 100
// to 102.
void TrafficModel::considerPending()
{
    if (m_paused)
        return;
    const std::vector<std::int64_t> picks = takePending(end());
    if (picks.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(picks.size()) - 1);
    m_shown.insert(m_shown.end(), picks.begin(), picks.end());
    endInsertRows();
}

// Refilters all kept entries. It changes the rows without row signals, so the caller must have a
// model reset open around it.
void TrafficModel::restart()
{
    m_shown.clear();
    m_considered = m_forgotten;
    m_lastRequest = -1;
    m_lastRequestStation = -1;
    m_lastRequestPicked = false;
    // While paused, a new filter reaches up to the pause point and no further, so later lines stay
    // hidden.
    const std::vector<std::int64_t> picks = takePending(m_paused ? m_pausedAt : end());
    m_shown.insert(m_shown.end(), picks.begin(), picks.end());
}

// Replaces the whole store and numbers the entries from 0 again. The text cache must go too, or
// old texts would appear under reused numbers.
void TrafficModel::reset(const std::deque<TrafficEntry> &entries)
{
    beginResetModel();
    m_texts.clear();
    m_flush.stop();
    m_store = std::make_unique<modbus::TrafficHistory>();
    m_forgotten = 0;
    m_senders.clear();
    for (const TrafficEntry &e : entries) {
        const int before = m_store->size();
        m_store->append(e);
        // An append to a store with room adds nothing here: 500 + 1 - 501 = 0. If the store drops
        // its oldest entry to make room, the sum is 500 + 1 - 500 = 1.
        m_forgotten += before + 1 - m_store->size();
        if (e.sender != modbus::Sender::Nobody && !m_senders.contains(e.sender))
            m_senders << e.sender;
    }
    m_pausedAt = end();
    restart();
    endResetModel();
    // Sent after the reset is closed, so that a slot which sets a filter opens a reset of its own
    // and not one inside this.
    for (const modbus::Sender s : m_senders)
        emit senderSeen(s);
}

void TrafficModel::clear()
{
    reset({});
}

void TrafficModel::setFilter(const TrafficFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    restart();
    endResetModel();
}

// The early return keeps a repeated pause from moving the pause point. On resuming, flush() brings
// in the lines that gathered meanwhile.
void TrafficModel::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    m_pausedAt = end();
    flush();
}

// Stores the entry at once but leaves its row to the timer. If the store dropped old entries,
// their rows go immediately, since their numbers can no longer be looked up.
void TrafficModel::add(const TrafficEntry &entry)
{
    const int before = m_store->size();
    m_store->append(entry);
    const std::int64_t dropped = before + 1 - m_store->size();
    if (dropped > 0) {
        m_forgotten += dropped;
        dropForgotten();
    }
    if (entry.sender != modbus::Sender::Nobody && !m_senders.contains(entry.sender)) {
        m_senders << entry.sender;
        emit senderSeen(entry.sender);
    }
    // Lines join the view a few times a second, not once a frame: each join redraws it.
    if (!m_flush.isActive())
        m_flush.start();
}

void TrafficModel::flush()
{
    m_flush.stop();
    considerPending();
}

// Row numbers rise, so forgotten ones all stand at the front and one removal covers them.
void TrafficModel::dropForgotten()
{
    std::size_t gone = 0;
    while (gone < m_shown.size() && m_shown[gone] < m_forgotten)
        ++gone;
    if (gone > 0) {
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        m_shown.erase(m_shown.begin(), m_shown.begin() + static_cast<std::ptrdiff_t>(gone));
        endRemoveRows();
    }
    // Entries can be dropped before they were considered, for instance during a long pause. With
    // 40 forgotten and 35 considered, the walk must go on at 40, as number 35 would give a
    // negative store index.
    m_considered = std::max(m_considered, m_forgotten);
    m_pausedAt = std::max(m_pausedAt, m_forgotten);
}

// Works from the entries and not from rowTexts(), so saving a long table does not churn the small
// cache.
QStringList TrafficModel::shownLines() const
{
    QStringList lines;
    for (const std::int64_t number : m_shown) {
        const TrafficEntry e = entryAt(number);
        lines << modbus::trafficLine(e, modbus::isRemark(e) ? QString() : meaningOf(number, e));
    }
    return lines;
}

TrafficWindow::TrafficWindow(modbus::LineScheduler *scheduler, HistoryReader readHistory,
                             QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::TrafficWindow>()),
      m_scheduler(scheduler), m_readHistory(std::move(readHistory)), m_model(new TrafficModel(this))
{
    // The default reader is called from follow(), after its check that there is a scheduler.
    if (!m_readHistory)
        m_readHistory = [scheduler] { return scheduler->history(); };
    m_ui->setupUi(this);
    fitOnScreenWhenShown(this);
    QTableView *table = m_ui->table;
    table->setModel(m_model);
    // One height for every row: the view then never measures 100,000 of them.
    const int rowHeight = table->fontMetrics().height() + 4;
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    QHeaderView *columns = table->horizontalHeader();
    columns->setStretchLastSection(true);
    const QFontMetrics fm = table->fontMetrics();
    columns->resizeSection(TrafficModel::Time,
                           fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    columns->resizeSection(
        TrafficModel::Direction,
        std::max(fm.horizontalAdvance(
                     m_model->headerData(TrafficModel::Direction, Qt::Horizontal).toString()),
                 fm.horizontalAdvance(QStringLiteral("TX"))) +
            20);
    columns->resizeSection(TrafficModel::Sender,
                           fm.horizontalAdvance(senderName(modbus::Sender::Live)) * 3 / 2 + 16);
    columns->resizeSection(
        TrafficModel::Station,
        fm.horizontalAdvance(
            m_model->headerData(TrafficModel::Station, Qt::Horizontal).toString()) +
            20);
    // A block read's reply of eight registers, 21 bytes, whole; longer frames show in the tip.
    columns->resizeSection(TrafficModel::Hex,
                           fm.horizontalAdvance(QStringLiteral("00 ")) * 21 + 16);

    // The invalid data marks the entry for all senders; filterFromControls() then leaves the
    // sender unset.
    m_ui->sender->addItem(tr("全部"), QVariant());
    // The spin box shows its special text at the minimum, so -1 reads as all stations while 0 to
    // 255 are real filters.
    m_ui->station->setRange(-1, 255);
    m_ui->station->setSpecialValueText(tr("全部"));
    // The spin box measures its numbers only, not the text shown for -1.
    const QFontMetrics boxFm = m_ui->station->fontMetrics();
    m_ui->station->setMinimumWidth(
        m_ui->station->sizeHint().width() +
        std::max(0, boxFm.horizontalAdvance(m_ui->station->specialValueText()) -
                        boxFm.horizontalAdvance(QStringLiteral("255"))));
    m_ui->station->setValue(-1);
    // The items carry the outcome as data, so the filter does not depend on their order in the
    // list.
    m_ui->outcome->addItem(tr("全部"), static_cast<int>(TrafficFilter::Outcome::Any));
    m_ui->outcome->addItem(tr("无应答"), static_cast<int>(TrafficFilter::Outcome::NoReply));
    m_ui->outcome->addItem(tr("异常应答"), static_cast<int>(TrafficFilter::Outcome::Exception));
    m_ui->outcome->addItem(tr("错误应答"), static_cast<int>(TrafficFilter::Outcome::WrongReply));
    // Connected after the controls are filled, so that filling them does not run the filter.
    connectControls();
    updateCount();
}

// The model is a child object and outlives m_ui, which the slots on its signals use, so the feed
// is cut first.
TrafficWindow::~TrafficWindow()
{
    stopFollowing();
}

void TrafficWindow::connectControls()
{
    connect(m_model, &TrafficModel::senderSeen, this, &TrafficWindow::addSender);
    connect(m_ui->sender, &QComboBox::currentIndexChanged, this,
            &TrafficWindow::filterFromControls);
    connect(m_ui->station, &QSpinBox::valueChanged, this, &TrafficWindow::filterFromControls);
    connect(m_ui->outcome, &QComboBox::currentIndexChanged, this,
            &TrafficWindow::filterFromControls);
    connect(m_ui->pause, &QPushButton::toggled, this, &TrafficWindow::setPaused);
    connect(m_ui->save, &QPushButton::clicked, this, &TrafficWindow::askAndSave);

    // New lines keep the view at the bottom only when it was there: a user reading stays put.
    auto atBottom = std::make_shared<bool>(true);
    // Taken before the insertion, because new rows raise the scroll bar's maximum and a view at
    // the bottom would no longer look so. Both handlers share the flag, which lives as long as
    // they do.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this, atBottom] {
        const QScrollBar *bar = m_ui->table->verticalScrollBar();
        *atBottom = bar->value() >= bar->maximum();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this, atBottom] {
        if (*atBottom)
            m_ui->table->scrollToBottom();
        updateCount();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TrafficWindow::updateCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_ui->table->scrollToBottom();
        updateCount();
    });
}

// A spontaneous event comes from the window system, such as a restore after minimising; the window
// is still following then.
void TrafficWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        follow();
}

void TrafficWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window still follows; a closed one lets its lines go.
    if (!event->spontaneous()) {
        // The feed is cut before clearing, so the emptied model stays empty; the next show loads
        // the history afresh.
        stopFollowing();
        m_model->clear();
    }
}

// The guard prevents a second connection, which would add each new entry twice. The history
// supplies the earlier entries, the signal the later ones.
void TrafficWindow::follow()
{
    if (m_following || !m_scheduler)
        return;
    m_model->reset(m_readHistory());
    m_following =
        connect(m_scheduler, &modbus::LineScheduler::trafficRecorded, m_model, &TrafficModel::add);
}

void TrafficWindow::stopFollowing()
{
    if (m_following)
        disconnect(m_following);
    // Emptied so that follow() sees no connection and can make a new one.
    m_following = {};
}

// A reset announces its senders again, so one already listed is skipped.
void TrafficWindow::addSender(modbus::Sender sender)
{
    const int data = static_cast<int>(sender);
    if (m_ui->sender->findData(data) < 0)
        m_ui->sender->addItem(senderName(sender), data);
}

void TrafficWindow::filterFromControls()
{
    TrafficFilter filter;
    if (const QVariant data = m_ui->sender->currentData(); data.isValid())
        filter.sender = static_cast<modbus::Sender>(data.toInt());
    filter.station = m_ui->station->value();
    filter.outcome = static_cast<TrafficFilter::Outcome>(m_ui->outcome->currentData().toInt());
    m_model->setFilter(filter);
}

// Sets the controls and the model together. The blocked signals would otherwise run the filter
// after each control, with the others still at their old values.
void TrafficWindow::setFilter(const TrafficFilter &filter)
{
    const QSignalBlocker a(m_ui->sender), b(m_ui->station), c(m_ui->outcome);
    int senderIndex = 0;
    if (filter.sender) {
        // The wanted sender may not have appeared in the traffic yet, so it is added before it is
        // looked up.
        addSender(*filter.sender);
        senderIndex = m_ui->sender->findData(static_cast<int>(*filter.sender));
    }
    m_ui->sender->setCurrentIndex(std::max(0, senderIndex));
    m_ui->station->setValue(filter.station);
    m_ui->outcome->setCurrentIndex(
        std::max(0, m_ui->outcome->findData(static_cast<int>(filter.outcome))));
    m_model->setFilter(filter);
}

// When the button differs, setting it runs this function once more through its signal. That inner
// call does the work, and the outer call then finds the model already in the wanted state.
void TrafficWindow::setPaused(bool paused)
{
    if (m_ui->pause->isChecked() != paused)
        m_ui->pause->setChecked(paused); // comes back here through toggled
    m_model->setPaused(paused);
    updateCount();
}

void TrafficWindow::updateCount()
{
    QString text = tr("显示 %1 行, 共 %2 行").arg(m_model->rowCount()).arg(m_model->kept());
    if (m_model->paused())
        text += tr(" (已暂停)");
    m_ui->count->setText(text);
}

void TrafficWindow::askAndSave()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("保存显示的通信记录"), QString(),
                                                      tr("文本文件 (*.txt);;所有文件 (*)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        saveShown(path);
}

bool TrafficWindow::saveShown(const QString &path)
{
    return saveTrafficLines(this, path, m_model->shownLines());
}

// Writes the lines as UTF-8, each ended by a newline. On failure the user sees the path and the
// reason, and the caller gets false.
bool saveTrafficLines(QWidget *parent, const QString &path, const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    const base::SaveResult saved =
        base::saveFile(path, text, base::SpecialTargets::Refuse, QIODevice::Text);
    if (!saved)
        showMessage(parent,
                    QCoreApplication::translate("frmMain", "通信记录未能保存到 %1:")
                            .arg(QDir::toNativeSeparators(path)) +
                        QStringLiteral("\r\n") + saved.reason,
                    QMessageBox::Warning);
    return saved.ok;
}
