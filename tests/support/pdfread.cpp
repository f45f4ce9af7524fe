/*
 * Runs poppler's command-line tools on a PDF, waiting up to a minute for each, and turns their
 * standard output into text or a page count.
 */
#include "tests/support/pdfread.h"

#include <QProcess>
#include <QRegularExpression>

namespace testsupport
{

QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QString folded;
    // Only U+2E80 to U+2FDF is normalized, so U+2F00 becomes U+4E00, while NFKC over the whole
    // text would also change full-width punctuation.
    for (const QChar c : QString::fromUtf8(p.readAllStandardOutput()))
        folded += c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF
                      ? QString(c).normalized(QString::NormalizationForm_KC)
                      : QString(c);
    return folded;
}

int pdfPages(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(60000))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n"))
                                          .match(QString::fromUtf8(info.readAllStandardOutput()));
    // Output without a "Pages:" line, as after an error, gives -1 too.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace testsupport
