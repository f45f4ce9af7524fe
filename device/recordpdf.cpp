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

bool writeRecordPdf(const Record &record, const QString &path, QString *error)
{
    const base::SaveResult saved = base::saveFile(path, [&record](QIODevice &out) {
        QPdfWriter writer(&out);
        writer.setTitle(QStringLiteral("TQM5516 %1").arg(record.title));
        writer.setCreator(QStringLiteral("TQM5516"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);

        QTextDocument document;
        QFont font;
        font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                          QStringLiteral("AR PL UMing CN")});
        font.setPointSize(10);
        document.setDefaultFont(font);
        document.setHtml(recordHtml(record));
        document.print(&writer);
        return true; // the writer's own writes are checked through the device's error
    });
    if (!saved && error)
        *error = QCoreApplication::translate("device", "无法写入%1：%2").arg(path, saved.reason);
    return saved.ok;
}

} // namespace device
