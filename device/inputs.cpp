#include "device/inputs.h"

#include "modbus/numbers.h"

namespace device
{

QString rangeMessage(const InputRange &range)
{
    return QStringLiteral("%1必须是%2到%3之间的整数%4")
        .arg(QString::fromUtf8(range.name))
        .arg(range.min)
        .arg(range.max)
        .arg(QString::fromUtf8(range.hint));
}

ParsedValue checkInput(qint64 number, const InputRange &range)
{
    if (number < range.min || number > range.max)
        return {std::nullopt, rangeMessage(range)};
    return {static_cast<std::uint16_t>(number & 0xFFFF), {}};
}

ParsedValue parseInput(const QString &text, const InputRange &range)
{
    if (const std::optional<qint64> number = parseWholeNumber(text, range.min, range.max))
        return checkInput(*number, range);
    return {std::nullopt, rangeMessage(range)};
}

} // namespace device
