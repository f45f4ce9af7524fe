#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// A decimal whole number typed by the user, within [min, max]. Blanks around it are allowed;
// anything else (empty text, a fraction, letters, an exponent, a value out of range) gives
// nothing, so that a mistyped value never reaches the line as some other number.
[[nodiscard]] std::optional<qint64> parseWholeNumber(const QString &text, qint64 min, qint64 max);

// Two register bytes, high byte first, as a signed 16-bit value (exact in single precision).
void byte_to_Integer(float &Nums, std::uint8_t a, std::uint8_t B);
