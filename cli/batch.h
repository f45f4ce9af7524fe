#pragma once

#include "cli/ending.h"
#include "cli/exchange.h"
#include "cli/unit.h"
#include "device/profile.h"
#include "device/record.h"
#include "session/batch.h"

#include <QString>
#include <optional>
#include <vector>

namespace cli
{

// `apply FILE --stations LIST [--stop-on-error] [--record FILE] [--tags FILE]`: 模块配置's
// 写入多个站. The channel settings go to every listed station in turn, each read back and
// loop-checked; a line per station, then the summary. Exit 0 when every station verified, 4
// when not one answered, 1 otherwise (3 when the port went away).
class BatchApplyCommand : public Unit
{
    Q_OBJECT
public:
    struct Settings {
        std::vector<int> stations;
        bool stopOnError = false;
        QString profileName;
        QString recordPath; // .pdf or else CSV; empty: no record
        device::RecordSite site;
        device::TagTable tags;
        QString lineText; // "COM1 9600 8N1"
    };
    BatchApplyCommand(Target target, device::Profile profile, Settings settings, Ending ending,
                      QObject *parent = nullptr);

    void start() override;

private:
    void stationDone(const device::StationResult &result);
    void finished(const device::BatchResult &result);
    bool writeRecord(const device::BatchResult &result);

    Target m_target;
    device::Profile m_profile;
    Settings m_settings;
    Ending m_ending;
    device::BatchApply m_batch;
};

// The exit code of a finished batch.
int batchExitCode(const device::BatchResult &result);

} // namespace cli
