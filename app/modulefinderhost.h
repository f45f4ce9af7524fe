#pragma once

class cAutoComm;
class cComm;
namespace modbus
{
class LineScheduler;
}

// What 查找模块 may do to the main window, and nothing more: the dialog never reaches the
// form's controls, so a search cannot blank its boxes or decode into them.
class ModuleFinderHost
{
public:
    virtual ~ModuleFinderHost() = default;

    virtual modbus::LineScheduler *finderLine() const = 0;
    virtual cComm *finderComm() const = 0;
    // Closes an open port (the panel shows it closed), holds the window's other senders and
    // starts the search of every port and rate, which the window's monitor follows. The search
    // ends with the detector's AllOK; the window releases the line then. Null when a search is
    // running already.
    virtual cAutoComm *startPortSearch() = 0;
    // Selects COMn and the rate in the port panel, where the panel lists them.
    virtual void takePort(int port, int rate) = 0;
    // Puts the station into the station address box.
    virtual void takeStation(int station) = 0;
};
