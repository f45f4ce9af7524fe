/*
 * Provides the shared refusal texts and builds the Press values for channel reads and list writes.
 * channelRead and positionWrite both check the list index through selected, then return either a
 * refusal or a function that builds the request once the station byte is given.
 */
#include "device/press.h"

#include "device/registers.h"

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

Press channelRead(int kind, int channelIndex, Check check,
                  QString (*build)(const QString &ss, int channel))
{
    const std::optional<int> channel = selected(channelIndex, reg::kChannelCount);
    if (!channel) {
        if (check == Check::AfterMark)
            return refuse(kind, true, noChannelMessage());
        return refuse(std::nullopt, false, noChannelMessage());
    }
    // The channel is copied into the lambda, so a selection changed before the request is built
    // does not alter it.
    return send(kind, true, [build, c = *channel](const QString &ss) { return build(ss, c); });
}

Press positionWrite(int position, int count, std::optional<int> kindOnRefusal, QString refusal,
                    QString (*build)(const QString &ss, int position))
{
    const std::optional<int> p = selected(position, count);
    // The refusal leaves clear false, as the accepted write does, so the control keeps its content
    // either way.
    if (!p)
        return refuse(kindOnRefusal, false, std::move(refusal));
    return send(reg::kind::Write, false,
                [build, p = *p](const QString &ss) { return build(ss, p); });
}
} // namespace detail

} // namespace device
