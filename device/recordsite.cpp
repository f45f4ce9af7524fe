/*
 * Keeps the record's site, cabinet, operator and per-site tag tables in the application settings,
 * and takes a tag table from a file. A table is stored as CSV text: saveSiteTags writes what toCsv
 * gives, and loadSiteTags hands it back to parseTags. readTagsFile ends in the same parser, so a
 * change to the CSV form touches stored tables and tags files alike.
 */
#include "device/recordsite.h"

#include "base/readfile.h"
#include "base/settingsstore.h"

#include <QCoreApplication>
#include <QUrl>

namespace device
{

namespace
{

constexpr char kSection[] = "Record";

// A site's name as a key of its own: slashes and the like would open groups.
QString tagsKey(const QString &site)
{
    // The encoded name is plain ASCII, so Latin-1 loses nothing: "A/B" gives "Record/Tags_A%2FB".
    return QStringLiteral("Record/Tags_") + QString::fromLatin1(QUrl::toPercentEncoding(site));
}

} // namespace

RecordSite loadRecordSite()
{
    const auto settings = openAppSettings();
    settings->beginGroup(QLatin1String(kSection));
    RecordSite site;
    site.site = settings->value(QStringLiteral("Site")).toString();
    site.cabinet = settings->value(QStringLiteral("Cabinet")).toString();
    site.operatorName = settings->value(QStringLiteral("Operator")).toString();
    return site;
}

void saveRecordSite(const RecordSite &site)
{
    const auto settings = openAppSettings();
    settings->beginGroup(QLatin1String(kSection));
    settings->setValue(QStringLiteral("Site"), site.site);
    settings->setValue(QStringLiteral("Cabinet"), site.cabinet);
    settings->setValue(QStringLiteral("Operator"), site.operatorName);
}

TagTable loadSiteTags(const QString &site)
{
    // Without this, records with no site name would share the bare key "Record/Tags_".
    if (site.isEmpty())
        return {};
    const auto settings = openAppSettings();
    // No beginGroup here: tagsKey already carries the "Record/" prefix.
    const TagParse parsed = parseTags(settings->value(tagsKey(site)).toString().toUtf8());
    return parsed.table.value_or(TagTable{});
}

void saveSiteTags(const QString &site, const TagTable &tags)
{
    if (site.isEmpty())
        return;
    const auto settings = openAppSettings();
    if (tags.isEmpty())
        settings->remove(tagsKey(site));
    else
        settings->setValue(tagsKey(site), QString::fromUtf8(tags.toCsv()));
}

TagParse readTagsFile(const QString &path)
{
    const base::ReadResult read = base::readSmallFile(path, kTagsFileLimit);
    // A failed read takes the shape of a failed parse: no table, one error.
    if (!read.contents) {
        TagParse failed;
        failed.errors << QCoreApplication::translate("device", "无法读取位号文件%1：%2")
                             .arg(path, read.reason);
        return failed;
    }
    return parseTags(*read.contents);
}

} // namespace device
