#pragma once

#include "cli/ending.h"
#include "cli/unit.h"
#include "live/csvlog.h"
#include "live/livepoller.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cli
{

// `poll`: the live view's poller on the command's line, a row (or a JSON object) per cycle, the
// live view's CSV log, and the exit code by how many cycles had their reply.
class PollCommand : public Unit
{
    Q_OBJECT
public:
    struct Settings {
        std::uint8_t station = 0;
        QString portName;
        std::chrono::milliseconds period{1000};
        std::optional<int> count; // none: until stopped
        QString csvPath;          // empty: no log
    };

    PollCommand(modbus::LineScheduler *scheduler, Settings settings, Ending ending,
                QObject *parent = nullptr);
    ~PollCommand() override;

    void start() override;
    // The running cycle ends first (its row belongs in the log); none follows.
    bool stopAfterRunning() override;

private:
    void cycleDone(const live::Cycle &cycle, const modbus::Result &read);
    void end();

    Settings m_settings;
    Ending m_ending;
    live::LivePoller m_poller;
    live::CsvLog m_csv;
    int m_cycles = 0;
    int m_unanswered = 0;
    bool m_stopping = false;
};

} // namespace cli
