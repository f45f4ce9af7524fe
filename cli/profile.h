#pragma once

#include "cli/ending.h"
#include "cli/exchange.h"
#include "device/profile.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace device
{
class ProfileSession;
struct ReadResult;
} // namespace device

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

// Reads every register of the module through `session`; `done` runs with the complete
// snapshot, any other end fails the run with the read's exit code and words.
void readConfiguration(device::ProfileSession &session, const Target &target, Ending &ending,
                       const QString &what, std::function<void(const device::Snapshot &)> done);

} // namespace cli
