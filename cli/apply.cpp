/*
 * Writes a device profile to one module and turns the session's signals into output and an exit
 * code. The constructor connects the signals and start() hands the profile to the session. Each
 * write is entered in the ledger when sent and judged when it ends; the first one not confirmed
 * cancels the rest. After the writes, the values read back decide between success and failure.
 * Both handlers return at once if the run has already ended, so the first outcome stands.
 */
#include "cli/apply.h"

#include "cli/invocation.h"
#include "cli/profile.h"

#include <QCoreApplication>

namespace cli
{

ApplyCommand::ApplyCommand(Target target, device::Profile profile, bool lineSettings, Ending ending)
    : SessionCommand(std::move(target), std::move(ending)), m_profile(std::move(profile)),
      m_lineSettings(lineSettings)
{
    connect(&m_session, &device::ProfileSession::writeSent, this,
            [this](const device::WriteStep &step, const std::vector<device::WriteStep> &rest) {
                // The ledger gets the write now under way together with those still to come, so at
                // each step it can tell sent from unsent.
                QStringList unsent;
                for (const device::WriteStep &s : rest)
                    unsent << s.description();
                m_ledger.sent(step.description(), unsent);
            });
    connect(&m_session, &device::ProfileSession::writeEnded, this, &ApplyCommand::written);
    // This is only a warning: the run goes on, and its writes are judged as before.
    connect(&m_session, &device::ProfileSession::fellBackToSingleWrites, this,
            [this](std::uint8_t station) {
                m_ending.out().warning(QCoreApplication::translate(
                                           "cli", "站 %1 不接受整块写入, 改为每次写入一个寄存器")
                                           .arg(station));
            });
    connect(&m_session, &device::ProfileSession::applyFinished, this, &ApplyCommand::applied);
}

void ApplyCommand::start()
{
    device::ApplyOptions options;
    options.lineSettings = m_lineSettings;
    m_session.apply(m_target.station, m_profile, options);
}

void ApplyCommand::written(const device::WriteStep &step, const modbus::Result &result,
                           bool confirmed)
{
    if (m_ending.ended())
        return;
    const QString what = QCoreApplication::translate("cli", "写入 %1").arg(step.description());
    if (confirmed) {
        m_ledger.confirm();
        m_ending.out().note(what);
        return;
    }
    // The first write without the module's confirmation ends the run: nothing more is sent.
    m_session.cancel();
    // A result that is ok but unconfirmed means a reply came that does not match the request,
    // which counts as a refusal by the module. Otherwise the exit code follows from the kind of
    // failure.
    if (result.ok())
        m_ending.fail(kModuleRefused,
                      what + QCoreApplication::translate("cli", ": 应答与请求不符"));
    else
        m_ending.fail(exitCodeFor(result), failureText(result, what, m_target));
}

void ApplyCommand::applied(const device::ApplyResult &result)
{
    if (m_ending.ended())
        return;
    // With an incomplete read-back no cell is compared, so the run fails for the reading error and
    // not for mismatches.
    if (!result.readBack.complete) {
        m_ending.fail(exitCodeFor(result.readBack.failure),
                      readFailureText(result.readBack,
                                      QCoreApplication::translate("cli", "回读校验"), m_target));
        return;
    }
    Output &out = m_ending.out();
    int verified = 0;
    int mismatches = 0;
    for (const device::CellCheck &c : result.checks) {
        // Any state other than Verified counts as a mismatch, including a cell that was not read
        // back.
        const bool ok = c.state == device::CheckState::Verified;
        ok ? ++verified : ++mismatches;
        // Text output names only the cells that differ, while JSON gets one object for each cell
        // checked.
        if (!out.json()) {
            if (!ok)
                out.error(QCoreApplication::translate("cli", "%1: 写入 %2, 回读 %3")
                              .arg(device::cellName(c.cell), device::displayText(c.cell, c.wanted),
                                   c.readBack ? device::displayText(c.cell, *c.readBack)
                                              : QCoreApplication::translate("cli", "未读到")));
            continue;
        }
        QJsonObject o = cellJson(c.cell);
        o.insert(QStringLiteral("wanted"), c.wanted);
        // Null marks a cell with no value read, which a number such as 0 could not do.
        o.insert(QStringLiteral("read_back"),
                 c.readBack ? QJsonValue(*c.readBack) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("verified"), ok);
        out.result({}, o);
    }
    // One mismatch is enough to fail: 9 verified cells and 1 differing end as refused, without the
    // success note. The total is printed only for JSON, as text output has already named each
    // cell.
    if (mismatches > 0) {
        if (out.json())
            out.error(QCoreApplication::translate("cli", "%1 项回读与写入不符").arg(mismatches));
        m_ending.end(kModuleRefused);
        return;
    }
    out.note(QCoreApplication::translate("cli", "已写入并校验 %1 项").arg(verified));
    if (m_lineSettings)
        out.note(QCoreApplication::translate("cli", "通信参数重启模块后生效 (restart)"));
    m_ending.end(kDone);
}

} // namespace cli
