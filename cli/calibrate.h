#pragma once

#include "cli/ending.h"
#include "cli/exchange.h"
#include "cli/ledger.h"
#include "cli/unit.h"
#include "session/calibration.h"

#include <memory>

namespace cli
{

// `calibrate CH --reference T [--reads N]`: the channel read N times at the live view's period,
// its new offset computed and, unless the readings are unsteady or the correction is beyond
// the offset's range, written with the single offset write, read back and proved by N more
// readings.
class CalibrateCommand : public Unit
{
    Q_OBJECT
public:
    struct Settings {
        int channel = 0; // 0..7
        double reference = 0;
        int reads = device::kDefaultReads;
    };

    CalibrateCommand(Target target, Settings settings, Ending ending);
    ~CalibrateCommand() override;

    void start() override;
    const WriteLedger *ledger() const override { return &m_ledger; }

private:
    void measured(const device::CalibrationMeasure &measure);
    void checked(const device::CalibrationCheck &check);
    QJsonObject json(const device::CalibrationMeasure &measure) const;

    Target m_target;
    Settings m_settings;
    Ending m_ending;
    std::unique_ptr<device::CalibrationSession> m_session;
    WriteLedger m_ledger;
};

} // namespace cli
