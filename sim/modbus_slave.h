#pragma once

#include <QByteArray>
#include <cstdint>

namespace sim
{

class RegisterMap;

// Modbus exception codes the module answers with.
namespace exception
{
inline constexpr std::uint8_t IllegalFunction = 0x01;
inline constexpr std::uint8_t IllegalDataAddress = 0x02;
inline constexpr std::uint8_t IllegalDataValue = 0x03;
} // namespace exception

// What serving one request asks of the module besides the reply.
enum class Command { None, Restart, CommReset };

struct Outcome {
    QByteArray reply; // PDU: function code and data, without station and CRC
    Command command = Command::None;
    bool configChanged = false; // a stored register was written
};

// The PDU of an exception reply: the function code with its high bit set, then the code.
QByteArray exceptionPdu(std::uint8_t function, std::uint8_t code);

// Serves one request PDU (function code onwards) against the register map. Functions 03, 06
// and 16; everything else gets exception 01. Checks run in Modbus order: quantity and length
// (03), then addresses (02), then values (03); a rejected request changes nothing.
Outcome serve(RegisterMap &map, const QByteArray &pdu);

} // namespace sim
