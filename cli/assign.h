#pragma once

#include "cli/ending.h"
#include "cli/exchange.h"
#include "cli/ledger.h"
#include "cli/unit.h"
#include "session/assign.h"

#include <memory>

class cComm;

namespace cli
{

class AssignPortLine;

// `assign --to N [--baud R] [--parity P] [--stop S]`: one new module alone on the line gets its
// station address (and line settings), is restarted and proved by its ID at the new address.
// Every step is told as it ends.
class AssignCommand : public Unit
{
    Q_OBJECT
public:
    AssignCommand(Target target, cComm *comm, int portNumber, device::SerialSettings opened,
                  device::AssignTarget to, Ending ending);
    ~AssignCommand() override;

    void start() override;
    const WriteLedger *ledger() const override { return &m_ledger; }

private:
    void stepDone(device::AssignStep step, const modbus::Result &result, bool ok);
    void finished(const device::AssignReport &report);

    Target m_target;
    device::AssignTarget m_to;
    Ending m_ending;
    std::unique_ptr<AssignPortLine> m_line;
    std::unique_ptr<device::AssignSession> m_session;
    WriteLedger m_ledger;
    QStringList m_toWrite; // what the ledger has still to send
};

// The exit code of an addressing: 0 done, 1 refused (several modules, an exception, a target
// the line cannot take), 3 the port, 4 no module or none at the new address.
int assignExitCode(const device::AssignReport &report);

} // namespace cli
