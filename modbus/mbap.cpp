/*
 * Turns frames between RTU, which ends in a CRC, and Modbus TCP, which starts with a header
 * instead. fromRtu builds the ADU; the other way, aduSize finds where the first ADU in a stream
 * ends and toRtu gives it a fresh CRC. Nothing is kept between calls: the caller holds the stream
 * and chooses the transaction identifiers.
 */
#include "modbus/mbap.h"

#include "modbus/codec.h"
#include "modbus/exception.h"

namespace modbus::mbap
{

namespace
{

// High byte first; bytes must reach at + 1. The unsigned casts keep a byte of 0x80 or more from
// sign-extending over the other half.
std::uint16_t word(const QByteArray &bytes, int at)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes.at(at)) << 8) |
                                      static_cast<std::uint8_t>(bytes.at(at + 1)));
}

void putWord(QByteArray &bytes, std::uint16_t value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

} // namespace

std::optional<QByteArray> fromRtu(const QByteArray &rtu, std::uint16_t transaction)
{
    // Station, function and CRC make four bytes at least. An 8-byte 06 request is 6 bytes without
    // its CRC, so its length field is 6 and its ADU 12 bytes.
    if (rtu.size() < 4 || rtu.size() - 2 > kMaxLength ||
        !codec::CheckCRC(rtu, static_cast<int>(rtu.size())))
        return std::nullopt;
    const QByteArray unitAndPdu = rtu.left(rtu.size() - 2);
    QByteArray adu;
    adu.reserve(6 + unitAndPdu.size());
    putWord(adu, transaction);
    putWord(adu, kProtocol);
    putWord(adu, static_cast<std::uint16_t>(unitAndPdu.size()));
    adu.append(unitAndPdu);
    return adu;
}

QByteArray toRtu(const QByteArray &adu)
{
    if (adu.size() < kHeaderSize)
        return adu;
    // Byte 6, the unit identifier, becomes the station. Everything after it is taken whatever the
    // length field says, so adu must hold one ADU only.
    QByteArray rtu = adu.mid(6);
    const std::uint16_t crc = codec::crc16(rtu.constData(), rtu.size());
    // The low order byte of the CRC comes first.
    rtu.append(static_cast<char>(crc & 0xFF));
    rtu.append(static_cast<char>(crc >> 8));
    return rtu;
}

std::optional<Header> header(const QByteArray &bytes)
{
    if (bytes.size() < kHeaderSize)
        return std::nullopt;
    return Header{word(bytes, 0), word(bytes, 2), word(bytes, 4),
                  static_cast<std::uint8_t>(bytes.at(6))};
}

int aduSize(const QByteArray &stream)
{
    if (stream.size() < 6)
        return 0;
    const int length = word(stream, 4);
    if (length < kMinLength || length > kMaxLength)
        return -1;
    return stream.size() >= 6 + length ? 6 + length : 0;
}

// For replies only: in a read request the byte after the function belongs to the address. A reply
// with two registers has byte count 4, so its PDU is 6 bytes.
std::optional<int> expectedPduLength(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return std::nullopt;
    const auto function = static_cast<std::uint8_t>(pdu.at(0));
    if (function & kExceptionFlag)
        return 2;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        return pdu.size() >= 2 ? std::optional<int>(2 + static_cast<std::uint8_t>(pdu.at(1)))
                               : std::nullopt;
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return 5;
    default:
        return std::nullopt;
    }
}

} // namespace modbus::mbap
