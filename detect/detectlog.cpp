#include "detect/detectlog.h"

#include "detect/cautocomm.h"

namespace detectlog
{
QString startLine(std::int32_t port, std::int32_t rate)
{
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}

QString endLine(std::int32_t port, std::int32_t rate, bool isOK)
{
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

QString receivedText(const QByteArray &bytes)
{
    return QStringLiteral("收到: \r\n    ") + cAutoComm::GetHEXString(bytes);
}

QString doneLine()
{
    return QStringLiteral("检测完成!");
}
} // namespace detectlog
