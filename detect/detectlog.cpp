#include "detect/detectlog.h"

#include "detect/cautocomm.h"

#include <QCoreApplication>

namespace detectlog
{
QString startLine(std::int32_t port, std::int32_t rate)
{
    return QCoreApplication::translate("detect", "开始检测: COM-%1, 波特率 = %2")
        .arg(port)
        .arg(rate);
}

QString endLine(std::int32_t port, std::int32_t rate, bool isOK)
{
    return QCoreApplication::translate("detect", "完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(isOK ? QCoreApplication::translate("detect", "通讯正常")
                  : QCoreApplication::translate("detect", "通讯超时"));
}

QString receivedText(const QByteArray &bytes)
{
    return QCoreApplication::translate("detect", "收到: ") + QStringLiteral("\r\n    ") +
           cAutoComm::GetHEXString(bytes);
}

QString doneLine()
{
    return QCoreApplication::translate("detect", "检测完成!");
}

QString cancelledLine()
{
    return QCoreApplication::translate("detect", "已取消");
}
} // namespace detectlog
