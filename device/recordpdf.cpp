#include "device/recordpdf.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace device
{

bool writeRecordPdf(const Record &record, const QString &path, QString *error)
{
    QSaveFile file(path);
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("无法写入%1：%2").arg(path, reason);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    {
        QPdfWriter writer(&file);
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
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace device
