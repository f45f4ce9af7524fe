#pragma once

#include "cli/exchange.h"
#include "cli/unit.h"
#include "device/profile.h"
#include "session/profileio.h"

namespace cli
{

// `compare FILE`: the module's configuration against a profile, a line per difference; a
// difference exits 1.
class CompareCommand : public Unit
{
    Q_OBJECT
public:
    CompareCommand(Target target, device::Profile profile, QString file, Ending ending,
                   QObject *parent = nullptr);

    void start() override;

private:
    void compare(const device::Snapshot &snapshot);

    Target m_target;
    device::Profile m_profile;
    QString m_file;
    Ending m_ending;
    device::ProfileSession m_session;
};

} // namespace cli
