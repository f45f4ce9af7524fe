/*
 * Turns one request PDU into an Outcome: the reply bytes plus what the caller still has to do.
 * serve picks a handler by the function byte, each handler checks the PDU's size before it reads
 * fields through word, and refusals go through fault to exceptionPdu. Accepted register writes
 * land in the caller's RegisterMap at once, while a restart or communication reset is only
 * reported, so that the caller can send the echo first. Nothing is kept here between calls.
 */
#include "sim/modbus_slave.h"

#include "device/registers.h"
#include "modbus/exception.h"
#include "sim/register_map.h"

#include <vector>

namespace sim
{

namespace
{

using modbus::kReadHolding;
using modbus::kWriteMultiple;
using modbus::kWriteSingle;
constexpr int kMaxReadCount = 125;
constexpr int kMaxWriteCount = 123;

// High byte first, as Modbus sends it. The casts to unsigned stop a byte such as 0x90 from being
// sign-extended into the high half. The caller must have checked that at + 1 lies inside the PDU.
std::uint16_t word(const QByteArray &pdu, qsizetype at)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(pdu.at(at)) << 8) |
                                      static_cast<std::uint8_t>(pdu.at(at + 1)));
}

void appendWord(QByteArray &out, std::uint16_t value)
{
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

Outcome fault(std::uint8_t function, std::uint8_t code)
{
    Outcome o;
    o.reply = exceptionPdu(function, code);
    return o;
}

Outcome readHolding(const RegisterMap &map, const QByteArray &pdu)
{
    if (pdu.size() != 5)
        return fault(kReadHolding, exception::IllegalDataValue);
    const std::uint16_t start = word(pdu, 1);
    const std::uint16_t count = word(pdu, 3);
    if (count < 1 || count > kMaxReadCount)
        return fault(kReadHolding, exception::IllegalDataValue);
    // The sum is an int, so it does not wrap: start 0xFFFF with count 1 gives 0x10000 and passes,
    // with count 2 it is refused.
    if (start + count > 0x10000)
        return fault(kReadHolding, exception::IllegalDataAddress);
    Outcome o;
    o.reply.append(static_cast<char>(kReadHolding));
    // At most 125 * 2 = 250, so the byte count fits its single byte.
    o.reply.append(static_cast<char>(count * 2));
    for (int i = 0; i < count; ++i) {
        const auto address = static_cast<std::uint16_t>(start + i);
        // The partly built reply is dropped: one unreadable register refuses the whole block.
        if (!RegisterMap::isReadable(address))
            return fault(kReadHolding, exception::IllegalDataAddress);
        appendWord(o.reply, map.value(address));
    }
    return o;
}

Outcome writeSingle(RegisterMap &map, const QByteArray &pdu)
{
    if (pdu.size() != 5)
        return fault(kWriteSingle, exception::IllegalDataValue);
    const std::uint16_t address = word(pdu, 1);
    const std::uint16_t value = word(pdu, 3);
    Outcome o;
    o.reply = pdu; // the module echoes an accepted write
    switch (RegisterMap::access(address)) {
    case Access::Command:
        // A command register takes only its own key, and the map is left untouched.
        if (address == reg::kRestart && value == reg::kRestartKey)
            o.command = Command::Restart;
        else if (address == reg::kCommReset && value == reg::kResetKey)
            o.command = Command::CommReset;
        else
            return fault(kWriteSingle, exception::IllegalDataValue);
        return o;
    case Access::ReadWrite:
        if (!RegisterMap::acceptsValue(address, value))
            return fault(kWriteSingle, exception::IllegalDataValue);
        map.write(address, value);
        o.configChanged = true;
        return o;
    default:
        return fault(kWriteSingle, exception::IllegalDataAddress);
    }
}

Outcome writeMultiple(RegisterMap &map, const QByteArray &pdu)
{
    // Byte 5, the byte count, must exist before it is read below.
    if (pdu.size() < 6)
        return fault(kWriteMultiple, exception::IllegalDataValue);
    const std::uint16_t start = word(pdu, 1);
    const std::uint16_t count = word(pdu, 3);
    const int byteCount = static_cast<std::uint8_t>(pdu.at(5));
    // Two registers need a byte count of 4 and a PDU of exactly 10 bytes.
    if (count < 1 || count > kMaxWriteCount || byteCount != count * 2 ||
        pdu.size() != 6 + byteCount)
        return fault(kWriteMultiple, exception::IllegalDataValue);
    if (start + count > 0x10000)
        return fault(kWriteMultiple, exception::IllegalDataAddress);
    // Commands take function 06 only: a block write must not restart the module by accident.
    for (int i = 0; i < count; ++i)
        if (RegisterMap::access(static_cast<std::uint16_t>(start + i)) != Access::ReadWrite)
            return fault(kWriteMultiple, exception::IllegalDataAddress);
    // Values are all checked before the first write, so a bad last value cannot leave the block
    // half written.
    std::vector<std::uint16_t> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::uint16_t value = word(pdu, 6 + 2 * i);
        if (!RegisterMap::acceptsValue(static_cast<std::uint16_t>(start + i), value))
            return fault(kWriteMultiple, exception::IllegalDataValue);
        values.push_back(value);
    }
    for (int i = 0; i < count; ++i)
        map.write(static_cast<std::uint16_t>(start + i), values[i]);
    Outcome o;
    // Function, start and count are echoed without the data.
    o.reply = pdu.left(5);
    o.configChanged = true;
    return o;
}

} // namespace

QByteArray exceptionPdu(std::uint8_t function, std::uint8_t code)
{
    QByteArray pdu;
    pdu.append(static_cast<char>(function | modbus::kExceptionFlag));
    pdu.append(static_cast<char>(code));
    return pdu;
}

Outcome serve(RegisterMap &map, const QByteArray &pdu)
{
    // The empty reply tells the caller to send nothing.
    if (pdu.isEmpty())
        return {};
    const auto function = static_cast<std::uint8_t>(pdu.at(0));
    switch (function) {
    case kReadHolding:
        return readHolding(map, pdu);
    case kWriteSingle:
        return writeSingle(map, pdu);
    case kWriteMultiple:
        return writeMultiple(map, pdu);
    default:
        return fault(function, exception::IllegalFunction);
    }
}

} // namespace sim
