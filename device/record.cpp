#include "device/record.h"

#include <QCoreApplication>
#include <QStringList>

namespace device
{

namespace
{

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The record is for people, in the CSV as in the PDF: its words follow the language.
QString valueText(const Record &record, Cell cell)
{
    const std::optional<std::uint16_t> raw = record.values.value(cell);
    if (!raw)
        return QCoreApplication::translate("device", "未读取");
    return displayText(cell, *raw);
}

QString moduleLine(const Record &record, Field field)
{
    const std::optional<std::uint16_t> raw = record.values.value({field, -1});
    return raw ? QString::number(*raw) : QCoreApplication::translate("device", "未读取");
}

QString dateTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString htmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

QByteArray recordCsv(const Record &record)
{
    QStringList lines;
    lines << csvField(record.title);
    lines << QStringLiteral("%1,%2").arg(QCoreApplication::translate("device", "模块ID"),
                                         moduleLine(record, Field::Id));
    lines << QStringLiteral("%1,%2").arg(QCoreApplication::translate("device", "站地址"),
                                         moduleLine(record, Field::Station));
    lines << QStringLiteral("%1,%2").arg(QCoreApplication::translate("device", "日期时间"),
                                         dateTimeText(record.when));
    if (!record.port.isEmpty())
        lines << QStringLiteral("%1,%2").arg(QCoreApplication::translate("device", "串口"),
                                             csvField(record.port));
    lines << QString();
    lines << QStringList{QCoreApplication::translate("device", "参数"),
                         QCoreApplication::translate("device", "通道"),
                         QCoreApplication::translate("device", "值"),
                         QCoreApplication::translate("device", "原始值"),
                         QCoreApplication::translate("device", "校验",
                                                     "column of the cells verified")}
                 .join(u',');
    auto row = [&](Cell cell) {
        const std::optional<std::uint16_t> raw = record.values.value(cell);
        QString rawText;
        if (raw)
            rawText = (cell.field == Field::Offset || cell.field == Field::ModuleTemperature)
                          ? QString::number(static_cast<std::int16_t>(*raw))
                          : QString::number(*raw);
        lines << QStringList{csvField(fieldName(cell.field)),
                             cell.channel >= 0 ? QStringLiteral("CH%1").arg(cell.channel + 1)
                                               : QCoreApplication::translate("device", "模块"),
                             csvField(valueText(record, cell)), rawText,
                             record.verified[cellIndex(cell)]
                                 ? QCoreApplication::translate("device", "已校验")
                                 : QString()}
                     .join(u',');
    };
    for (Field f : kChannelFields)
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            row({f, ch});
    for (Field f : kModuleFields)
        row({f, -1});
    return QByteArrayLiteral("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QString recordHtml(const Record &record)
{
    const QString verifiedMark = QStringLiteral("<br/><small>%1</small>")
                                     .arg(QCoreApplication::translate("device", "已校验"));
    auto cellHtml = [&](Cell cell) {
        QString html = htmlEscape(valueText(record, cell));
        if (record.verified[cellIndex(cell)])
            html += verifiedMark;
        return html;
    };
    QString html;
    html += QStringLiteral("<html><head><meta charset=\"utf-8\"/></head><body>");
    html += QStringLiteral("<h2>TQM5516 %1</h2>").arg(htmlEscape(record.title));
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    auto headRow = [&](const QString &name, const QString &value) {
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(htmlEscape(name), htmlEscape(value));
    };
    headRow(QCoreApplication::translate("device", "模块ID"), moduleLine(record, Field::Id));
    headRow(QCoreApplication::translate("device", "站地址"), moduleLine(record, Field::Station));
    headRow(QCoreApplication::translate("device", "日期时间"), dateTimeText(record.when));
    if (!record.port.isEmpty())
        headRow(QCoreApplication::translate("device", "串口"), record.port);
    html += QStringLiteral("</table><p/>");

    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
                           "width=\"100%\"><tr><th>%1</th>")
                .arg(QCoreApplication::translate("device", "参数"));
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        html += QStringLiteral("<th>CH%1</th>").arg(ch + 1);
    html += QStringLiteral("</tr>");
    for (Field f : kChannelFields) {
        html += QStringLiteral("<tr><td><b>%1</b></td>").arg(htmlEscape(fieldName(f)));
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            html += QStringLiteral("<td align=\"center\">%1</td>").arg(cellHtml({f, ch}));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p/>");

    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
                           "width=\"100%\"><tr><th>%1</th>")
                .arg(QCoreApplication::translate("device", "模块参数"));
    for (Field f : kModuleFields)
        html += QStringLiteral("<th>%1</th>").arg(htmlEscape(fieldName(f)));
    html += QStringLiteral("</tr><tr><td><b>%1</b></td>")
                .arg(QCoreApplication::translate("device", "值"));
    for (Field f : kModuleFields)
        html += QStringLiteral("<td align=\"center\">%1</td>").arg(cellHtml({f, -1}));
    html += QStringLiteral("</tr></table>");
    int verified = 0;
    for (bool v : record.verified)
        verified += v ? 1 : 0;
    html += QStringLiteral("<p>%1</p>")
                .arg(QCoreApplication::translate("device", "已校验：%1 项").arg(verified));
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace device
