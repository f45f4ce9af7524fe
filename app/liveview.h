#pragma once

#include "app/mqttpublishing.h"
#include "live/csvlog.h"
#include "live/livecycle.h"
#include "live/livepoller.h"
#include "live/trendstore.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace modbus
{
class LineScheduler;
}

namespace Ui
{
class LiveView;
}

namespace live
{
class TrendPlot;
}

// 工具 → 实时监测: polls the eight channels of one station through the line scheduler, shows
// them in a table and a trend plot, and logs them to a CSV file. Non-modal: the main window's
// buttons go through the same scheduler between the polls.
class LiveView : public QWidget
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::array<int, 7> kPeriodsMs{500, 1000, 2000, 5000, 10000, 30000, 60000};

    // portOpen tells whether the scheduler's port is open; an empty clock is the system's.
    LiveView(modbus::LineScheduler *scheduler, std::function<bool()> portOpen, Clock clock = {},
             QWidget *parent = nullptr);
    ~LiveView() override;

    Ui::LiveView *ui() const { return m_ui.get(); }

    // The station of the next 开始 (the main window's 站地址 when the window opens).
    void setStation(int station);
    void start();
    void stop();
    bool polling() const { return m_poller.running(); }

    // 记录到文件… after its dialog: the log starts afresh at path. False, with a message
    // naming the file, when it cannot be written.
    bool startLog(const QString &path);
    void stopLog();
    bool logging() const { return m_log.isOpen(); }

    // A cycle into the table, the plot and the log.
    void showCycle(const live::Cycle &cycle);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Stats {
        int count = 0;
        double sum = 0;
        std::int16_t min = 0, max = 0;
    };

    void connectControls();
    void setUpTable();
    void applySetup(const live::ChannelSetup &setup);
    void showOverrun(bool tooShort, std::chrono::milliseconds took);
    void showNoReply(std::uint8_t station);
    void lineLost();
    void logClicked();
    void publishClicked();
    void updateControls();
    void updateStatus();
    std::chrono::milliseconds period() const;
    void setCell(int row, int column, const QString &text);
    // The four digital inputs after each cycle: one read of their register, shown in one line.
    void readInputs();

    std::unique_ptr<Ui::LiveView> m_ui;
    modbus::LineScheduler *m_scheduler;
    std::function<bool()> m_portOpen;
    Clock m_clock;
    live::LivePoller m_poller;
    live::CsvLog m_log;
    MqttPublishing m_mqtt;
    live::TrendStore m_store;
    live::TrendPlot *m_plot = nullptr;
    QTimer m_plotRefresh;
    std::array<Stats, reg::kChannelCount> m_stats{};
    std::array<bool, reg::kChannelCount> m_disabled{};
    qint64 m_cycles = 0;
    int m_fittingCycles = 0;
    bool m_noReplyNote = false;       // the note names a silent station, not the period
    std::optional<int> m_plotStation; // whose values the plot holds
    QString m_lineNote;
    int m_inputsId = 0; // the inputs' read on its way
};
