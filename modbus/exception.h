#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace modbus
{

// Function codes of the register map.
inline constexpr std::uint8_t kReadHolding = 0x03;
inline constexpr std::uint8_t kWriteSingle = 0x06;
inline constexpr std::uint8_t kWriteMultiple = 0x10;
// Set in the function code of an exception reply.
inline constexpr std::uint8_t kExceptionFlag = 0x80;

// A Modbus exception reply: station, function code with its high bit set, exception code, CRC.
bool isExceptionReply(const QByteArray &reply);

// The meaning of an exception code, in the tool's language.
QString exceptionMeaning(std::uint8_t code);

// The monitor line that names the exception of such a reply.
QString exceptionLine(const QByteArray &reply);

} // namespace modbus
