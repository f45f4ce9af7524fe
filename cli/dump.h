#pragma once

#include "cli/profile.h"

namespace cli
{

// `dump [FILE]`: the module's configuration, read as the configuration window reads it, as a
// profile into FILE (written whole or not at all) or onto standard output.
class DumpCommand : public SessionCommand
{
    Q_OBJECT
public:
    // `file` empty or "-": standard output.
    DumpCommand(Target target, QString file, Ending ending);

    void start() override;

private:
    void save(const device::Snapshot &snapshot);

    QString m_file;
};

} // namespace cli
