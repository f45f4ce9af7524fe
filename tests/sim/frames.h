#pragma once

#include "modbus/codec.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// Frames written the way the tool's monitor shows them.
namespace simtest
{

// Bytes of spaced hex text, as they are (no CRC added).
inline QByteArray hex(const char *text)
{
    return codec::GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "))
        .value_or(QByteArray());
}

// A request: the text's bytes with their CRC appended, low byte first.
inline QByteArray frame(const char *text)
{
    return codec::buildFrame(QString::fromLatin1(text)).value_or(QByteArray());
}

// The frame with its CRC appended, low byte first.
inline QByteArray withCrc(QByteArray bytes)
{
    const std::uint16_t crc = codec::crc16(bytes.constData(), bytes.size());
    bytes.append(static_cast<char>(crc & 0xFF));
    bytes.append(static_cast<char>(crc >> 8));
    return bytes;
}

inline QString show(const QByteArray &bytes)
{
    return codec::GetHEXString(bytes);
}

inline int word(const QByteArray &reply, int at)
{
    return (static_cast<std::uint8_t>(reply.at(at)) << 8) |
           static_cast<std::uint8_t>(reply.at(at + 1));
}

} // namespace simtest
