#include "device/inputs.h"

#include "modbus/numbers.h"

namespace device
{

ParsedValue parseInput(const QString &text, const InputRange &range)
{
    if (const std::optional<qint64> number = parseWholeNumber(text, range.min, range.max))
        return {static_cast<std::uint16_t>(*number & 0xFFFF), {}};
    return {std::nullopt, QStringLiteral("%1必须是%2到%3之间的整数%4")
                              .arg(QString::fromUtf8(range.name))
                              .arg(range.min)
                              .arg(range.max)
                              .arg(QString::fromUtf8(range.hint))};
}

} // namespace device
