#pragma once

#include "live/livecycle.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace live
{

// One field of RFC 4180: quoted when it holds a comma, a quote or a line end, quotes doubled.
QString csvField(const QString &text);
// The fields joined by commas, ended by CR LF.
QByteArray csvRow(const QStringList &fields);

// time,utc_offset,CH1_C,...,CH8_C[,CH1_res,...,CH8_res],status: ASCII, the same in every
// language, as programs read it.
QStringList logHeader(bool resistances);
// The time as a spreadsheet takes it, then its offset; an empty cell for a value that is missing
// (both of a channel without a temperature).
QStringList logFields(const Cycle &cycle, bool resistances);

// The running log of the live view: a header, then one row per cycle, each written and flushed
// at once so that an unplug or a crash loses at most the row being written. ASCII, CR LF.
class CsvLog
{
public:
    // A new file gets the header. An existing one is appended to when its first line is this
    // run's header; anything else (another log, one of an earlier version's header, a profile, a
    // device) is refused, never truncated, so that no file mixes two headers. On failure the
    // error names the file and the reason.
    bool open(const QString &path, bool resistances, QString *error);
    // On failure the log is closed and the error names the file and the reason; a path that no
    // longer names the file being written (deleted or replaced) is such a failure.
    bool append(const Cycle &cycle, QString *error);
    void close();

    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    bool resistances() const { return m_resistances; }
    qint64 rows() const { return m_rows; }

private:
    bool write(const QByteArray &bytes, QString *error);

    QFile m_file;
    bool m_resistances = false;
    qint64 m_rows = 0;
};

} // namespace live
