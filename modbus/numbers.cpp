/*
 * Turns typed text and raw register bytes into numbers, refusing text that is not wholly a number
 * in range.
 */
#include "modbus/numbers.h"

std::optional<qint64> parseWholeNumber(const QString &text, qint64 min, qint64 max)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == u'-' || t.at(i) == u'+')) {
        negative = t.at(i) == u'-';
        ++i;
    }
    // A lone sign, like empty text, has no digits and is refused.
    if (i == t.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > (qint64(1) << 40)) // far beyond every range we accept; stops overflow
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

void byte_to_Integer(float &Nums, std::uint8_t a, std::uint8_t B)
{
    // The upper half of the 16-bit range stands for negative values: FF FE is 65534, and less
    // 65536 that is -2.
    std::int32_t v = a * 256 + B;
    if (v > 32767)
        v -= 65536;
    Nums = static_cast<float>(v);
}
