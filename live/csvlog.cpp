#include "live/csvlog.h"

#include "base/savefile.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace live
{

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray csvRow(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out << csvField(f);
    return (out.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QStringList logHeader(bool resistances)
{
    QStringList header{QStringLiteral("time"), QStringLiteral("utc_offset")};
    for (int ch = 1; ch <= reg::kChannelCount; ++ch)
        header << QStringLiteral("CH%1_C").arg(ch);
    if (resistances)
        for (int ch = 1; ch <= reg::kChannelCount; ++ch)
            header << QStringLiteral("CH%1_res").arg(ch);
    header << QStringLiteral("status");
    return header;
}

QStringList logFields(const Cycle &cycle, bool resistances)
{
    QStringList fields{localTimeText(cycle.when), utcOffsetText(cycle.when)};
    for (const ChannelReading &r : cycle.channels)
        fields << (r.temperature ? temperatureText(*r.temperature) : QString());
    if (resistances)
        for (const ChannelReading &r : cycle.channels)
            fields << (r.temperature && r.resistance ? QString::number(*r.resistance) : QString());
    fields << statusToken(cycle);
    return fields;
}

namespace
{

// Logs of earlier versions began with one; the header is ASCII now.
const QByteArray kByteOrderMark("\xEF\xBB\xBF");

// Earlier versions headed the columns "CH1 (℃)" (or "CH1 (°C)" in English).
bool isEarlierHeader(const QByteArray &line)
{
    return line.startsWith("time,CH1 (");
}

// The first line without its byte order mark and line end.
QByteArray firstLine(QByteArray start)
{
    if (start.startsWith(kByteOrderMark))
        start.remove(0, kByteOrderMark.size());
    const qsizetype end = start.indexOf('\n');
    if (end >= 0)
        start.truncate(end);
    if (start.endsWith('\r'))
        start.chop(1);
    return start;
}

// The path still names the open file: a log deleted or replaced during a run is not written
// into the void.
bool stillNamed(const QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat opened {
    };
    struct stat named {
    };
    return ::fstat(file.handle(), &opened) == 0 &&
           ::stat(QFile::encodeName(file.fileName()).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
#else
    return QFileInfo::exists(file.fileName());
#endif
}

} // namespace

bool CsvLog::open(const QString &path, bool resistances, QString *error)
{
    close();
    m_resistances = resistances;
    m_rows = 0;
    auto refuse = [&](const QString &reason) {
        if (error)
            *error = QCoreApplication::translate("LiveView", "无法打开记录文件 %1：%2")
                         .arg(path, reason);
        return false;
    };
    const base::TargetKind kind = base::targetKind(path);
    if (kind != base::TargetKind::Missing && kind != base::TargetKind::Regular)
        return refuse(base::refusalReason(kind));

    const QByteArray header = csvRow(logHeader(resistances));
    QByteArray lead; // what goes before the first row of this run
    if (kind == base::TargetKind::Missing) {
        lead = header;
    } else {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly))
            return refuse(existing.errorString());
        const QByteArray start = existing.read(kByteOrderMark.size() + header.size());
        if (existing.size() == 0) {
            lead = header; // nothing in it to lose
        } else if (isEarlierHeader(firstLine(start))) {
            return refuse(QCoreApplication::translate(
                "LiveView", "这是旧版本的记录，各列不同；为免一个文件里有两种表头，没有写入，"
                            "请选择新的文件"));
        } else if (firstLine(start) != firstLine(header)) {
            return refuse(QCoreApplication::translate(
                "LiveView", "文件已存在，但不是同样各列的记录；为免覆盖，没有写入"));
        } else if (existing.seek(existing.size() - 1) && existing.read(1) != "\n") {
            lead = "\r\n"; // a row cut short by a crash stays apart from the new ones
        }
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return refuse(m_file.errorString());
    return lead.isEmpty() || write(lead, error);
}

bool CsvLog::append(const Cycle &cycle, QString *error)
{
    if (!m_file.isOpen())
        return false;
    if (!stillNamed(m_file)) {
        if (error)
            *error =
                QCoreApplication::translate("LiveView", "记录文件 %1 已被删除或替换，记录已停止")
                    .arg(m_file.fileName());
        m_file.close();
        return false;
    }
    if (!write(csvRow(logFields(cycle, m_resistances)), error))
        return false;
    ++m_rows;
    return true;
}

void CsvLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool CsvLog::write(const QByteArray &bytes, QString *error)
{
    const qint64 whole = m_file.size();
    if (base::writeAll(m_file, bytes.constData(), bytes.size()) && m_file.flush())
        return true;
    if (error)
        *error = QCoreApplication::translate("LiveView", "写入记录文件 %1 失败：%2")
                     .arg(m_file.fileName(), m_file.errorString());
    // What reached the disk of this row goes again, so that the file ends with a whole row.
    m_file.resize(whole);
    m_file.close();
    return false;
}

} // namespace live
