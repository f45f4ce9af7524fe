#pragma once

#include "live/livecycle.h"
#include "session/blockread.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace modbus
{
class LineScheduler;
}

namespace live
{

// What 开始 reads once: each channel's sensor type code and enable state.
struct ChannelSetup {
    std::array<std::optional<std::uint16_t>, reg::kChannelCount> types{};
    std::array<std::optional<std::uint16_t>, reg::kChannelCount> enables{};
};

// The live view's polling through the line scheduler: at start the channels' types and enable
// states, then one cycle per period, each a read of the eight temperatures (and of the eight
// resistances when asked). A cycle that cannot finish within the period is followed at once by
// the next; the poller says so, unless a read of the cycle had no reply: then the station is
// silent, and no period would help. While it polls, a network line that drops is connected
// again (cComm::keepNetworkLine) and the cycles meanwhile are rows in the state LineLost.
class LivePoller : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    LivePoller(modbus::LineScheduler *scheduler, Clock clock, QObject *parent = nullptr);
    ~LivePoller() override;

    void setPeriod(std::chrono::milliseconds period) { m_period = period; }
    std::chrono::milliseconds period() const { return m_period; }
    void setResistances(bool on) { m_resistances = on; }
    bool resistances() const { return m_resistances; }
    // Whether start() reads the channels' types and enable states first (the window shows them;
    // the CLI's poll reads temperatures alone).
    void setReadsSetup(bool on) { m_readsSetup = on; }

    void start(std::uint8_t station);
    void stop();
    bool running() const { return m_running; }
    // A cycle's reads are on the line (not waiting for the next period).
    bool cycleRunning() const { return m_running && !m_next.isActive(); }
    std::uint8_t station() const { return m_station; }

signals:
    void setupRead(const live::ChannelSetup &setup);
    // `read`: the transaction that decided the cycle (the first that failed, else the last), for
    // a front end that tells a failed cycle in words.
    void cycleDone(const live::Cycle &cycle, const modbus::Result &read);
    // Whether the last cycle, every read of which had its reply, took the period or longer, and
    // how long it took.
    void overrun(bool tooShort, std::chrono::milliseconds took);
    // A read of the last cycle had no reply from the station.
    void noReply(std::uint8_t station);
    // The port went away: polling has stopped.
    void lineLost();

private:
    void readSetup();
    void startCycle();
    void temperaturesRead(const device::ChannelValues &values, const device::BlockOutcome &outcome);
    void resistancesRead(const device::ChannelValues &values, const device::BlockOutcome &outcome);
    void finishCycle();

    modbus::LineScheduler *m_scheduler;
    device::BlockReader m_reader;
    Clock m_clock;
    std::chrono::milliseconds m_period{1000};
    bool m_resistances = false;
    bool m_readsSetup = true;
    bool m_running = false;
    bool m_keepsLine = false; // the network line is kept for reconnects while polling
    std::uint8_t m_station = 0;
    QTimer m_next;
    QElapsedTimer m_cycleClock;
    Cycle m_cycle;
    modbus::Result m_read;
};

} // namespace live
