#pragma once

#include "cli/exchange.h"
#include "cli/ledger.h"
#include "cli/unit.h"
#include "device/profile.h"
#include "session/profileio.h"

namespace cli
{

// `apply FILE [--with-line-settings]`: the configuration window's 写入模块 of a profile, step
// by step on standard output, stopping at the first write the module does not confirm; then
// every written value read back and checked.
class ApplyCommand : public Unit
{
    Q_OBJECT
public:
    ApplyCommand(Target target, device::Profile profile, bool lineSettings, Ending ending,
                 QObject *parent = nullptr);

    void start() override;
    const WriteLedger *ledger() const override { return &m_ledger; }

private:
    void written(const device::WriteStep &step, const modbus::Result &result, bool confirmed);
    void applied(const device::ApplyResult &result);

    Target m_target;
    device::Profile m_profile;
    bool m_lineSettings;
    Ending m_ending;
    WriteLedger m_ledger;
    device::ProfileSession m_session;
};

} // namespace cli
