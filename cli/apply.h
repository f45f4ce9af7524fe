#pragma once

#include "cli/ledger.h"
#include "cli/profile.h"

namespace cli
{

// `apply FILE [--with-line-settings]`: the configuration window's 写入模块 of a profile, step
// by step on standard output, stopping at the first write the module does not confirm; then
// every written value read back and checked.
class ApplyCommand : public SessionCommand
{
    Q_OBJECT
public:
    ApplyCommand(Target target, device::Profile profile, bool lineSettings, Ending ending);

    void start() override;
    const WriteLedger *ledger() const override { return &m_ledger; }

private:
    void written(const device::WriteStep &step, const modbus::Result &result, bool confirmed);
    void applied(const device::ApplyResult &result);

    device::Profile m_profile;
    bool m_lineSettings;
    WriteLedger m_ledger;
};

} // namespace cli
