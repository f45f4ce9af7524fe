#pragma once

#include "cli/profile.h"

namespace cli
{

// `compare FILE`: the module's configuration against a profile, a line per difference; a
// difference exits 1.
class CompareCommand : public SessionCommand
{
    Q_OBJECT
public:
    CompareCommand(Target target, device::Profile profile, QString file, Ending ending);

    void start() override;

private:
    void compare(const device::Snapshot &snapshot);

    device::Profile m_profile;
    QString m_file;
};

} // namespace cli
