#pragma once

#include "device/record.h"

#include <QString>

// What the record keeps between runs, in the settings section "Record": the site, cabinet and
// operator last used, and a tag table per site. And the tags file the command line takes.
namespace device
{

RecordSite loadRecordSite();
void saveRecordSite(const RecordSite &site);

// The table of a site; an empty or unknown site has none.
TagTable loadSiteTags(const QString &site);
void saveSiteTags(const QString &site, const TagTable &tags);

// A tags file, read with base/readfile's checks: a file that cannot be read, or one with bad
// lines, gives no table and the words for people (the path, or each line with its number).
inline constexpr qint64 kTagsFileLimit = 1024 * 1024;
TagParse readTagsFile(const QString &path);

} // namespace device
