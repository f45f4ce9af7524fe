#include "device/press.h"

#include <QCoreApplication>

namespace device
{

QString noChannelMessage()
{
    return QCoreApplication::translate("device", "请先选择通道");
}

QString noTypeMessage()
{
    return QCoreApplication::translate("device", "请先选择类型") + QStringLiteral("\r\n");
}

QString noSelectionMessage()
{
    return QCoreApplication::translate("device", "请先选择") + QStringLiteral("\r\n");
}

QString noParameterMessage()
{
    return QCoreApplication::translate("device", "请输入参数");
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
