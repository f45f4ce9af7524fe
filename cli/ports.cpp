/*
 * Lists the port map's entries, tries to open each one and prints a result for it. The work is
 * done inside start(), and a port that does not open is a result and not a failure, so the exit
 * code is kDone either way.
 */
#include "cli/ports.h"

#include "cli/invocation.h"
#include "cli/line.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"

#include <QCoreApplication>

namespace cli
{

PortsCommand::PortsCommand(PortMap &ports, int baud, Ending ending)
    : m_ports(ports), m_baud(baud), m_ending(std::move(ending))
{
}

void PortsCommand::start()
{
    m_ports.refreshSystemPorts();
    const QMap<int, PortMap::Entry> entries = m_ports.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const int number = it.key();
        // Each port gets its own probe, so the reason read from it belongs to this port.
        cComm probe(m_ports);
        const bool opens = probe.OpenComm(number, m_baud, 0, 0) == cComm::Opened;
        probe.CloseComm();
        const QString reason = opens ? QString() : openFailureReason(probe);
        // Path and state go in with one arg() call, so a "%3" inside the path would be printed as
        // it stands.
        m_ending.out().result(
            QStringLiteral("COM%1 %2 %3")
                .arg(number)
                .arg(it->path, opens ? QCoreApplication::translate("cli", "可以打开")
                                     : QCoreApplication::translate("cli", "不能打开: ") + reason),
            {{QStringLiteral("port"), QStringLiteral("COM%1").arg(number)},
             {QStringLiteral("number"), number},
             {QStringLiteral("device"), it->path},
             {QStringLiteral("description"), it->description},
             {QStringLiteral("opens"), opens},
             {QStringLiteral("reason"), reason}});
    }
    if (entries.isEmpty())
        m_ending.out().note(QCoreApplication::translate("cli", "没有串口"));
    m_ending.end(kDone);
}

} // namespace cli
