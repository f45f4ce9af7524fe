/*
 * Turns recorded traffic entries into text, one line per entry in the given order. trafficLog
 * walks the entries and remembers the last sent frame, frameMeaning reads each entry against it,
 * and trafficLine joins time, direction, bytes, meaning and sender mark. Entries that are no
 * frames show words in place of bytes.
 */
#include "line/trafficlog.h"

#include "modbus/codec.h"
#include "modbus/echo.h"
#include <QCoreApplication>

namespace modbus
{

bool isRemark(const TrafficEntry &entry)
{
    // A NoReply entry that does hold bytes still counts as a frame and is shown as one.
    return entry.noise || (entry.bytes.isEmpty() && entry.note == Outcome::NoReply);
}

QString remarkText(const TrafficEntry &entry)
{
    if (entry.noise) {
        QString text;
        if (entry.note == Outcome::WrongReply)
            text += lineNoiseText(entry.received) + QStringLiteral(", ");
        return text + droppedBytesText(entry.dropped);
    }
    if (entry.bytes.isEmpty() && entry.note == Outcome::NoReply)
        return QCoreApplication::translate("modbus", "无应答 (等待 %1 ms)")
            .arg(entry.sinceRequestMs);
    return {};
}

QString frameMeaning(const TrafficEntry &entry, const QByteArray &request,
                     const FrameDescriber &describe)
{
    if (entry.sent)
        return describe.request ? describe.request(entry.bytes) : QString();
    // This has to come before the describer, which would otherwise read the ambiguous bytes as a
    // confirmed reply.
    if (entry.echoUnknown && entry.bytes == request && replyMayEqualRequest(request))
        // The module's reply or only the adapter's echo: nothing on the line tells.
        return unconfirmedWriteText();
    if (!entry.bytes.isEmpty() && describe.reply)
        return describe.reply(request, entry.bytes);
    return {};
}

QString trafficLine(const TrafficEntry &entry, const QString &meaning)
{
    QString line = entry.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (entry.noise) {
        line += QStringLiteral("  --  ") + remarkText(entry);
    } else if (isRemark(entry)) {
        line += QCoreApplication::translate("modbus", "  --  无应答 (等待 %1 ms)")
                    .arg(entry.sinceRequestMs);
    } else {
        line += entry.sent ? QStringLiteral("  TX  ") : QStringLiteral("  RX  ");
        line += codec::GetHEXString(entry.wire.isEmpty() ? entry.bytes : entry.wire);
        // A negative time means there is none to show; 43 is written as (+43 ms). A late frame
        // without a time still gets its mark.
        if (!entry.sent && entry.sinceRequestMs >= 0)
            line += entry.late ? QCoreApplication::translate("modbus", " (+%1 ms, 迟到)")
                                     .arg(entry.sinceRequestMs)
                               : QStringLiteral(" (+%1 ms)").arg(entry.sinceRequestMs);
        else if (entry.late)
            line += QCoreApplication::translate("modbus", " (迟到)");
        if (!meaning.isEmpty())
            line += QStringLiteral("  ") + meaning;
    }
    if (entry.sender != Sender::Nobody && entry.sender != Sender::Buttons)
        line += QStringLiteral("  [%1]").arg(senderLabel(entry.sender));
    return line;
}

QStringList trafficLog(const std::deque<TrafficEntry> &entries, const FrameDescriber &describe)
{
    QStringList lines;
    // Stays empty until the first sent entry, so a frame received before that is read against an
    // empty request.
    QByteArray request;
    for (const TrafficEntry &e : entries) {
        // Updated before the meaning is taken, and by the frames of every sender.
        if (e.sent)
            request = e.bytes;
        lines << trafficLine(e, frameMeaning(e, request, describe));
    }
    return lines;
}

} // namespace modbus
