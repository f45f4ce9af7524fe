/*
 * Turns a transaction's Result into the words a person reads. outcomeWords chooses by outcome and
 * hands exceptions, wrong replies and missing replies to a helper each, which draws on the
 * Result's other fields. No state is kept. Each translated text is looked up by its context,
 * "modbus" or "device", together with the Chinese source text, so changing either loses the
 * translation until the catalogue follows.
 */
#include "modbus/outcome.h"

#include <QCoreApplication>

#include "modbus/exception.h"

namespace modbus
{

QString lineNoiseText(std::int64_t received)
{
    return QCoreApplication::translate("modbus", "线路有干扰: 收到 %1 字节, 不是应答")
        .arg(received);
}

QString droppedBytesText(std::int64_t dropped)
{
    return QCoreApplication::translate("modbus", "已丢弃 %1 字节").arg(dropped);
}

QString faultWords(ReplyFault fault)
{
    switch (fault) {
    case ReplyFault::Crc:
        return QCoreApplication::translate("device", "CRC 校验错");
    case ReplyFault::OtherStation:
        return QCoreApplication::translate("device", "其他站的应答");
    case ReplyFault::OtherFunction:
        return QCoreApplication::translate("device", "功能码不符");
    case ReplyFault::Length:
        return QCoreApplication::translate("device", "长度不符");
    case ReplyFault::Collision:
        return QCoreApplication::translate("device", "多个模块同时回答站地址 0");
    case ReplyFault::OtherTransaction:
        return QCoreApplication::translate("device", "事务标识不符");
    case ReplyFault::OtherProtocol:
        return QCoreApplication::translate("device", "协议标识不是 0");
    case ReplyFault::HeaderLength:
        return QCoreApplication::translate("device", "报文头长度不符");
    // Both give empty text; wrongReplyWords deals with them before it would put these words in
    // brackets.
    case ReplyFault::LineNoise:
    case ReplyFault::None:
        break;
    }
    return {};
}

bool isHeaderFault(ReplyFault fault)
{
    return fault == ReplyFault::OtherTransaction || fault == ReplyFault::OtherProtocol ||
           fault == ReplyFault::HeaderLength;
}

bool gatewayMayBroadcast(const Result &result)
{
    if (!result.gateway || result.request.isEmpty() || result.request.at(0) != 0)
        return false;
    // 0 means the gateway sent no exception of its own, 0B that it heard no module: both fit a
    // broadcast. 0A, no path to the line, does not.
    return result.outcome == Outcome::NoReply &&
           (result.gatewayException == 0 || result.gatewayException == kGatewayTargetNoAnswer);
}

QString gatewayBroadcastText()
{
    return QCoreApplication::translate(
        "modbus", "网关可能把站地址 0 当作广播而不转回应答, 请使用模块的站地址");
}

namespace
{

QString exceptionWords(const Result &r, Wording wording, const ExceptionNote &note)
{
    QString meaning = modbus::exceptionMeaning(r.exceptionCode);
    if (note) {
        const QString more = note(r.request, r.exceptionCode);
        if (!more.isEmpty())
            meaning += QStringLiteral(": ") + more;
    }
    if (wording == Wording::Brief)
        return QCoreApplication::translate("device", "异常应答: %1").arg(meaning);
    // The code is shown as two hex digits, 2 as 02. The meaning goes in last, because a further
    // arg() would also replace a mark such as %1 inside the note's text.
    return QCoreApplication::translate("device", "异常%1（%2）")
        .arg(r.exceptionCode, 2, 16, QChar(u'0'))
        .arg(meaning);
}

QString wrongReplyWords(const Result &r)
{
    if (r.fault == ReplyFault::LineNoise)
        return lineNoiseText(r.received);
    // A collision's words stand alone, without 应答错误 around them. None would leave the brackets
    // empty, hence the plain text that follows.
    if (r.fault == ReplyFault::Collision)
        return faultWords(r.fault);
    if (r.fault == ReplyFault::None)
        return QCoreApplication::translate("device", "应答错误");
    return QCoreApplication::translate("device", "应答错误 (%1)").arg(faultWords(r.fault));
}

QString noReplyWords(const Result &r, Wording wording)
{
    // A gateway exception takes the place of the waiting time and the echo remark, in both
    // wordings.
    if (r.gatewayException != 0) {
        const QString meaning = modbus::exceptionMeaning(r.gatewayException);
        if (wording == Wording::Brief)
            return QCoreApplication::translate("device", "无应答: %1").arg(meaning);
        return QCoreApplication::translate("device", "无应答: 网关异常%1（%2）")
            .arg(r.gatewayException, 2, 16, QChar(u'0'))
            .arg(meaning);
    }
    if (wording == Wording::Brief)
        return QCoreApplication::translate("device", "无应答");
    if (r.echoOnly)
        return QCoreApplication::translate("device", "无应答，只收到适配器回显（等待%1 ms）")
            .arg(r.waited.count());
    return QCoreApplication::translate("device", "无应答（等待%1 ms）").arg(r.waited.count());
}

} // namespace

QString outcomeWords(const Result &result, Wording wording, const ExceptionNote &note)
{
    switch (result.outcome) {
    case Outcome::Reply:
        return {};
    case Outcome::Exception:
        return exceptionWords(result, wording, note);
    case Outcome::WrongReply:
        return wrongReplyWords(result);
    case Outcome::NoReply:
        // The broadcast hint is added to the detailed words only; after a 0B it follows the
        // gateway's exception.
        if (wording == Wording::Detailed && gatewayMayBroadcast(result))
            return noReplyWords(result, wording) + QStringLiteral("; ") + gatewayBroadcastText();
        return noReplyWords(result, wording);
    case Outcome::Withdrawn:
        return QCoreApplication::translate("device", "已取消");
    case Outcome::LineClosed:
        return QCoreApplication::translate("device", "串口已关闭");
    case Outcome::LineLost:
        return QCoreApplication::translate("device", "串口已断开");
    // Pending leaves the switch and reads 未完成. With no default case, compilers can warn when a new
    // outcome has no words here.
    case Outcome::Pending:
        break;
    }
    return QCoreApplication::translate("device", "未完成");
}

} // namespace modbus
