#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

// Request texts and reply values of one holding register, shared by the three parameter groups.
// A request text is spaced hex without its CRC (codec::buildFrame adds it); it begins with the
// station byte `ss`, the two-digit hex text of the station address.
// Reply positions count from 0 at the station byte; a value is bytes 3 (high) and 4 (low).
namespace device
{

// Register of a channel (0..7) in a per-channel block.
std::uint16_t channelRegister(std::uint16_t base, int channel);

// Function 03, one register.
QString readRegister(const QString &ss, std::uint16_t address);
// Function 06: the value's high byte first.
QString writeRegister(const QString &ss, std::uint16_t address, std::uint16_t value);
// Function 16: the same value into the eight registers of a per-channel block.
QString writeEightRegisters(const QString &ss, std::uint16_t base, std::uint16_t value);

// A code table's texts (UTF-8) in list order.
QStringList listEntries(std::span<const char *const> names);

// Byte `index` of a reply, when the reply reaches that far.
std::optional<std::uint8_t> replyByte(const QByteArray &reply, qsizetype index);

// The register value of a one-register read: unsigned, or signed by byte_to_Integer.
std::optional<std::uint16_t> unsignedValue(const QByteArray &reply);
std::optional<std::int16_t> signedValue(const QByteArray &reply);

// Text box forms of those values: plain decimal, minus sign when negative. Kinds K, B,
// Resistance, StationAddress and Id show unsignedText; Offset shows signedText.
std::optional<QString> unsignedText(const QByteArray &reply);
std::optional<QString> signedText(const QByteArray &reply);

// Kinds Temperature and ModuleTemperature, in tenths of a degree: "错误" for the fault mark,
// otherwise value / 10 in single precision with at most one decimal ("23.5", "-0.5", "100").
std::optional<QString> temperatureText(const QByteArray &reply);
QString temperatureText(std::int16_t tenths);
// Outside the form every temperature shows the register's precision, one decimal always, so
// that 31.0 and 31.4 look alike: "31.0", "-0.5", "错误" for the fault mark.
QString degreesText(std::int16_t tenths);

// The low byte of the value (byte 4) as a position of a list of `count` entries; none when
// the list lacks it.
std::optional<int> listPosition(const QByteArray &reply, int count);
// The same rule for a register value however it was read (a block, a profile session): the
// module keeps a code in the low byte, so the high byte is not looked at.
std::optional<int> listPositionOf(std::uint16_t value, int count);

} // namespace device
