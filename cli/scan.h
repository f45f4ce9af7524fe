#pragma once

#include "cli/ending.h"
#include "cli/unit.h"
#include "detect/stationscan.h"

#include <QObject>
#include <QString>
#include <memory>

class cComm;

namespace cli
{

// `scan`: the window's station scan over a range of stations, a line (or a JSON object) per
// station that answered; no station at all exits as no reply.
class ScanCommand : public Unit
{
    Q_OBJECT
public:
    struct Settings {
        detect::StationScan::Settings scan;
        QString portName; // for the messages
        int baud = 0;
    };

    ScanCommand(modbus::LineScheduler *scheduler, cComm *comm, Settings settings, Ending ending,
                QObject *parent = nullptr);
    ~ScanCommand() override;

    void start() override;

private:
    void ended();

    Settings m_settings;
    Ending m_ending;
    detect::StationScan m_scan;
};

} // namespace cli
