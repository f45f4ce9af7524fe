#pragma once

#include "cli/ending.h"
#include "cli/unit.h"
#include "live/csvlog.h"
#include "live/livepoller.h"
#include "publish/publisher.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cli
{

// `poll`: the live view's poller on the command's line, for one station or several in turn, a
// row (or a JSON object) per cycle, the live view's CSV log, each cycle to an MQTT broker when
// asked, and the exit code by how many cycles had their reply.
class PollCommand : public Unit
{
    Q_OBJECT
public:
    struct Settings {
        std::vector<std::uint8_t> stations; // one, unless --stations
        bool severalStations = false;       // rows say their station
        QString portName;
        std::chrono::milliseconds period{1000};
        std::optional<int> count; // per station; none: until stopped
        QString csvPath;          // empty: no log
        bool quiet = false;
        std::optional<publish::PublishOptions> mqtt;
    };

    PollCommand(modbus::LineScheduler *scheduler, Settings settings, Ending ending,
                QObject *parent = nullptr);
    ~PollCommand() override;

    void start() override;
    // The running cycles end first (their rows belong in the log and with the broker); none
    // follows. The broker is told that the stations go offline, and the queue is kept.
    bool stopAfterRunning() override;

private:
    struct Station {
        std::unique_ptr<live::LivePoller> poller;
        int cycles = 0;
        int unanswered = 0;
        bool silent = false; // --quiet: the last cycle had no reply (told once)
        bool done = false;
    };

    void cycleDone(std::uint8_t station, const live::Cycle &cycle, const modbus::Result &read);
    void tellCycle(std::uint8_t station, int cycle, const live::Cycle &done,
                   const modbus::Result &read);
    bool anyCycleRunning() const;
    void end();
    void finish();

    Settings m_settings;
    Ending m_ending;
    modbus::LineScheduler *m_scheduler;
    std::map<std::uint8_t, Station> m_stations;
    live::CsvLog m_csv;
    std::unique_ptr<publish::Publisher> m_publisher;
    bool m_stopping = false;
    bool m_finishing = false; // the publisher is saying goodbye
};

} // namespace cli
