/*
 * Runs a command's Modbus transactions through the shared line scheduler and turns failures into
 * an exit code and a message. transact() builds on submit() and sorts the result: a good reply
 * goes to the caller's handler, anything else to fail(), which ends the run. submit() keeps the
 * ids still outstanding in m_ids for the destructor to cancel, and guards the callback with
 * m_alive and the Ending.
 */
#include "cli/exchange.h"

#include "cli/invocation.h"
#include "line/linescheduler.h"
#include "modbus/exception.h"

#include <QCoreApplication>

namespace cli
{

QString senderName()
{
    return QStringLiteral("cli");
}

int exitCodeFor(const modbus::Result &result)
{
    // A collision is a WrongReply too, so its fault is tested before the general case: WrongReply
    // with Collision gives kModuleRefused, WrongReply with LineNoise gives kNoReply.
    const bool wrongReply = result.outcome == modbus::Outcome::WrongReply;
    if (result.outcome == modbus::Outcome::Exception ||
        (wrongReply && result.fault == modbus::ReplyFault::Collision))
        return kModuleRefused;
    if (wrongReply || result.outcome == modbus::Outcome::NoReply)
        return kNoReply;
    // The line closed or went away (or a result that never had an outcome).
    return kPortFailed;
}

QString failureText(const modbus::Result &result, const QString &what, const Target &target)
{
    switch (result.outcome) {
    // The exception code is shown as two hexadecimal digits, so 2 reads 02 and 11 reads 0b.
    case modbus::Outcome::Exception:
        return QCoreApplication::translate("cli", "%1: 模块回答异常 %2 (%3)")
            .arg(what)
            .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
            .arg(modbus::exceptionMeaning(result.exceptionCode));
    case modbus::Outcome::WrongReply:
        if (result.fault == modbus::ReplyFault::Collision)
            return QCoreApplication::translate("cli", "%1: 多个模块同时回答站地址 0 (%2): 请用 "
                                                      "scan 查找各站, 再用 --station 指定")
                .arg(what, target.portName);
        if (result.fault == modbus::ReplyFault::LineNoise)
            return QCoreApplication::translate("cli", "%1: %2 (站 %3, %4, %5)")
                .arg(what, modbus::lineNoiseText(result.received))
                .arg(target.station)
                .arg(target.portName, modbus::droppedBytesText(result.dropped));
        return QCoreApplication::translate("cli", "%1: %2, 站 %3")
            .arg(what, modbus::outcomeWords(result))
            .arg(target.station);
    case modbus::Outcome::NoReply:
        if (result.echoOnly) {
            // The adapter handed the request back; no module answered after it.
            return QCoreApplication::translate(
                       "cli", "%1: 无应答, 只收到适配器回显 (站 %2, %3, 等待 %4 ms)")
                .arg(what)
                .arg(target.station)
                .arg(target.portName)
                .arg(result.waited.count());
        }
        return QCoreApplication::translate("cli", "%1: 无应答 (站 %2, %3, 等待 %4 ms)")
            .arg(what)
            .arg(target.station)
            .arg(target.portName)
            .arg(result.waited.count());
    // These outcomes share the closed-port text after the switch, matching the kPortFailed that
    // exitCodeFor() gives them.
    case modbus::Outcome::Reply:
    case modbus::Outcome::Pending:
    case modbus::Outcome::Withdrawn:
    case modbus::Outcome::LineClosed:
    case modbus::Outcome::LineLost:
        break;
    }
    return QCoreApplication::translate("cli", "%1: 串口 %2 已关闭").arg(what, target.portName);
}

Exchange::Exchange(Target target, Ending &ending) : m_target(std::move(target)), m_ending(ending) {}

Exchange::~Exchange()
{
    // An id leaves m_ids when its outcome arrives, so what is left is still with the scheduler. An
    // outcome delivered after destruction finds m_alive expired.
    for (int id : m_ids)
        m_target.scheduler->cancel(id);
}

void Exchange::transact(const QByteArray &request, int replyLength, const QString &what,
                        ReplyHandler onReply)
{
    submit(request, replyLength,
           [this, what, onReply = std::move(onReply)](const modbus::Result &result) {
               if (result.ok())
                   onReply(result.reply);
               else
                   fail(result, what);
           });
}

void Exchange::submit(const QByteArray &request, int replyLength, ResultHandler done)
{
    modbus::Transaction t;
    t.request = request;
    t.expectedReplyLength = replyLength;
    t.sender = senderName();
    // The callback needs its own id, but submit() returns it after the callback has been moved
    // away. The shared int is filled in afterwards and read when the outcome comes.
    auto id = std::make_shared<int>(0);
    // The outcome of a closed line comes from the event loop and cannot be withdrawn.
    t.done = [this, alive = std::weak_ptr<int>(m_alive), id,
              done = std::move(done)](const modbus::Result &result) {
        // This test comes before any use of a member, because `this` may be gone by then; the weak
        // pointer is the lambda's own copy.
        if (alive.expired())
            return;
        // The id is dropped even if the run has ended, so the destructor does not cancel a
        // finished transaction.
        m_ids.removeOne(*id);
        if (m_ending.ended())
            return;
        // The handler is called last; no member is touched after it returns.
        done(result);
    };
    *id = m_target.scheduler->submit(std::move(t));
    // An id of 0 is not listed, which leaves the destructor nothing to cancel for it.
    if (*id)
        m_ids.append(*id);
}

void Exchange::fail(const modbus::Result &result, const QString &what)
{
    m_ending.fail(exitCodeFor(result), failureText(result, what, m_target));
}

} // namespace cli
