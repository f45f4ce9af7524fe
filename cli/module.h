#pragma once

#include "cli/exchange.h"
#include "cli/ledger.h"
#include "cli/unit.h"

namespace cli
{

// `restart` and `reset`: one key written to one of the module's command registers.
class ModuleCommand : public Unit
{
    Q_OBJECT
public:
    enum class Kind { Restart, Reset };

    ModuleCommand(Target target, Kind kind, Ending ending);

    void start() override;
    const WriteLedger *ledger() const override { return &m_ledger; }

private:
    void restart();
    void reset();

    Kind m_kind;
    Ending m_ending;
    Exchange m_exchange;
    WriteLedger m_ledger;
};

} // namespace cli
