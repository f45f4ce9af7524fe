/*
 * Recognises a Modbus exception reply and puts it into words for the monitor. isExceptionReply is
 * the gate: exceptionLine reads bytes 1 and 2 unchecked, so a frame should pass it first.
 */
#include "modbus/exception.h"

#include "modbus/codec.h"

namespace modbus
{

bool isExceptionReply(const QByteArray &reply)
{
    return reply.size() == 5 && (static_cast<std::uint8_t>(reply.at(1)) & kExceptionFlag) != 0 &&
           codec::CheckCRC(reply, 5);
}

QString exceptionMeaning(std::uint8_t code)
{
    switch (code) {
    case 0x01:
        return QStringLiteral("非法功能码");
    case 0x02:
        return QStringLiteral("非法数据地址");
    case 0x03:
        return QStringLiteral("非法数据值");
    case 0x04:
        return QStringLiteral("从站设备故障");
    case 0x05:
        return QStringLiteral("已确认, 正在处理");
    case 0x06:
        return QStringLiteral("从站设备忙");
    case 0x08:
        return QStringLiteral("存储奇偶性差错");
    case 0x0A:
        return QStringLiteral("网关路径不可用");
    case 0x0B:
        return QStringLiteral("网关目标设备无响应");
    default:
        return QStringLiteral("未知异常");
    }
}

// Needs at least three bytes. Clearing the high bit gives back the function that was asked for: 83
// 02 after the station means function 03, code 02, 非法数据地址.
QString exceptionLine(const QByteArray &reply)
{
    const auto function = static_cast<std::uint8_t>(reply.at(1) & ~kExceptionFlag);
    const auto code = static_cast<std::uint8_t>(reply.at(2));
    return QStringLiteral("异常应答: 功能码 %1, 异常码 %2 (%3)")
        .arg(codec::twoDigitHex(function), codec::twoDigitHex(code), exceptionMeaning(code));
}

} // namespace modbus
