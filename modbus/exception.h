#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace modbus
{

// A Modbus exception reply: station, function code with its high bit set, exception code, CRC.
bool isExceptionReply(const QByteArray &reply);

// The meaning of an exception code, in the tool's language.
QString exceptionMeaning(std::uint8_t code);

// The monitor line that names the exception of such a reply.
QString exceptionLine(const QByteArray &reply);

} // namespace modbus
