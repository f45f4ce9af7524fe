/*
 * Holds the steps that profile commands share: loading a file in stages, naming a cell for JSON
 * and reading the module's whole configuration. A failed loading stage returns none with an error
 * text, so a caller can stop before the line is opened. SessionCommand turns the session's
 * readFinished signal into either the caller's callback or a failed run.
 */
#include "cli/profile.h"

#include "base/readfile.h"
#include "device/applyplan.h"
#include "device/describe.h"
#include "device/parameters.h"
#include "device/profilefile.h"
#include "session/profileio.h"

#include <QCoreApplication>

namespace cli
{

std::optional<device::Profile> loadProfile(const QString &file, bool lineSettings, QString *error)
{
    const base::ReadResult read = base::readSmallFile(file, device::kProfileFileLimit);
    if (!read.contents) {
        *error =
            QCoreApplication::translate("cli", "无法读取配置文件 %1: %2").arg(file, read.reason);
        return std::nullopt;
    }
    const device::ProfileParse parsed = device::parseProfile(*read.contents);
    if (!parsed.profile) {
        *error = QCoreApplication::translate("cli", "配置文件 %1 无效: %2").arg(file, parsed.error);
        return std::nullopt;
    }
    // Checked on request only: a profile whose line settings cannot be written still loads for a
    // run that leaves them alone.
    if (lineSettings) {
        if (const auto problem = device::lineSettingsProblem(*parsed.profile)) {
            *error = QCoreApplication::translate("cli", "配置文件 %1: %2").arg(file, *problem);
            return std::nullopt;
        }
    }
    return parsed.profile;
}

QJsonObject cellJson(const device::Cell &cell)
{
    // The parameter's name as typed ("k", "stop" ...), from the register map.
    const std::optional<device::Param> param = device::paramAt(device::fieldBase(cell.field));
    // A field without a parameter keeps the "param" key with an empty string; "cell" still names
    // it.
    QJsonObject o{
        {QStringLiteral("param"), param ? QLatin1String(device::info(*param).name) : QString()},
        {QStringLiteral("cell"), device::cellName(cell)}};
    if (cell.channel >= 0)
        o.insert(QStringLiteral("channel"), cell.channel + 1);
    return o;
}

QString readFailureText(const device::ReadResult &read, const QString &what, const Target &target)
{
    return QCoreApplication::translate("cli", "%1: %2 (站 %3, %4)")
        .arg(what, device::outcomeWords(read.failure))
        .arg(target.station)
        .arg(target.portName);
}

// The session takes its scheduler from m_target because the parameter has been moved from. This
// needs m_target to be declared before m_session.
SessionCommand::SessionCommand(Target target, Ending ending)
    : m_target(std::move(target)), m_ending(std::move(ending)), m_session(m_target.scheduler)
{
}

// Meant for one call per command: the connection lasts as long as the object, so a second call
// would run both callbacks on each later read.
void SessionCommand::readConfiguration(const QString &what,
                                       std::function<void(const device::Snapshot &)> done)
{
    connect(&m_session, &device::ProfileSession::readFinished, this,
            [this, what, done = std::move(done)](const device::ReadResult &read) {
                if (m_ending.ended())
                    return;
                if (!read.complete) {
                    m_ending.fail(exitCodeFor(read.failure), readFailureText(read, what, m_target));
                    return;
                }
                done(read.values);
            });
    m_session.readAll(m_target.station);
}

} // namespace cli
