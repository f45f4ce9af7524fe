/*
 * Sends one register write, a restart or a reset of the communication parameters, and ends the
 * command with its outcome. Each path enters its label in the ledger before handing over the
 * request, so an interruption during the wait can name it. The restart acts on the reply alone
 * through transact(), while the reset takes the whole result through submit() and sorts the cases
 * itself.
 */
#include "cli/module.h"

#include "cli/invocation.h"
#include "device/moduleparams.h"
#include "device/registers.h"
#include "modbus/exception.h"
#include "session/blockread.h"

#include <QCoreApplication>

namespace cli
{

// m_exchange is given the member m_ending, since the parameter has been moved from. Members are
// initialised in declaration order, so the class must keep m_ending declared before m_exchange.
ModuleCommand::ModuleCommand(Target target, Kind kind, Ending ending)
    : m_kind(kind), m_ending(std::move(ending)), m_exchange(std::move(target), m_ending)
{
}

void ModuleCommand::start()
{
    if (m_kind == Kind::Restart)
        restart();
    else
        reset();
}

void ModuleCommand::restart()
{
    const QByteArray request =
        device::writeRequest(m_exchange.target().station, reg::kRestart, reg::kRestartKey);
    m_ledger.sent(QCoreApplication::translate("cli", "重启命令"));
    m_exchange.transact(request, int(request.size()),
                        QCoreApplication::translate("cli", "重启模块"), [this](const QByteArray &) {
                            m_ledger.confirm();
                            m_ending.out().result(QCoreApplication::translate("cli", "模块已重启"),
                                                  {{QStringLiteral("command"), "restart"},
                                                   {QStringLiteral("done"), true}});
                            m_ending.end(kDone);
                        });
}

void ModuleCommand::reset()
{
    const QString hint = QCoreApplication::translate("cli", "复位只在模块上电后 2 秒内有效");
    // Told before sending because the time window is short; the same hint is repeated in the
    // failure messages.
    m_ending.out().note(hint);
    const QByteArray request =
        device::writeRequest(m_exchange.target().station, reg::kCommReset, reg::kResetKey);
    m_ledger.sent(QCoreApplication::translate("cli", "通信参数复位命令"));
    m_exchange.submit(request, int(request.size()), [this, hint](const modbus::Result &result) {
        // A result that is ok is not yet success: the reply must also pass resetConfirmed(), or
        // the next branch ends with kModuleRefused.
        if (result.ok() && device::resetConfirmed(result.reply)) {
            m_ending.out().result(
                device::resetMessage(result.reply)
                    .value_or(QCoreApplication::translate("cli", "复位成功")),
                {{QStringLiteral("command"), "reset"}, {QStringLiteral("done"), true}});
            m_ending.end(kDone);
            return;
        }
        if (result.ok()) {
            m_ending.fail(kModuleRefused,
                          QCoreApplication::translate("cli", "通信参数复位: 回显与复位命令不符; ") +
                              hint);
            return;
        }
        // The refusal of a late reset is an exception like any other: say what it means here.
        if (result.outcome == modbus::Outcome::Exception) {
            // The code is printed as two hex digits, so 4 shows as 04. An exception without a
            // reset meaning falls through to the general report.
            if (const std::optional<QString> meaning =
                    device::resetExceptionMeaning(result.exceptionCode)) {
                m_ending.fail(
                    kModuleRefused,
                    QCoreApplication::translate("cli", "通信参数复位: 模块回答异常 %1 (%2): %3")
                        .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
                        .arg(modbus::exceptionMeaning(result.exceptionCode), *meaning));
                return;
            }
        }
        m_exchange.fail(result, QCoreApplication::translate("cli", "通信参数复位 (%1)").arg(hint));
    });
}

} // namespace cli
