#pragma once

#include "line/linescheduler.h"

#include <QAbstractTableModel>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Ui
{
class TrafficWindow;
}

// Which lines the traffic window shows. An outcome filter shows each transaction that ended
// so: its request and what came for it.
struct TrafficFilter {
    enum class Outcome { Any, NoReply, Exception, WrongReply };
    std::optional<modbus::Sender> sender; // none: every sender
    int station = -1;                     // -1: every station
    Outcome outcome = Outcome::Any;
};

// The traffic since the window opened (the history first), in a store as bounded as the
// scheduler's own; the rows shown are the filter's picks of it, by their number in the
// stream. Meanings are made only for the rows a view asks for.
class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Direction, Sender, Station, Hex, Meaning, ColumnCount };

    explicit TrafficModel(QObject *parent = nullptr);
    ~TrafficModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void reset(const std::deque<modbus::TrafficEntry> &entries);
    void clear();
    // Kept at once, shown at the next flush (within kFlushInterval).
    void add(const modbus::TrafficEntry &entry);
    void flush();
    static constexpr std::chrono::milliseconds kFlushInterval{500};
    void setFilter(const TrafficFilter &filter);
    // Paused, lines are still kept and shown when it resumes.
    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    // Every line kept, shown or not.
    int kept() const { return m_store->size(); }
    // The shown lines as the saved traffic log has them.
    QStringList shownLines() const;

signals:
    void senderSeen(modbus::Sender sender);

private:
    struct RowTexts {
        QString cells[ColumnCount];
        bool marked = false; // a no-reply, exception, wrong or late reply
    };
    static constexpr std::size_t kTextCache = 512;
    const RowTexts &rowTexts(std::int64_t number) const;
    modbus::TrafficEntry entryAt(std::int64_t number) const;
    std::optional<modbus::TrafficEntry> requestBefore(std::int64_t number) const;
    QString meaningOf(std::int64_t number, const modbus::TrafficEntry &entry) const;
    // Number of the line after the newest kept.
    std::int64_t end() const;
    // The filter's picks of the kept lines from m_considered to upTo.
    std::vector<std::int64_t> takePending(std::int64_t upTo);
    // The picks of lines that came, shown unless paused.
    void considerPending();
    // The filter runs again over every line kept (up to the pause).
    void restart();
    void dropForgotten();

    std::unique_ptr<modbus::TrafficHistory> m_store;
    std::int64_t m_forgotten = 0;  // lines the store dropped, oldest first
    std::int64_t m_considered = 0; // lines the filter has looked at
    std::deque<std::int64_t> m_shown;
    TrafficFilter m_filter;
    bool m_paused = false;
    std::int64_t m_pausedAt = 0; // the lines shown while paused end here
    // The request of the transaction the filter is in, for an outcome filter.
    std::int64_t m_lastRequest = -1;
    int m_lastRequestStation = -1;
    bool m_lastRequestPicked = false;
    // The senders seen since the window opened, in order of appearance.
    QList<modbus::Sender> m_senders;
    QTimer m_flush;
    mutable std::unordered_map<std::int64_t, RowTexts> m_texts;
};

// 工具 → 通信记录: every line the scheduler logs, as it comes, with a filter, pause and save.
// It follows the scheduler's signals while shown and reads its history only on opening.
class TrafficWindow : public QWidget
{
    Q_OBJECT
public:
    using HistoryReader = std::function<std::deque<modbus::TrafficEntry>()>;

    // `readHistory` defaults to the scheduler's history().
    explicit TrafficWindow(modbus::LineScheduler *scheduler, HistoryReader readHistory = {},
                           QWidget *parent = nullptr);
    ~TrafficWindow() override;

    TrafficModel *model() const { return m_model; }
    void setFilter(const TrafficFilter &filter);
    void setPaused(bool paused);
    // Writes the shown lines; tells the user when it cannot.
    bool saveShown(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void connectControls();
    void follow();
    void stopFollowing();
    void filterFromControls();
    void addSender(modbus::Sender sender);
    void updateCount();
    void askAndSave();

    std::unique_ptr<Ui::TrafficWindow> m_ui;
    modbus::LineScheduler *m_scheduler;
    HistoryReader m_readHistory;
    TrafficModel *m_model;
    QMetaObject::Connection m_following;
};

// A sender's name for people.
QString senderName(modbus::Sender sender);

// Writes traffic log lines whole or not at all, and tells a failure with the path and the
// system's reason. False when nothing was saved.
bool saveTrafficLines(QWidget *parent, const QString &path, const QStringList &lines);
