#pragma once

#include "cli/exchange.h"
#include "cli/unit.h"
#include "session/profileio.h"

namespace cli
{

// `dump [FILE]`: the module's configuration, read as the configuration window reads it, as a
// profile into FILE (written whole or not at all) or onto standard output.
class DumpCommand : public Unit
{
    Q_OBJECT
public:
    // `file` empty or "-": standard output.
    DumpCommand(Target target, QString file, Ending ending, QObject *parent = nullptr);

    void start() override;

private:
    void save(const device::Snapshot &snapshot);

    Target m_target;
    QString m_file;
    Ending m_ending;
    device::ProfileSession m_session;
};

} // namespace cli
