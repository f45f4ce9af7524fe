#pragma once

#include <QObject>

namespace cli
{

class WriteLedger;

// One command of the program: started once on the event loop, it ends the run through its
// Ending with its exit code. The runner owns it and drops it when a stop signal ends the run.
class Unit : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start() = 0;
    // A stop signal came. True when the command ends by itself after what is running (a poll
    // after its cycle); false when the run ends at once and the command is dropped.
    virtual bool stopAfterRunning() { return false; }
    // What a writing command has done so far, for the words of an interruption; none for a
    // command that writes nothing.
    virtual const WriteLedger *ledger() const { return nullptr; }
};

} // namespace cli
