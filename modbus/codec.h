#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// Between the two forms of a Modbus RTU frame: spaced hex text and bytes, with the
// CRC-16/MODBUS that closes every frame.
namespace codec
{

// Hex text to bytes. Tokens are split at every Delimiter; blanks (U+0020 only) at both ends are
// ignored. Each token must be 1+ hex digits of either case with a value <= FF. Text that breaks
// this yields no frame at all, so the result has to be checked before anything is sent.
[[nodiscard]] std::optional<QByteArray> GetByteArrForHexString(const QString &inHexString,
                                                               const QString &Delimiter);

// Two upper-case digits per byte, one blank between bytes; empty text for no bytes.
QString GetHEXString(const QByteArray &bData);

// CRC-16/MODBUS of the first Nums bytes of Data (clamped to its length).
void GetCRC(const QByteArray &Data, int Nums, std::uint8_t &crcL, std::uint8_t &crcH);
std::uint16_t crc16(const char *data, qsizetype count);

// True when the frame's last two bytes are the CRC of the bytes before them, low byte first.
bool CheckCRC(const QByteArray &Data, int Nums);

// Exactly two upper-case hex digits of the low 8 bits (two's complement when negative).
QString twoDigitHex(qint64 number);

// Parses a request text (single-blank delimiter) and appends its CRC, low byte first.
[[nodiscard]] std::optional<QByteArray> buildFrame(const QString &requestText);

} // namespace codec
