/*
 * Gives one new module its station address and line settings, and tells each step as it ends. The
 * command owns a port line and a session that works through that line. start() hands the target to
 * the session, which comes back through stepDone for each step and through finished for the end.
 * In between, stepDone keeps the ledger one write ahead of what has been confirmed, so an
 * interruption can be told with what is still open. finished turns the report into words, JSON and
 * an exit code.
 */
#include "cli/assign.h"

#include "cli/assignline.h"
#include "cli/invocation.h"
#include "device/registers.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace cli
{

namespace
{

QString endKey(device::AssignEnd end)
{
    switch (end) {
    case device::AssignEnd::Done:
        return QStringLiteral("done");
    case device::AssignEnd::TargetRefused:
        return QStringLiteral("target_refused");
    case device::AssignEnd::Collision:
        return QStringLiteral("collision");
    case device::AssignEnd::NoModule:
        return QStringLiteral("no_module");
    case device::AssignEnd::Refused:
        return QStringLiteral("refused");
    case device::AssignEnd::NotBack:
        return QStringLiteral("not_back");
    case device::AssignEnd::ReopenFailed:
        return QStringLiteral("reopen_failed");
    case device::AssignEnd::LineLost:
        return QStringLiteral("line_lost");
    case device::AssignEnd::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// The parity number is used as an index into the name table, so it has to be one of the table's
// entries. The name goes out in lower case.
QJsonObject settingsJson(const device::SerialSettings &s)
{
    return {{QStringLiteral("baud"), s.rate},
            {QStringLiteral("parity"),
             QString::fromLatin1(reg::kParityNames[static_cast<std::size_t>(s.parity)]).toLower()},
            {QStringLiteral("stop"), s.stopBits}};
}

} // namespace

// Only Refused looks at the failure itself, as its code depends on how the exchange ended. A
// module that never answered and one that did not come back after the restart both count as no
// reply.
int assignExitCode(const device::AssignReport &report)
{
    switch (report.end) {
    case device::AssignEnd::Done:
        return kDone;
    case device::AssignEnd::TargetRefused:
    case device::AssignEnd::Collision:
        return kModuleRefused;
    case device::AssignEnd::NoModule:
    case device::AssignEnd::NotBack:
        return kNoReply;
    case device::AssignEnd::Refused:
        return exitCodeFor(report.failure);
    case device::AssignEnd::ReopenFailed:
    case device::AssignEnd::LineLost:
    case device::AssignEnd::Cancelled:
        return kPortFailed;
    }
    // Reached only by a value outside the enumeration, which is treated as a port failure.
    return kPortFailed;
}

// The members are built in the order the class declares them: the scheduler is read from m_target
// because target has been moved from by then, and the session gets a line that already exists.
AssignCommand::AssignCommand(Target target, cComm *comm, int portNumber,
                             device::SerialSettings opened, device::AssignTarget to, Ending ending)
    : m_target(std::move(target)), m_to(to), m_ending(std::move(ending)),
      m_line(std::make_unique<AssignPortLine>(comm, m_target.scheduler, portNumber, opened)),
      m_session(std::make_unique<device::AssignSession>(m_target.scheduler, m_line.get()))
{
    connect(m_session.get(), &device::AssignSession::stepDone, this, &AssignCommand::stepDone);
    connect(m_session.get(), &device::AssignSession::finished, this, &AssignCommand::finished);
}

AssignCommand::~AssignCommand()
{
    // The session holds the line as a plain pointer, so it has to go first.
    m_session.reset();
    m_line.reset();
}

void AssignCommand::start()
{
    m_ending.out().note(
        QCoreApplication::translate("cli", "在 %1 查找单独接线的新模块 (站地址 0, %2) ...")
            .arg(m_target.portName, device::serialSettingsWords(m_line->settings())));
    m_session->start(m_to);
}

void AssignCommand::stepDone(device::AssignStep step, const modbus::Result &result, bool ok)
{
    m_ending.out().note(QStringLiteral("%1: %2").arg(
        device::assignStepWords(step, m_to), device::assignStepOutcomeWords(step, result, ok)));
    // What an interruption would leave: the writes go one after another from the look on.
    if (step == device::AssignStep::Look && ok) {
        // A made-up report that lists the writes to come, so that their wording is the same as
        // that of a real report. The station is always written; the other settings only when the
        // target names them.
        device::AssignReport planned;
        planned.target = m_to;
        planned.written = {device::AssignStep::WriteStation};
        if (m_to.baudCode)
            planned.written.push_back(device::AssignStep::WriteBaud);
        if (m_to.parityCode)
            planned.written.push_back(device::AssignStep::WriteParity);
        if (m_to.stopCode)
            planned.written.push_back(device::AssignStep::WriteStop);
        // Relies on writtenWords joining its entries with a comma and a space. With a station and
        // a baud rate the list is station, baud, restart: the first goes to the ledger as sent,
        // the other two as still to come.
        m_toWrite = device::writtenWords(planned).split(QStringLiteral(", "));
        m_toWrite << device::assignStepWords(device::AssignStep::Restart, m_to);
        const QString first = m_toWrite.takeFirst();
        m_ledger.sent(first, m_toWrite);
        return;
    }
    const bool writes =
        step == device::AssignStep::WriteStation || step == device::AssignStep::WriteBaud ||
        step == device::AssignStep::WriteParity || step == device::AssignStep::WriteStop;
    // Each confirmed write moves the ledger on by one entry: after the station is confirmed, baud
    // is sent with restart left, and after the restart the list is empty and nothing more is sent.
    // A failed step does neither, so its entry stays unconfirmed.
    if ((writes || step == device::AssignStep::Restart) && ok) {
        m_ledger.confirm();
        if (!m_toWrite.isEmpty()) {
            const QString next = m_toWrite.takeFirst();
            m_ledger.sent(next, m_toWrite);
        }
    }
}

void AssignCommand::finished(const device::AssignReport &report)
{
    // Keys for scripts, fixed and untranslated. Steps that are not writes have no key and are
    // passed over.
    QJsonArray written;
    for (device::AssignStep step : report.written) {
        switch (step) {
        case device::AssignStep::WriteStation:
            written.append(QStringLiteral("station"));
            break;
        case device::AssignStep::WriteBaud:
            written.append(QStringLiteral("baud"));
            break;
        case device::AssignStep::WriteParity:
            written.append(QStringLiteral("parity"));
            break;
        case device::AssignStep::WriteStop:
            written.append(QStringLiteral("stop"));
            break;
        default:
            break;
        }
    }
    QJsonObject object{{QStringLiteral("command"), QStringLiteral("assign")},
                       {QStringLiteral("result"), endKey(report.end)},
                       {QStringLiteral("station"), report.target.station},
                       {QStringLiteral("written"), written},
                       {QStringLiteral("searched"), report.searched}};
    // Without a found module there is neither an ID nor settings it answered at, so both keys are
    // missing rather than null.
    if (report.found) {
        object.insert(QStringLiteral("id"), report.found->id);
        object.insert(QStringLiteral("found_at"), settingsJson(report.foundAt));
    }
    // From the first write on the module may be expected at other settings than it was found at,
    // so a failed run reports them as well.
    if (!report.written.empty() || report.ok())
        object.insert(QStringLiteral("answers_at"), settingsJson(report.expectedAt));
    if (report.ok())
        object.insert(QStringLiteral("elapsed_ms"), qint64(report.elapsed.count()));
    const QString words = device::assignEndWords(report);
    const int code = assignExitCode(report);
    if (report.ok()) {
        m_ending.out().result(words, object);
        m_ending.end(code);
        return;
    }
    // Scripts learn how far it got; people read the words on standard error.
    if (m_ending.out().json())
        m_ending.out().result(QString(), object);
    // The object has to go out before this, since fail ends the command.
    m_ending.fail(code, words);
}

} // namespace cli
