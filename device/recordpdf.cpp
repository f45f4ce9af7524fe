#include "device/recordpdf.h"

#include "base/savefile.h"

#include <QCoreApplication>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace device
{

namespace
{

// Pages of HTML, each starting on a page of its own.
bool writePages(const QString &title, const QStringList &pages, const QString &path, QString *error)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"/></head><body>");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            html += QStringLiteral("<div style=\"page-break-before: always\"></div>");
        html += pages[i];
    }
    html += QStringLiteral("</body></html>");
    const base::SaveResult saved = base::saveFile(path, [&](QIODevice &out) {
        QPdfWriter writer(&out);
        writer.setTitle(QStringLiteral("TQM5516 %1").arg(title));
        writer.setCreator(QStringLiteral("TQM5516"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 10, 12, 10), QPageLayout::Millimeter);
        writer.setResolution(300);

        QTextDocument document;
        QFont font;
        font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                          QStringLiteral("AR PL UMing CN")});
        font.setPointSize(9);
        // Shaped runs of Latin text get digit glyphs the PDF's text layer cannot name: "TT-101"
        // would read and search as "TT-". The record's scripts need no shaping.
        font.setStyleStrategy(QFont::PreferNoShaping);
        document.setDefaultFont(font);
        document.setHtml(html);
        document.print(&writer);
        return true; // the writer's own writes are checked through the device's error
    });
    if (!saved && error)
        *error = QCoreApplication::translate("device", "无法写入%1：%2").arg(path, saved.reason);
    return saved.ok;
}

} // namespace

bool writeRecordPdf(const Record &record, const QString &path, QString *error)
{
    return writePages(record.title, {recordHtml(record)}, path, error);
}

bool writeBatchRecordPdf(const BatchRecord &batch, const QString &path, QString *error)
{
    QStringList pages;
    for (const Record &r : batch.stations)
        pages << recordHtml(r);
    pages << batchSummaryHtml(batch);
    return writePages(batch.title, pages, path, error);
}

} // namespace device
