#pragma once

#include "cli/ending.h"
#include "cli/unit.h"

class PortMap;

namespace cli
{

// `ports`: every COM number of the port map with its device, opened as a run would open it
// and closed again at once, and why it does not open.
class PortsCommand : public Unit
{
    Q_OBJECT
public:
    PortsCommand(PortMap &ports, int baud, Ending ending);

    void start() override;

private:
    PortMap &m_ports;
    int m_baud;
    Ending m_ending;
};

} // namespace cli
