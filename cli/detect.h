#pragma once

#include "cli/ending.h"
#include "cli/line.h"
#include "cli/unit.h"

#include <QByteArray>
#include <QTimer>
#include <memory>

class cAutoComm;
class cComm;
class PortMap;

namespace cli
{

// `detect`: the window's port and rate search (COM1 to COM16, or only the port given), told
// as the port, its device, the rate and the station that answered.
class DetectCommand : public Unit
{
    Q_OBJECT
public:
    // `port` as given with --port; empty: every COM number.
    DetectCommand(PortMap &ports, QString port, Ending ending);
    ~DetectCommand() override;

    void start() override;

private:
    void answered(const QByteArray &data);
    void searched();

    PortMap &m_ports;
    QString m_given;
    PortChoice m_port;
    Ending m_ending;
    std::unique_ptr<cComm> m_comm;
    QTimer m_pollTimer;   // lent to the port object
    QTimer m_detectTimer; // lent to the detector
    std::unique_ptr<cAutoComm> m_detector;
    QByteArray m_probe;
    bool m_detected = false;
    bool m_collision = false; // the answer came from several modules
};

} // namespace cli
