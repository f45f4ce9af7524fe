#include "app/csvlog.h"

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
    QStringList header{QStringLiteral("time")};
    for (int ch = 1; ch <= reg::kChannelCount; ++ch)
        header << QStringLiteral("CH%1 (℃)").arg(ch);
    if (resistances)
        for (int ch = 1; ch <= reg::kChannelCount; ++ch)
            header << QStringLiteral("CH%1 (Ω)").arg(ch);
    header << QStringLiteral("status");
    return header;
}

QStringList logFields(const Cycle &cycle, bool resistances)
{
    QStringList fields{isoTimeWithOffset(cycle.when)};
    for (const ChannelReading &r : cycle.channels)
        fields << (r.temperature ? temperatureText(*r.temperature) : QString());
    if (resistances)
        for (const ChannelReading &r : cycle.channels)
            fields << (r.resistance ? QString::number(*r.resistance) : QString());
    fields << statusToken(cycle);
    return fields;
}

bool CsvLog::open(const QString &path, bool resistances, QString *error)
{
    close();
    m_file.setFileName(path);
    m_resistances = resistances;
    m_rows = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("无法打开记录文件 %1：%2").arg(path, m_file.errorString());
        return false;
    }
    return write(QByteArray("\xEF\xBB\xBF") + csvRow(logHeader(resistances)), error);
}

bool CsvLog::append(const Cycle &cycle, QString *error)
{
    if (!m_file.isOpen())
        return false;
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
    const qint64 written = m_file.write(bytes);
    if (written == bytes.size() && m_file.flush())
        return true;
    if (error)
        *error =
            QStringLiteral("写入记录文件 %1 失败：%2").arg(m_file.fileName(), m_file.errorString());
    // What reached the disk of this row goes again, so that the file ends with a whole row.
    m_file.resize(whole);
    m_file.close();
    return false;
}

} // namespace live
