/*
 * Turns the values, verify marks and loop readings held for one module or for a batch into CSV and
 * HTML reports, and reads and writes the table of channel tags. A report takes a cell's text from
 * the snapshot, its mark from the verified flags and its measured values from record.loop, which
 * counts only when `taken` is set. Both forms use the small text helpers at the top, so that a
 * value reads alike in either. CSV fields are quoted in csvField(), while texts from a record are
 * escaped before they enter the HTML. parseTags() accepts a tag file whole or not at all.
 */
#include "device/record.h"

#include "device/channel.h"
#include "device/parameters.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>

namespace device
{

namespace
{

// The translation tools find only literal texts, and here the text is a variable. Each caller
// therefore marks its literal with QT_TRANSLATE_NOOP in the same context, "device"; without the
// mark a text would not be collected for translation.
QString words(const char *source)
{
    return QCoreApplication::translate("device", source);
}

QString csvField(const QString &text)
{
    // Only a field holding a separator, a quote or a line break needs quotes; inner quotes are
    // doubled. The text a,"b" becomes "a,""b""", and splitCsvLine() undoes this.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString csvLine(const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields)
        out << csvField(f);
    return out.join(u',');
}

// Starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of
// the Chinese text; parseTags() takes it off again. The lines must already be quoted, as nothing
// is escaped here.
QByteArray csvFile(const QStringList &lines)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QString notRead()
{
    return words(QT_TRANSLATE_NOOP("device", "未读取"));
}

QString valueText(const Record &record, Cell cell)
{
    const std::optional<std::uint16_t> raw = record.values.value(cell);
    // The test is on the optional, not the number, so a register read as 0 is shown as a value.
    return raw ? displayText(cell, *raw) : notRead();
}

// The bare register number, where valueText() gives the text with its unit or name.
QString moduleLine(const Record &record, Field field)
{
    const std::optional<std::uint16_t> raw = record.values.value({field, -1});
    return raw ? QString::number(*raw) : notRead();
}

// The station register, if it was read, goes before the record's own address. A negative
// record.station means that no address is known.
QString stationText(const Record &record)
{
    if (const std::optional<std::uint16_t> raw = record.values.value({Field::Station, -1}))
        return QString::number(*raw);
    return record.station >= 0 ? QString::number(record.station) : notRead();
}

QString temperatureText(std::optional<std::int16_t> tenths)
{
    if (!tenths)
        return QString();
    // 235 gives "23.5" and -5 gives "-0.5". The decimal sign is a point in every locale, so it
    // cannot clash with the comma of a CSV file.
    return QString::number(*tenths / 10.0, 'f', 1);
}

QString resistanceText(std::optional<std::uint16_t> raw)
{
    return raw ? paramText(Param::Resistance, *raw) : QString();
}

QString htmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

// The heading pairs every record and batch starts with, in order.
QList<QPair<QString, QString>> headPairs(const QDateTime &when, const QString &port,
                                         const QString &version, const RecordSite &site)
{
    QList<QPair<QString, QString>> pairs;
    // Two rows for one moment: recordDateTime() leaves out the offset from UTC, without which a
    // local time is ambiguous.
    pairs << qMakePair(words(QT_TRANSLATE_NOOP("device", "日期时间")), recordDateTime(when));
    pairs << qMakePair(words(QT_TRANSLATE_NOOP("device", "时区")), recordUtcOffset(when));
    pairs << qMakePair(words(QT_TRANSLATE_NOOP("device", "现场")), site.site);
    pairs << qMakePair(words(QT_TRANSLATE_NOOP("device", "机柜")), site.cabinet);
    pairs << qMakePair(words(QT_TRANSLATE_NOOP("device", "操作人员")), site.operatorName);
    pairs << qMakePair(words(QT_TRANSLATE_NOOP("device", "软件版本")), version);
    pairs << qMakePair(words(QT_TRANSLATE_NOOP("device", "串口")), port);
    return pairs;
}

QString headTable(const QList<QPair<QString, QString>> &pairs)
{
    // Three pairs a row, so that a module's record keeps to one page.
    constexpr int kPairsPerRow = 3;
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    // Ten pairs, as in a module's record with an outcome, make four rows of 3, 3, 3 and 1.
    for (qsizetype i = 0; i < pairs.size(); i += kPairsPerRow) {
        html += QStringLiteral("<tr>");
        // std::min ends a short last row at the last pair. The three texts go into one arg() call,
        // which fills all places in a single pass, so a "%1" typed into a site name stays as
        // typed. Each pair but the first of a row gets a spacer cell before it.
        for (qsizetype k = i; k < std::min(pairs.size(), i + kPairsPerRow); ++k)
            html += QStringLiteral("%1<td><b>%2</b></td><td>%3</td>")
                        .arg(k > i ? QStringLiteral("<td width=\"30\"></td>") : QString(),
                             htmlEscape(pairs[k].first), htmlEscape(pairs[k].second));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Blank unless the state is Normal: with an open loop the register holds the fault code, which
// must not appear as a temperature.
QString loopTemperature(const LoopChannel &c)
{
    return c.state == LoopState::Normal ? temperatureText(c.temperature) : QString();
}

// The station's own words where it stopped, then the values that differ.
QString notes(const Record &record)
{
    QStringList all = record.differences;
    if (!record.error.isEmpty())
        all.prepend(record.error);
    return all.join(QStringLiteral("；"));
}

// Counts set flags over all cells, channel and module alike; the flags are indexed by cellIndex().
int verifiedCount(const Record &record)
{
    int verified = 0;
    for (bool v : record.verified)
        verified += v ? 1 : 0;
    return verified;
}

// A record without an outcome gives an empty text, not the one for NotRun.
QString outcomeCell(const Record &record)
{
    return record.outcome ? stationOutcomeText(*record.outcome) : QString();
}

} // namespace

LoopState loopState(std::optional<std::int16_t> temperature)
{
    if (!temperature)
        return LoopState::NoReply;
    // The fault code is a reading that did arrive, so it means an open loop and not a missing
    // reply.
    return *temperature == reg::kTemperatureFault ? LoopState::Open : LoopState::Normal;
}

QString loopStateText(LoopState state)
{
    switch (state) {
    case LoopState::Normal:
        return words(QT_TRANSLATE_NOOP("device", "正常"));
    case LoopState::Open:
        return words(QT_TRANSLATE_NOOP("device", "开路"));
    // NoReply leaves the switch for the return below, which also serves a value outside the
    // enumerators. With no default, a compiler can warn when a new state is not handled. The
    // outcome functions further down are built the same way.
    case LoopState::NoReply:
        break;
    }
    return words(QT_TRANSLATE_NOOP("device", "无应答"));
}

QString inputsText(const std::optional<std::array<bool, 4>> &inputs)
{
    // No inputs at all is a missing reply and must not read as four open contacts.
    if (!inputs)
        return loopStateText(LoopState::NoReply);
    QStringList parts;
    // Numbered from 1: the first two of {true, false, ...} read "IN1 闭合  IN2 断开".
    for (std::size_t i = 0; i < inputs->size(); ++i)
        parts << QStringLiteral("IN%1 %2").arg(i + 1).arg(
            (*inputs)[i] ? words(QT_TRANSLATE_NOOP("device", "闭合"))
                         : words(QT_TRANSLATE_NOOP("device", "断开")));
    return parts.join(QStringLiteral("  "));
}

void TagTable::set(int station, int channel, const QString &tag)
{
    // An empty tag removes the entry, so set() never stores one, and parseTags() can take an empty
    // answer from tag() to mean that the channel has none yet.
    if (tag.isEmpty())
        m_tags.remove({station, channel});
    else
        m_tags.insert({station, channel}, tag);
}

// Writes the form that parseTags() reads: channels from 1, though the keys count from 0, and a
// heading whose first two fields are not numbers, by which the reader knows to pass over it.
QByteArray TagTable::toCsv() const
{
    QStringList lines{QStringLiteral("station,channel,tag")};
    for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it)
        lines << csvLine(
            {QString::number(it.key().first), QString::number(it.key().second + 1), it.value()});
    return csvFile(lines);
}

std::array<QString, reg::kChannelCount> TagTable::stationTags(int station) const
{
    std::array<QString, reg::kChannelCount> tags{};
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        tags[ch] = tag(station, ch);
    return tags;
}

namespace
{

// The fields of one CSV line: quotes as spreadsheets write them; none when a quote is open.
std::optional<QStringList> splitCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Two quotes inside a quoted field stand for one, and the extra step passes the
            // second. The field "TE ""A""" is read as TE "A": each inner pair adds one quote, and
            // the last single quote ends the quoted part.
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote opens a quoted part anywhere in a field, not just at its start: a"b,c" is
            // read as the one field ab,c.
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted)
        return std::nullopt;
    // No comma follows the last field, so it is added here. A line ending in a comma thus gets an
    // empty last field, and the count of fields stays right.
    fields << field;
    return fields;
}

// A tag names a channel on a drawing: a line of text, short enough for the record's table.
constexpr int kTagLimit = 40;

} // namespace

// Collects the faults of all lines instead of stopping at the first, so that a user can mend the
// file in one go. A line adds at most one fault.
TagParse parseTags(const QByteArray &csv)
{
    TagParse parse;
    QByteArray bytes = csv;
    // The mark is no part of the first field, and the comparison below is made with the bytes that
    // remain.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    // Decoding replaces invalid bytes with U+FFFD, so such text encodes to other bytes than it
    // came from. This catches a file saved in another encoding before its tags turn into wrong
    // characters.
    if (text.toUtf8() != bytes) {
        parse.errors << words(QT_TRANSLATE_NOOP("device", "不是UTF-8文本"));
        return parse;
    }
    // Filled apart from `parse`, which receives it only when no line had a fault.
    TagTable table;
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        // Lines are split at the line feed, so a file with CRLF endings leaves a carriage return
        // on each.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Blank lines are passed over but still counted, so the number in a message matches the
        // line in the file.
        if (line.trimmed().isEmpty())
            continue;
        auto bad = [&](const QString &why) {
            parse.errors << words(QT_TRANSLATE_NOOP("device", "第%1行：%2")).arg(n + 1).arg(why);
        };
        const std::optional<QStringList> fields = splitCsvLine(line);
        if (!fields) {
            bad(words(QT_TRANSLATE_NOOP("device", "引号未闭合")));
            continue;
        }
        if (fields->size() != 3) {
            bad(words(QT_TRANSLATE_NOOP("device", "应为 站地址,通道,位号 三项，实有%1项"))
                    .arg(fields->size()));
            continue;
        }
        bool stationOk = false;
        bool channelOk = false;
        const int station = fields->at(0).trimmed().toInt(&stationOk);
        const int channel = fields->at(1).trimmed().toInt(&channelOk);
        // A heading is accepted only on the first line and only when neither number can be read.
        // With just one of them unreadable, as in "x,3,TE1", the line counts as data and is
        // reported. The field count was checked before, so a heading needs three fields too.
        if (n == 0 && !stationOk && !channelOk)
            continue; // a heading
        const QString tag = fields->at(2).trimmed();
        // The order matters: the duplicate check uses station and channel, which are known to be
        // in range by then, and takes an empty tag() to mean not given, which holds because empty
        // tags are refused before it.
        if (!stationOk || station < 1 || station > 247) {
            bad(words(QT_TRANSLATE_NOOP("device", "站地址必须是1到247之间的整数")));
        } else if (!channelOk || channel < 1 || channel > reg::kChannelCount) {
            bad(words(QT_TRANSLATE_NOOP("device", "通道必须是1到8之间的整数")));
        } else if (tag.isEmpty()) {
            bad(words(QT_TRANSLATE_NOOP("device", "位号为空")));
        } else if (tag.size() > kTagLimit) {
            bad(words(QT_TRANSLATE_NOOP("device", "位号长于%1个字符")).arg(kTagLimit));
        } else if (!table.tag(station, channel - 1).isEmpty()) {
            bad(words(QT_TRANSLATE_NOOP("device", "站%1 CH%2 的位号已在前面给出"))
                    .arg(station)
                    .arg(channel));
        } else {
            // The file counts channels from 1, the table from 0: CH3 is stored under 2.
            table.set(station, channel - 1, tag);
        }
    }
    if (parse.errors.isEmpty())
        parse.table = table;
    return parse;
}

QString stationOutcomeText(StationOutcome outcome)
{
    switch (outcome) {
    case StationOutcome::Verified:
        return words(QT_TRANSLATE_NOOP("device", "已写入并校验"));
    case StationOutcome::Differs:
        return words(QT_TRANSLATE_NOOP("device", "读回不符"));
    case StationOutcome::Refused:
        return words(QT_TRANSLATE_NOOP("device", "模块拒绝"));
    case StationOutcome::NoReply:
        return words(QT_TRANSLATE_NOOP("device", "无应答"));
    case StationOutcome::Failed:
        return words(QT_TRANSLATE_NOOP("device", "未完成"));
    case StationOutcome::LineLost:
        return words(QT_TRANSLATE_NOOP("device", "串口已断开"));
    case StationOutcome::Cancelled:
        return words(QT_TRANSLATE_NOOP("device", "已取消"));
    case StationOutcome::NotRun:
        break;
    }
    return words(QT_TRANSLATE_NOOP("device", "未进行"));
}

// Fixed words that do not pass through translation, so that they stay the same in every language,
// unlike stationOutcomeText().
QString stationOutcomeKey(StationOutcome outcome)
{
    switch (outcome) {
    case StationOutcome::Verified:
        return QStringLiteral("verified");
    case StationOutcome::Differs:
        return QStringLiteral("differs");
    case StationOutcome::Refused:
        return QStringLiteral("refused");
    case StationOutcome::NoReply:
        return QStringLiteral("no-reply");
    case StationOutcome::Failed:
        return QStringLiteral("failed");
    case StationOutcome::LineLost:
        return QStringLiteral("line-lost");
    case StationOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case StationOutcome::NotRun:
        break;
    }
    return QStringLiteral("not-run");
}

QString recordDateTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString recordUtcOffset(const QDateTime &when)
{
    const int seconds = when.offsetFromUtc();
    // The sign is set apart before dividing, or an offset under an hour would lose it: -1800
    // seconds is 30 minutes and gives "-00:30". 19800 seconds is 330 minutes and gives "+05:30".
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray recordCsv(const Record &record)
{
    QStringList lines;
    lines << csvField(record.title);
    lines << csvLine({words(QT_TRANSLATE_NOOP("device", "模块ID")), moduleLine(record, Field::Id)});
    lines << csvLine({words(QT_TRANSLATE_NOOP("device", "站地址")), stationText(record)});
    for (const auto &[name, value] :
         headPairs(record.when, record.port, record.version, record.site))
        lines << csvLine({name, value});
    if (record.outcome)
        lines << csvLine({words(QT_TRANSLATE_NOOP("device", "结果")), outcomeCell(record)});
    // An empty line sets the heading rows, the parameter table and the loop check apart.
    lines << QString();
    lines << csvLine(
        {words(QT_TRANSLATE_NOOP("device", "参数")), words(QT_TRANSLATE_NOOP("device", "通道")),
         words(QT_TRANSLATE_NOOP("device", "位号")), words(QT_TRANSLATE_NOOP("device", "值")),
         words(QT_TRANSLATE_NOOP("device", "原始值")), words(QT_TRANSLATE_NOOP("device", "校验"))});
    // One row for a cell. Offset and module temperature are signed, so their raw column turns the
    // pattern 65386 back into -150; the other cells, K and B among them, show it unsigned. An
    // unread cell says so in the value column and leaves the raw one empty.
    auto row = [&](Cell cell) {
        const std::optional<std::uint16_t> raw = record.values.value(cell);
        QString rawText;
        if (raw)
            rawText = (cell.field == Field::Offset || cell.field == Field::ModuleTemperature)
                          ? QString::number(static_cast<std::int16_t>(*raw))
                          : QString::number(*raw);
        // The test on the channel also guards the tags, which have no entry for the module's -1.
        lines << csvLine({fieldName(cell.field),
                          cell.channel >= 0 ? QStringLiteral("CH%1").arg(cell.channel + 1)
                                            : words(QT_TRANSLATE_NOOP("device", "模块")),
                          cell.channel >= 0 ? record.tags[cell.channel] : QString(),
                          valueText(record, cell), rawText,
                          record.verified[cellIndex(cell)]
                              ? words(QT_TRANSLATE_NOOP("device", "已校验"))
                              : QString()});
    };
    // Field by field here, so that one parameter's eight channels stand together; allCells() goes
    // channel by channel. With the module's cells this makes 5 × 8 + 6 = 46 rows.
    for (Field f : kChannelFields)
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            row({f, ch});
    for (Field f : kModuleFields)
        row({f, -1});

    lines << QString();
    lines << csvField(words(QT_TRANSLATE_NOOP("device", "回路检查")));
    if (!record.loop.taken) {
        lines << csvField(words(QT_TRANSLATE_NOOP("device", "未进行回路检查")));
    } else {
        lines << csvLine({words(QT_TRANSLATE_NOOP("device", "通道")),
                          words(QT_TRANSLATE_NOOP("device", "位号")),
                          words(QT_TRANSLATE_NOOP("device", "温度(℃)")),
                          words(QT_TRANSLATE_NOOP("device", "电阻值")),
                          words(QT_TRANSLATE_NOOP("device", "状态"))});
        for (int ch = 0; ch < reg::kChannelCount; ++ch) {
            const LoopChannel &c = record.loop.channels[ch];
            // A disabled channel gets no row here, while the HTML form keeps its column and shows
            // a dash.
            if (!c.enabled)
                continue;
            lines << csvLine({QStringLiteral("CH%1").arg(ch + 1), record.tags[ch],
                              loopTemperature(c), resistanceText(c.resistance),
                              loopStateText(c.state)});
        }
        lines << csvLine(
            {words(QT_TRANSLATE_NOOP("device", "数字输入")), inputsText(record.loop.inputs)});
    }
    return csvFile(lines);
}

QString recordHtml(const Record &record)
{
    const QString verifiedMark =
        QStringLiteral("<br/><small>%1</small>").arg(words(QT_TRANSLATE_NOOP("device", "已校验")));
    // The mark is markup already, so it is added after the value has been escaped; the other way
    // round its tags would show as text.
    auto cellHtml = [&](Cell cell) {
        QString html = htmlEscape(valueText(record, cell));
        if (record.verified[cellIndex(cell)])
            html += verifiedMark;
        return html;
    };
    QString html;
    html += QStringLiteral("<h3>TQM5516 %1</h3>").arg(htmlEscape(record.title));
    QList<QPair<QString, QString>> head;
    head << qMakePair(words(QT_TRANSLATE_NOOP("device", "模块ID")), moduleLine(record, Field::Id));
    head << qMakePair(words(QT_TRANSLATE_NOOP("device", "站地址")), stationText(record));
    head += headPairs(record.when, record.port, record.version, record.site);
    if (record.outcome)
        head << qMakePair(words(QT_TRANSLATE_NOOP("device", "结果")), outcomeCell(record));
    html += headTable(head);
    if (!record.differences.isEmpty() || !record.error.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(htmlEscape(notes(record)));
    else
        html += QStringLiteral("<p/>");

    // The percent sign of the width is followed by a quote and not a digit, so arg() does not take
    // it for a place to fill.
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                           "width=\"100%\"><tr><th>%1</th>")
                .arg(words(QT_TRANSLATE_NOOP("device", "参数")));
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        html += QStringLiteral("<th>CH%1</th>").arg(ch + 1);
    html += QStringLiteral("</tr>");
    // The row of tags appears only if at least one channel has a tag.
    bool anyTag = false;
    for (const QString &t : record.tags)
        anyTag = anyTag || !t.isEmpty();
    if (anyTag) {
        html += QStringLiteral("<tr><td><b>%1</b></td>")
                    .arg(words(QT_TRANSLATE_NOOP("device", "位号")));
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            html += QStringLiteral("<td align=\"center\">%1</td>").arg(htmlEscape(record.tags[ch]));
        html += QStringLiteral("</tr>");
    }
    for (Field f : kChannelFields) {
        html += QStringLiteral("<tr><td><b>%1</b></td>").arg(htmlEscape(fieldName(f)));
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            html += QStringLiteral("<td align=\"center\">%1</td>").arg(cellHtml({f, ch}));
        html += QStringLiteral("</tr>");
    }
    // The loop check as rows of the same table: a channel's reading under its settings.
    const QString loopHead = words(QT_TRANSLATE_NOOP("device", "回路检查"));
    if (!record.loop.taken) {
        // Spans all the channel columns, so that the row is as wide as the others.
        html += QStringLiteral("<tr><td><b>%1</b></td><td colspan=\"%2\" align=\"center\">%3</td>"
                               "</tr>")
                    .arg(htmlEscape(loopHead))
                    .arg(reg::kChannelCount)
                    .arg(words(QT_TRANSLATE_NOOP("device", "未进行回路检查")));
    } else {
        // `text` turns a channel into the text of its cell, so the three rows below share one
        // layout. Disabled channels show a dash; an enabled channel with an open loop has an empty
        // temperature, and its state row tells why.
        auto loopRow = [&](const QString &name, auto text) {
            html += QStringLiteral("<tr><td><b>%1</b></td>").arg(htmlEscape(name));
            for (int ch = 0; ch < reg::kChannelCount; ++ch) {
                const LoopChannel &c = record.loop.channels[ch];
                html += QStringLiteral("<td align=\"center\">%1</td>")
                            .arg(c.enabled ? htmlEscape(text(c)) : QStringLiteral("—"));
            }
            html += QStringLiteral("</tr>");
        };
        loopRow(words(QT_TRANSLATE_NOOP("device", "温度(℃)")),
                [](const LoopChannel &c) { return loopTemperature(c); });
        loopRow(words(QT_TRANSLATE_NOOP("device", "电阻值")),
                [](const LoopChannel &c) { return resistanceText(c.resistance); });
        loopRow(words(QT_TRANSLATE_NOOP("device", "回路状态")),
                [](const LoopChannel &c) { return loopStateText(c.state); });
    }
    html += QStringLiteral("</table><p/>");

    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                           "width=\"100%\"><tr><th>%1</th>")
                .arg(words(QT_TRANSLATE_NOOP("device", "模块参数")));
    for (Field f : kModuleFields)
        html += QStringLiteral("<th>%1</th>").arg(htmlEscape(fieldName(f)));
    html += QStringLiteral("<th>%1</th>").arg(words(QT_TRANSLATE_NOOP("device", "数字输入")));
    html +=
        QStringLiteral("</tr><tr><td><b>%1</b></td>").arg(words(QT_TRANSLATE_NOOP("device", "值")));
    // Must run over the same list as the headings above, with the digital inputs last in both, or
    // values would stand under the wrong heading.
    for (Field f : kModuleFields)
        html += QStringLiteral("<td align=\"center\">%1</td>").arg(cellHtml({f, -1}));
    html += QStringLiteral("<td align=\"center\">%1</td>")
                .arg(record.loop.taken ? htmlEscape(inputsText(record.loop.inputs))
                                       : QStringLiteral("—"));
    html += QStringLiteral("</tr></table>");
    // The count is put into its own text first, because the "%1" in that text is not the one of
    // the line around it.
    html += QStringLiteral("<p>%1　　　　%2 ____________________　　%3 ____________________</p>")
                .arg(words(QT_TRANSLATE_NOOP("device", "已校验：%1 项")).arg(verifiedCount(record)),
                     words(QT_TRANSLATE_NOOP("device", "调试人员签字：")),
                     words(QT_TRANSLATE_NOOP("device", "客户签字：")));
    return html;
}

// One line per station, with everything side by side: 5 leading columns, 4 for each of the 8
// channels and 1 for the inputs, 38 in all.
QByteArray batchRecordCsv(const BatchRecord &batch)
{
    QStringList lines;
    lines << csvField(batch.title);
    lines << csvLine({words(QT_TRANSLATE_NOOP("device", "配置")), batch.profileName});
    for (const auto &[name, value] : headPairs(batch.when, batch.port, batch.version, batch.site))
        lines << csvLine({name, value});
    lines << QString();
    QStringList heading{
        words(QT_TRANSLATE_NOOP("device", "站地址")), words(QT_TRANSLATE_NOOP("device", "模块ID")),
        words(QT_TRANSLATE_NOOP("device", "结果")), words(QT_TRANSLATE_NOOP("device", "已校验项")),
        words(QT_TRANSLATE_NOOP("device", "不符之处"))};
    // The station loop below adds its fields in this same order; a column added here needs its
    // field there.
    for (int ch = 1; ch <= reg::kChannelCount; ++ch)
        heading << words(QT_TRANSLATE_NOOP("device", "CH%1 位号")).arg(ch)
                << words(QT_TRANSLATE_NOOP("device", "CH%1 温度(℃)")).arg(ch)
                << words(QT_TRANSLATE_NOOP("device", "CH%1 电阻值")).arg(ch)
                << words(QT_TRANSLATE_NOOP("device", "CH%1 状态")).arg(ch);
    heading << words(QT_TRANSLATE_NOOP("device", "数字输入"));
    lines << csvLine(heading);
    for (const Record &r : batch.stations) {
        // Uses the record's own address, not the register read from the module as stationText()
        // would. An ID that was not read stays empty here.
        QStringList fields{QString::number(r.station),
                           r.values.value({Field::Id, -1})
                               ? QString::number(*r.values.value({Field::Id, -1}))
                               : QString(),
                           outcomeCell(r), QString::number(verifiedCount(r)), notes(r)};
        for (int ch = 0; ch < reg::kChannelCount; ++ch) {
            const LoopChannel &c = r.loop.channels[ch];
            // Readings count only if the loop check was made and the channel is enabled. The state
            // column tells the two cases apart: empty without a check, 关闭 for a disabled channel.
            const bool shown = r.loop.taken && c.enabled;
            fields << r.tags[ch] << (shown ? loopTemperature(c) : QString())
                   << (shown ? resistanceText(c.resistance) : QString())
                   << (!r.loop.taken ? QString()
                       : c.enabled   ? loopStateText(c.state)
                                     : words(QT_TRANSLATE_NOOP("device", "关闭")));
        }
        fields << (r.loop.taken ? inputsText(r.loop.inputs) : QString());
        lines << csvLine(fields);
    }
    return csvFile(lines);
}

QString batchSummaryHtml(const BatchRecord &batch)
{
    QString html;
    html += QStringLiteral("<h3>TQM5516 %1</h3>").arg(htmlEscape(batch.title));
    QList<QPair<QString, QString>> head;
    head << qMakePair(words(QT_TRANSLATE_NOOP("device", "配置")), batch.profileName);
    head += headPairs(batch.when, batch.port, batch.version, batch.site);
    html += headTable(head);
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                           "width=\"100%\"><tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th>"
                           "<th>%5</th><th>%6</th></tr>")
                .arg(words(QT_TRANSLATE_NOOP("device", "站地址")),
                     words(QT_TRANSLATE_NOOP("device", "模块ID")),
                     words(QT_TRANSLATE_NOOP("device", "结果")),
                     words(QT_TRANSLATE_NOOP("device", "已校验项")),
                     words(QT_TRANSLATE_NOOP("device", "回路检查")),
                     words(QT_TRANSLATE_NOOP("device", "不符之处")));
    // A map, so that the totals below come in the order of the enumerators' values and name only
    // the outcomes that occur.
    QMap<StationOutcome, int> counts;
    for (const Record &r : batch.stations) {
        // A station without an outcome counts as not run, though its own cell in the table stays
        // empty. Every station adds one, so the totals add up to the number of stations.
        ++counts[r.outcome.value_or(StationOutcome::NotRun)];
        QString loop;
        if (r.loop.taken) {
            int normal = 0;
            int enabled = 0;
            // Disabled channels enter neither number: six enabled channels, one of them open, give
            // "5/6 正常".
            for (const LoopChannel &c : r.loop.channels) {
                enabled += c.enabled ? 1 : 0;
                normal += c.enabled && c.state == LoopState::Normal ? 1 : 0;
            }
            loop = words(QT_TRANSLATE_NOOP("device", "%1/%2 正常")).arg(normal).arg(enabled);
        }
        // The station number fills the first place; the other five texts then go in together, so a
        // percent sign in the notes is not taken for a place to fill.
        html += QStringLiteral("<tr><td align=\"center\">%1</td><td align=\"center\">%2</td>"
                               "<td>%3</td><td align=\"center\">%4</td><td>%5</td><td>%6</td></tr>")
                    .arg(r.station)
                    .arg(r.values.value({Field::Id, -1})
                             ? QString::number(*r.values.value({Field::Id, -1}))
                             : QString(),
                         htmlEscape(outcomeCell(r)), QString::number(verifiedCount(r)),
                         htmlEscape(loop), htmlEscape(notes(r)));
    }
    html += QStringLiteral("</table><p>");
    QStringList totals;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        totals << QStringLiteral("%1 %2").arg(stationOutcomeText(it.key())).arg(it.value());
    // Three stations can read "共3个站：已写入并校验 2，无应答 1".
    html += htmlEscape(words(QT_TRANSLATE_NOOP("device", "共%1个站：%2"))
                           .arg(batch.stations.size())
                           .arg(totals.join(QStringLiteral("，"))));
    html += QStringLiteral("</p>");
    html += QStringLiteral("<p><br/>%1 ____________________　　%2 ____________________</p>")
                .arg(words(QT_TRANSLATE_NOOP("device", "调试人员签字：")),
                     words(QT_TRANSLATE_NOOP("device", "客户签字：")));
    return html;
}

} // namespace device
