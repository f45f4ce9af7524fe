#pragma once

#include "app/modulefinderhost.h"
#include "session/assign.h"

#include <QString>

// What 新模块 may do to the main window beyond what 查找模块 may: read the port panel's line
// settings and open the port at others, through the panel, so that it shows where the line is.
class NewModuleHost : public ModuleFinderHost
{
public:
    // The rate, parity and stop bits chosen in the port panel.
    virtual device::SerialSettings panelSettings() const = 0;
    // Closes the open port, chooses these settings in the panel and opens it again; false with
    // the reason (the panel has told the user too).
    virtual bool reopenPort(const device::SerialSettings &settings, QString *error) = 0;
};
