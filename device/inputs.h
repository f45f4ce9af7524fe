#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Whole numbers typed into the parameter boxes. A text outside its field's range gives no
// value and a message naming the range, so that nothing else than what was typed is sent.
namespace device
{

struct ParsedValue {
    std::optional<std::uint16_t> value; // the 16-bit pattern to send
    QString error;                      // empty when there is a value

    explicit operator bool() const { return value.has_value(); }
    std::uint16_t operator*() const { return *value; }
};

struct InputRange {
    const char *name; // UTF-8, as the user sees the field
    qint64 min;
    qint64 max;
    const char *hint = ""; // UTF-8, appended to the range message
};

// K and B: 16-bit patterns, signed or unsigned, so that a value a read shows can be written.
inline constexpr InputRange kKInput{"K值", -32768, 65535};
inline constexpr InputRange kBInput{"B值", -32768, 65535};
// Offset, hundredths of a degree: two's complement.
inline constexpr InputRange kOffsetInput{"偏移值", -32768, 32767,
                                         "(单位为0.01℃, 例如 0.5℃ 输入 50)"};
// The new station address to write.
inline constexpr InputRange kStationAddressInput{"要设置的站地址", 0, 65535};

// Blanks around the number and a leading sign are allowed; a fraction, an exponent or letters
// are not (parseWholeNumber).
ParsedValue parseInput(const QString &text, const InputRange &range);
// A number that is already whole (from a file): the same range and message.
ParsedValue checkInput(qint64 number, const InputRange &range);
// "K值必须是-32768到65535之间的整数"
QString rangeMessage(const InputRange &range);

inline ParsedValue parseK(const QString &text)
{
    return parseInput(text, kKInput);
}
inline ParsedValue parseB(const QString &text)
{
    return parseInput(text, kBInput);
}
inline ParsedValue parseOffset(const QString &text)
{
    return parseInput(text, kOffsetInput);
}
inline ParsedValue parseStationAddress(const QString &text)
{
    return parseInput(text, kStationAddressInput);
}

} // namespace device
