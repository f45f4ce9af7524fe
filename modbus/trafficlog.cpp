/*
 * Formats recorded Modbus traffic as text, one line for each entry. trafficLog walks the entries
 * in order and remembers the last bytes sent, so that a reply can be explained against its
 * request; trafficLine then lays out the time, the direction, the bytes, the delay and that
 * meaning.
 */
#include "modbus/trafficlog.h"

#include "modbus/codec.h"
#include "modbus/echo.h"
#include <QCoreApplication>

namespace modbus
{

QString trafficLine(const TrafficEntry &entry, const QString &meaning,
                    const QString &unmarkedSender)
{
    QString line = entry.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (entry.noise) {
        line += QStringLiteral("  --  ");
        if (entry.note == Outcome::WrongReply)
            line += lineNoiseText(entry.received) + QStringLiteral(", ");
        line += droppedBytesText(entry.dropped);
    } else if (entry.bytes.isEmpty() && entry.note == Outcome::NoReply) {
        line += QCoreApplication::translate("modbus", "  --  无应答 (等待 %1 ms)")
                    .arg(entry.sinceRequestMs);
    } else {
        line += entry.sent ? QStringLiteral("  TX  ") : QStringLiteral("  RX  ");
        line += codec::GetHEXString(entry.bytes);
        // A negative sinceRequestMs means there is no delay to show; a late entry then gets the
        // bare mark below.
        if (!entry.sent && entry.sinceRequestMs >= 0)
            line += entry.late ? QCoreApplication::translate("modbus", " (+%1 ms, 迟到)")
                                     .arg(entry.sinceRequestMs)
                               : QStringLiteral(" (+%1 ms)").arg(entry.sinceRequestMs);
        else if (entry.late)
            line += QCoreApplication::translate("modbus", " (迟到)");
        if (!meaning.isEmpty())
            line += QStringLiteral("  ") + meaning;
    }
    if (!entry.sender.isEmpty() && entry.sender != unmarkedSender)
        line += QStringLiteral("  [%1]").arg(entry.sender);
    return line;
}

QStringList trafficLog(const std::deque<TrafficEntry> &entries, const FrameDescriber &describe)
{
    QStringList lines;
    // Stays empty until the first sent entry, so a log that begins with a reply hands
    // describe.reply an empty request.
    QByteArray request;
    for (const TrafficEntry &e : entries) {
        QString meaning;
        if (e.sent) {
            request = e.bytes;
            if (describe.request)
                meaning = describe.request(e.bytes);
        } else if (e.echoUnknown && e.bytes == request && replyMayEqualRequest(request)) {
            // The module's reply or only the adapter's echo: nothing on the line tells.
            meaning = unconfirmedWriteText();
        } else if (!e.bytes.isEmpty() && describe.reply) {
            // A noise entry with bytes gets a meaning here too, but trafficLine does not print it.
            meaning = describe.reply(request, e.bytes);
        }
        lines << trafficLine(e, meaning);
    }
    return lines;
}

} // namespace modbus
