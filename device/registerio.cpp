/*
 * Builds the request texts for one register or a block of eight, and takes values out of replies.
 * The readers rest on replyByte: a reply too short gives none there, and that none passes up
 * through the value, text and list functions. Only the length is checked, not the station,
 * function or byte count, so a reply must be known to answer a one-register read before it comes
 * here.
 */
#include "device/registerio.h"

#include "device/registers.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "modbus/numbers.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <cstdlib>

namespace device
{

namespace
{

// A 16-bit value as two bytes of request text, high byte first.
QString hexPair(std::uint16_t value)
{
    return codec::twoDigitHex(value >> 8) + u' ' + codec::twoDigitHex(value & 0xFF);
}

using modbus::kReadHolding;
using modbus::kWriteMultiple;
using modbus::kWriteSingle;

QString start(const QString &ss, std::uint8_t function)
{
    return ss + u' ' + codec::twoDigitHex(function);
}

} // namespace

std::uint16_t channelRegister(std::uint16_t base, int channel)
{
    // Q_ASSERT is active in debug builds only, so callers must keep the channel within 0..7
    // themselves.
    Q_ASSERT(channel >= 0 && channel < reg::kChannelCount);
    return static_cast<std::uint16_t>(base + channel);
}

QString readRegister(const QString &ss, std::uint16_t address)
{
    // The last pair is the register count: station "01" and address 16 give "01 03 00 10 00 01".
    return start(ss, kReadHolding) + u' ' + hexPair(address) + u' ' + hexPair(1);
}

QString writeRegister(const QString &ss, std::uint16_t address, std::uint16_t value)
{
    return start(ss, kWriteSingle) + u' ' + hexPair(address) + u' ' + hexPair(value);
}

QString writeEightRegisters(const QString &ss, std::uint16_t base, std::uint16_t value)
{
    // Function 16 wants the byte count after the register count: 8 registers make 16 bytes, sent
    // as "10" in hex.
    constexpr int kByteCount = 2 * reg::kChannelCount;
    QString text = start(ss, kWriteMultiple) + u' ' + hexPair(base) + u' ' +
                   hexPair(reg::kChannelCount) + u' ' + codec::twoDigitHex(kByteCount);
    const QString pair = u' ' + hexPair(value);
    for (int i = 0; i < reg::kChannelCount; ++i)
        text += pair;
    return text;
}

QStringList listEntries(std::span<const char *const> names)
{
    // The order is kept, so an entry's index here is the position listPosition returns.
    QStringList list;
    for (const char *name : names)
        list << QCoreApplication::translate("device", name);
    return list;
}

std::optional<std::uint8_t> replyByte(const QByteArray &reply, qsizetype index)
{
    if (index < 0 || index >= reply.size())
        return std::nullopt;
    return static_cast<std::uint8_t>(reply.at(index));
}

std::optional<std::uint16_t> unsignedValue(const QByteArray &reply)
{
    const auto high = replyByte(reply, 3);
    const auto low = replyByte(reply, 4);
    if (!high || !low)
        return std::nullopt;
    // Bytes 0x01 and 0x2C give 1 * 256 + 44 = 300.
    return static_cast<std::uint16_t>(*high * 256 + *low);
}

std::optional<std::int16_t> signedValue(const QByteArray &reply)
{
    const auto high = replyByte(reply, 3);
    const auto low = replyByte(reply, 4);
    if (!high || !low)
        return std::nullopt;
    float value = 0.0f;
    // A float holds every 16-bit integer exactly, so passing through one costs no precision.
    byte_to_Integer(value, *high, *low);
    return static_cast<std::int16_t>(value);
}

std::optional<QString> unsignedText(const QByteArray &reply)
{
    if (const auto v = unsignedValue(reply))
        return QString::number(*v);
    return std::nullopt;
}

std::optional<QString> signedText(const QByteArray &reply)
{
    if (const auto v = signedValue(reply))
        return QString::number(*v);
    return std::nullopt;
}

QString temperatureText(std::int16_t tenths)
{
    // Tested before the division, or the mark -2048 would show as a reading of -204.8.
    if (tenths == reg::kTemperatureFault)
        return QCoreApplication::translate("device", "错误");
    const float degrees = static_cast<float>(tenths) / 10.0f;
    // QString::number ignores the locale, so the separator is always a point and the test for ".0"
    // holds: 1000 gives "100.0", then "100".
    QString text = QString::number(static_cast<double>(degrees), 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

QString degreesText(std::int16_t tenths)
{
    if (tenths == reg::kTemperatureFault)
        return QCoreApplication::translate("device", "错误");
    // The sign is written apart because -5 / 10 is 0 and would lose it: -5 gives "-", 0 and 5, so
    // "-0.5". Widening to int first lets even -32768 have a magnitude.
    const int magnitude = std::abs(int(tenths));
    return QStringLiteral("%1%2.%3")
        .arg(tenths < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 10)
        .arg(magnitude % 10);
}

std::optional<QString> temperatureText(const QByteArray &reply)
{
    if (const auto v = signedValue(reply))
        return temperatureText(*v);
    return std::nullopt;
}

std::optional<int> listPosition(const QByteArray &reply, int count)
{
    if (const auto value = unsignedValue(reply))
        return listPositionOf(*value, count);
    return std::nullopt;
}

std::optional<int> listPositionOf(std::uint16_t value, int count)
{
    // With a count of 3, 0x0102 gives position 2, while 0x0103 gives none.
    const int low = value & 0xFF;
    if (low >= count)
        return std::nullopt;
    return low;
}

} // namespace device
