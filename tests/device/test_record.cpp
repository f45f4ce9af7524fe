#include "device/profile.h"
#include "device/record.h"
#include "device/recordpdf.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using device::Field;

namespace
{

device::Record sampleRecord()
{
    device::Profile p;
    p.module.station = 9;
    p.module.id = 31337;
    p.module.moduleTemperature = 251;
    for (int ch = 0; ch < 8; ++ch)
        p.channels[ch].k = std::uint16_t(20000 + ch);
    device::Record r;
    r.when = QDateTime(QDate(2026, 12, 31), QTime(13, 5, 0));
    r.title = QStringLiteral("写入与校验记录");
    r.port = QStringLiteral("COM1 9600 8N1");
    r.values = device::snapshotOf(p);
    for (const device::Cell &c : device::allCells())
        r.verified[device::cellIndex(c)] = device::isChannelField(c.field);
    return r;
}

// The text of a PDF as poppler reads it: what a reader without the tool sees.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT
private slots:
    void pdfPage();
    void unwritablePath();
};

void TestRecord::pdfPage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.pdf"));
    QString error;
    QVERIFY2(device::writeRecordPdf(sampleRecord(), path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    const QString text = pdfText(path);
    if (qEnvironmentVariableIsSet("TQM_KEEP_PDF"))
        QFile::copy(path, qEnvironmentVariable("TQM_KEEP_PDF"));
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    // (Text extraction maps a few CJK glyphs to radicals, so the title is checked by its end.)
    QVERIFY(text.contains(QStringLiteral("校验记录")));
    QVERIFY(text.contains(QStringLiteral("31337")));
    QVERIFY(text.contains(QStringLiteral("2026-12-31 13:05:00")));
    QVERIFY(text.contains(QStringLiteral("20007")));
    QCOMPARE(text.count(QStringLiteral("已校验")), 40 + 1); // each channel cell, and the count
    QVERIFY(text.contains(QStringLiteral("已校验：40 项")));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    QVERIFY(info.waitForFinished(60000));
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                .contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
}

void TestRecord::unwritablePath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/record.pdf"));
    QString error;
    QVERIFY(!device::writeRecordPdf(sampleRecord(), path, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法写入") + path + QStringLiteral("：")),
             qPrintable(error));
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TestRecord)
#include "test_record.moc"
