#pragma once

#include "cli/ending.h"
#include "cli/exchange.h"
#include "cli/unit.h"
#include "device/profile.h"
#include "session/profileio.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// What dump, compare and apply share: the profile file, a cell for scripts, the module's
// configuration read as the configuration window reads it.
namespace cli
{

// The profile in `file`, checked; with `lineSettings` also that its line settings can be
// written. None when it cannot be used (error says why: nothing is sent then).
std::optional<device::Profile> loadProfile(const QString &file, bool lineSettings, QString *error);

// {"param": "k", "cell": "CH5 K值", "channel": 5} of a cell.
QJsonObject cellJson(const device::Cell &cell);

// The words of a read of every register that stopped, while doing `what`.
QString readFailureText(const device::ReadResult &read, const QString &what, const Target &target);

// A command on the configuration window's profile session.
class SessionCommand : public Unit
{
    Q_OBJECT
protected:
    SessionCommand(Target target, Ending ending);

    // Reads every register of the module; `done` runs with the complete snapshot, any other end
    // fails the run with the read's exit code and words.
    void readConfiguration(const QString &what, std::function<void(const device::Snapshot &)> done);

    Target m_target;
    Ending m_ending;
    device::ProfileSession m_session;
};

} // namespace cli
