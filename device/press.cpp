#include "device/press.h"

namespace device
{

QString noChannelMessage()
{
    return QStringLiteral("请先选择通道");
}

QString noTypeMessage()
{
    return QStringLiteral("请先选择类型\r\n");
}

QString noSelectionMessage()
{
    return QStringLiteral("请先选择\r\n");
}

QString noParameterMessage()
{
    return QStringLiteral("请输入参数");
}

namespace detail
{
std::optional<int> selected(int currentIndex, int count)
{
    if (currentIndex >= 0 && currentIndex < count)
        return currentIndex;
    return std::nullopt;
}
} // namespace detail

} // namespace device
