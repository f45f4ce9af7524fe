#pragma once

#include <QString>

class QDateTime;

// Times as the logs, the records and the messages to programs write them: in the time's own
// zone, with its offset from UTC, whatever the language.
namespace base
{

// 2026-12-31T12:34:56.789+08:00: the time's own offset from UTC, to the millisecond.
QString isoTimeWithOffset(const QDateTime &when);

// 2026-12-31 12:34:56.789: the time in its own zone, as a spreadsheet takes a date and time.
QString localTimeText(const QDateTime &when);
// +08:00, -03:30, +00:00: the time's offset from UTC.
QString utcOffsetText(const QDateTime &when);

} // namespace base
