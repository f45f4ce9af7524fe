#include "device/inputs.h"

#include "modbus/numbers.h"

#include <QCoreApplication>

namespace device
{

ParsedValue parseInput(const QString &text, const InputRange &range)
{
    if (const std::optional<qint64> number = parseWholeNumber(text, range.min, range.max))
        return {static_cast<std::uint16_t>(*number & 0xFFFF), {}};
    return {std::nullopt, QCoreApplication::translate("device", "%1必须是%2到%3之间的整数%4")
                              .arg(QCoreApplication::translate("device", range.name))
                              .arg(range.min)
                              .arg(range.max)
                              .arg(QCoreApplication::translate("device", range.hint))};
}

} // namespace device
