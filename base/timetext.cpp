/*
 * Formats times with fixed patterns in the C locale, so that the text does not change with the
 * user's language; isoTimeWithOffset appends what utcOffsetText makes.
 */
#include "base/timetext.h"

#include <QDateTime>
#include <QLocale>
#include <cstdlib>

namespace base
{

QString isoTimeWithOffset(const QDateTime &when)
{
    return QLocale::c().toString(when, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           utcOffsetText(when);
}

QString localTimeText(const QDateTime &when)
{
    return QLocale::c().toString(when, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString utcOffsetText(const QDateTime &when)
{
    const int offset = when.offsetFromUtc();
    // The sign is written separately, so the division works on the absolute value: -12600 s is 210
    // minutes, written -03:30.
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace base
