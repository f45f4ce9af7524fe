/*
 * Checks what comes out of the device record code: PDFs, CSV text, tag tables and saved site
 * settings. Two builders make a plain record and a full one, and a third joins full records into a
 * batch, so the numbers expected in the tests can be traced back to the loops in those builders.
 * PDFs are written to a temporary folder and read back as text, while CSV is split into lines and
 * compared whole. The tag and site tests build their own data and leave the builders alone.
 * Changing a builder value therefore means changing the expected strings in several tests.
 */
#include "base/timetext.h"
#include "device/profile.h"
#include "device/record.h"
#include "device/recordpdf.h"

#include "base/settingsstore.h"
#include "device/recordsite.h"
#include "tests/support/pdfread.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using device::Field;

namespace
{

// Gives the PDF and CSV tests distinct numbers to search for: the K values run from 20000 for CH1
// to 20007 for CH8, so a missing or swapped channel shows. No loop check, tags or site are filled
// in here, and the CSV test uses that to see how an absent loop check is reported.
device::Record sampleRecord()
{
    device::Profile p;
    p.module.station = 9;
    p.module.id = 31337;
    p.module.moduleTemperature = 251;
    for (int ch = 0; ch < 8; ++ch)
        p.channels[ch].k = std::uint16_t(20000 + ch);
    device::Record r;
    // No time zone is given, so this is local time, and the text expected in the PDF reads
    // 13:05:00 on a machine in any ordinary zone.
    r.when = QDateTime(QDate(2026, 12, 31), QTime(13, 5, 0));
    r.title = QStringLiteral("写入与校验记录");
    r.port = QStringLiteral("COM1 9600 8N1");
    r.values = device::snapshotOf(p);
    // Marks the channel cells as verified and leaves the module-wide ones unmarked. The tests
    // count 40 such cells, which is five fields for each of the eight channels.
    for (const device::Cell &c : device::allCells())
        r.verified[device::cellIndex(c)] = device::isChannelField(c.field);
    return r;
}

// A record with everything a customer signs: site, tags, a loop check with each state, inputs.
device::Record fullRecord(int station)
{
    device::Record r = sampleRecord();
    // Channel -1 addresses a field that belongs to the module and not to a channel. The station is
    // held both in the values and in r.station, so the two are set together. The id follows the
    // station, 31001 for station 1, which lets the batch tests tell modules apart.
    r.values.set({Field::Station, -1}, std::uint16_t(station));
    r.values.set({Field::Id, -1}, std::uint16_t(31000 + station));
    r.station = station;
    r.version = QStringLiteral("V1.0");
    r.site = {QStringLiteral("北区水厂"), QStringLiteral("柜A3"), QStringLiteral("王工")};
    // The channel number is padded to two digits, so station 7 with ch = 2 gives TT-703.
    for (int ch = 0; ch < 8; ++ch)
        r.tags[ch] = QStringLiteral("TT-%1%2").arg(station).arg(ch + 1, 2, 10, QLatin1Char('0'));
    r.loop.taken = true;
    for (int ch = 0; ch < 8; ++ch) {
        device::LoopChannel &c = r.loop.channels[ch];
        // Temperatures are in tenths of a degree: CH1 holds -153 and is shown as -15.3. Starting
        // below zero also exercises the sign.
        c.temperature = std::int16_t(-153 + 10 * ch);
        c.resistance = std::uint16_t(9400 + ch);
        c.state = device::LoopState::Normal;
    }
    // CH3 gets the fault reading together with the open state, but keeps its resistance of 9402.
    // The CSV test relies on this to see an empty temperature beside a filled resistance.
    r.loop.channels[2].temperature = std::int16_t(reg::kTemperatureFault);
    r.loop.channels[2].state = device::LoopState::Open;
    // With no reply there are no readings at all, so both optionals are empty, unlike the fault
    // reading of CH3.
    r.loop.channels[4] = {true, std::nullopt, std::nullopt, device::LoopState::NoReply};
    // Only the flag changes: CH7 still holds -93, 9406 and the normal state. Output that leaves
    // these out must therefore be looking at the flag and not at missing data.
    r.loop.channels[6].enabled = false;
    r.loop.inputs = std::array<bool, 4>{true, false, false, true};
    return r;
}

// Turns CSV bytes into lines that can be compared whole. A byte order mark still present after
// decoding is removed, since it would stick to the first line and stop an exact match. The final
// line break leaves one empty piece after the split, which is dropped; blank lines in the middle
// stay.
QStringList csvLines(const QByteArray &csv)
{
    QString text = QString::fromUtf8(csv);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Qt Test runs these slots in the order they are declared. A slot whose name ends in _data is not
// a test itself: it runs before the slot of the same name and supplies its rows.
class TestRecord : public QObject
{
    Q_OBJECT
private slots:
    void pdfPage();
    void unwritablePath();
    void fullRecordOnePage();
    void recordCsvLoopCheck();
    void dateTimeWithOffset_data();
    void dateTimeWithOffset();
    void batchPdfReadBack();
    void batchCsvRowPerStation();
    void tags_data();
    void tags();
    void tagsFile();
    void sitesKeepTheirTags();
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
    const QString text = testsupport::pdfText(path);
    // An optional way to look at the page by eye: the variable holds the target path. QFile::copy
    // does not overwrite, so a file kept from an earlier run has to be removed first.
    if (qEnvironmentVariableIsSet("TQM_KEEP_PDF"))
        QFile::copy(path, qEnvironmentVariable("TQM_KEEP_PDF"));
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    // (Text extraction maps a few CJK glyphs to radicals, so the title is checked by its end.)
    QVERIFY(text.contains(QStringLiteral("校验记录")));
    // These three texts come from different parts of the record: the module id, the time, and
    // 20007, the K value of CH8, which shows that the last channel reached the page.
    QVERIFY(text.contains(QStringLiteral("31337")));
    QVERIFY(text.contains(QStringLiteral("2026-12-31 13:05:00")));
    QVERIFY(text.contains(QStringLiteral("20007")));
    // The summary line contains the same word as the cells, hence the extra one. A module-wide
    // cell wrongly shown as verified would push the count above 41.
    QCOMPARE(text.count(QStringLiteral("已校验")), 40 + 1); // each channel cell, and the count
    QVERIFY(text.contains(QStringLiteral("已校验：40 项")));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    // This also returns false when pdfinfo could not be started, so the test needs that tool
    // installed. The line break in the pattern below keeps a count such as 10 from matching as 1.
    QVERIFY(info.waitForFinished(60000));
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                .contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
}

void TestRecord::unwritablePath()
{
    QTemporaryDir dir;
    // The folder "missing" is not created, so the file cannot be opened for writing. The message
    // has to start with the path and a full-width colon; the reason after it is left unchecked.
    const QString path = dir.filePath(QStringLiteral("missing/record.pdf"));
    QString error;
    QVERIFY(!device::writeRecordPdf(sampleRecord(), path, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法写入") + path + QStringLiteral("：")),
             qPrintable(error));
    QVERIFY(!QFile::exists(path));
}

void TestRecord::fullRecordOnePage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.pdf"));
    device::Record r = fullRecord(7);
    // The outcome and the difference are set by hand to lengthen the page. Their numbers need not
    // agree with the record, where the K value of CH5 is 20004.
    r.outcome = device::StationOutcome::Differs;
    r.differences << QStringLiteral("CH5 K值：写入40028，读回7");
    QString error;
    QVERIFY2(device::writeRecordPdf(r, path, &error), qPrintable(error));
    QCOMPARE(testsupport::pdfPages(path), 1);
    const QString text = testsupport::pdfText(path);
    // Plain char strings are used so that the one that was not found can be passed straight on as
    // the failure message. The time is expected with milliseconds here.
    for (const char *expected : {"TT-701", "TT-708", "-15.3", "9400", "开路", "无应答", "正常",
                                 "柜A3", "V1.0", "2026-12-31 13:05:00.000", "读回7", "签字"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
}

void TestRecord::recordCsvLoopCheck()
{
    const QStringList lines = csvLines(device::recordCsv(fullRecord(7)));
    QVERIFY(lines.contains(QStringLiteral("站地址,7")));
    QVERIFY(lines.contains(QStringLiteral("现场,北区水厂")));
    QVERIFY(lines.contains(QStringLiteral("机柜,柜A3")));
    QVERIFY(lines.contains(QStringLiteral("操作人员,王工")));
    QVERIFY(lines.contains(QStringLiteral("软件版本,V1.0")));
    QVERIFY(lines.contains(QStringLiteral("串口,COM1 9600 8N1")));
    // CH3 is index 2, so its K value is 20000 + 2.
    QVERIFY(lines.contains(QStringLiteral("K值,CH3,TT-703,20002,20002,已校验")));
    // Enabled channels only, each with its state.
    QVERIFY(lines.contains(QStringLiteral("CH1,TT-701,-15.3,9400,正常")));
    // The fault reading leaves the temperature column empty instead of printing a number, while
    // the resistance 9400 + 2 remains. In the next check both columns are empty because CH5 has no
    // readings.
    QVERIFY(lines.contains(QStringLiteral("CH3,TT-703,,9402,开路")));
    QVERIFY(lines.contains(QStringLiteral("CH5,TT-705,,,无应答")));
    QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^CH7,"))).isEmpty());
    QVERIFY(lines.contains(QStringLiteral("数字输入,IN1 闭合  IN2 断开  IN3 断开  IN4 闭合")));
    // Without a loop check the record says so rather than showing nothing.
    QVERIFY(csvLines(device::recordCsv(sampleRecord())).contains(QStringLiteral("未进行回路检查")));
}

void TestRecord::dateTimeWithOffset_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("dateTime");
    QTest::addColumn<QString>("offset");
    const QDate d(2026, 3, 9);
    // Zones are built from fixed offsets in seconds, so the results do not depend on the zone or
    // the daylight saving rules of the machine. Milliseconds are padded: 6 becomes .006.
    QTest::newRow("+08:00") << QDateTime(d, QTime(7, 4, 5, 6), QTimeZone(8 * 3600))
                            << "2026-03-09 07:04:05.006"
                            << "+08:00";
    QTest::newRow("UTC") << QDateTime(d, QTime(23, 59, 59, 999), QTimeZone::utc())
                         << "2026-03-09 23:59:59.999"
                         << "+00:00";
    // A negative offset with a part hour: -12600 seconds must give -03:30, with the sign once in
    // front and the minutes positive. Midnight also checks that zero hours are padded.
    QTest::newRow("-03:30") << QDateTime(d, QTime(0, 0), QTimeZone(-(3 * 3600 + 1800)))
                            << "2026-03-09 00:00:00.000"
                            << "-03:30";
    QTest::newRow("+05:45") << QDateTime(d, QTime(12, 0), QTimeZone(5 * 3600 + 45 * 60))
                            << "2026-03-09 12:00:00.000"
                            << "+05:45";
}

void TestRecord::dateTimeWithOffset()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, dateTime);
    QFETCH(QString, offset);
    QCOMPARE(base::localTimeText(when), dateTime);
    QCOMPARE(base::utcOffsetText(when), offset);
}

namespace
{

// One batch with three outcomes: station 1 verified, station 2 refused with an error text, station
// 3 silent. The batch time has a fixed +08:00 offset because the tests expect that offset in the
// output, whatever the local zone is.
device::BatchRecord sampleBatch()
{
    device::BatchRecord batch;
    batch.when = QDateTime(QDate(2026, 12, 31), QTime(13, 5, 0), QTimeZone(8 * 3600));
    batch.title = QStringLiteral("批量写入记录");
    batch.profileName = QStringLiteral("pump.json");
    batch.port = QStringLiteral("COM1 9600 8N1");
    batch.version = QStringLiteral("V1.0");
    batch.site = {QStringLiteral("北区水厂"), QStringLiteral("柜A3"), QStringLiteral("王工")};
    device::Record one = fullRecord(1);
    one.outcome = device::StationOutcome::Verified;
    device::Record two = fullRecord(2);
    two.outcome = device::StationOutcome::Refused;
    two.error = QStringLiteral("模块拒绝了CH3 偏移值的值");
    // Built from an empty record and not from fullRecord, so it has no values, tags or verified
    // cells. That is why its CSV row has a blank id and a verified count of 0.
    device::Record three;
    three.when = batch.when;
    three.title = batch.title;
    three.station = 3;
    three.outcome = device::StationOutcome::NoReply;
    batch.stations = {one, two, three};
    return batch;
}

} // namespace

void TestRecord::batchPdfReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("batch.pdf"));
    QString error;
    QVERIFY2(device::writeBatchRecordPdf(sampleBatch(), path, &error), qPrintable(error));
    if (qEnvironmentVariableIsSet("TQM_KEEP_PDF"))
        QFile::copy(path, qEnvironmentVariable("TQM_KEEP_PDF") + QStringLiteral(".batch.pdf"));
    QCOMPARE(testsupport::pdfPages(path), 4); // a page per module and the summary
    // Page by page: each module's page names its station and tags, the last one sums up.
    const QStringList pages = testsupport::pdfText(path).split(QChar(u'\f'));
    // Text extraction ends a page with a form feed, so the split can give an extra empty piece
    // after the last page; hence "at least". The check also guards the indexing that follows.
    QVERIFY(pages.size() >= 4);
    QVERIFY(pages[0].contains(QStringLiteral("TT-101")) &&
            pages[0].contains(QStringLiteral("31001")));
    QVERIFY(pages[1].contains(QStringLiteral("TT-201")) &&
            pages[1].contains(QStringLiteral("模块拒绝")));
    QVERIFY(pages[2].contains(QStringLiteral("无应答")));
    QVERIFY(pages[3].contains(QStringLiteral("pump.json")));
    QVERIFY(pages[3].contains(QStringLiteral("+08:00")));
    QVERIFY(pages[3].contains(QStringLiteral("已写入并校验 1")));
    QVERIFY(pages[3].contains(QStringLiteral("模块拒绝 1")));
    QVERIFY(pages[3].contains(QStringLiteral("无应答 1")));
    QVERIFY(pages[3].contains(QStringLiteral("5/7 正常"))); // CH3 open, CH5 silent, CH7 off
}

void TestRecord::batchCsvRowPerStation()
{
    const QStringList lines = csvLines(device::batchRecordCsv(sampleBatch()));
    // Keeps the lines that start with a station number and a comma, which leaves out the batch
    // details and the column headings.
    const QStringList rows = lines.filter(QRegularExpression(QStringLiteral("^[123],")));
    QCOMPARE(rows.size(), 3);
    // The columns run station, id, outcome, verified count, error, and then tag, temperature,
    // resistance and state per channel. The empty place after 40 is the error of a station that
    // had none.
    QVERIFY(rows[0].startsWith(QStringLiteral("1,31001,已写入并校验,40,,TT-101,-15.3,9400,正常,")));
    QVERIFY(rows[1].startsWith(QStringLiteral("2,31002,模块拒绝,40,模块拒绝了CH3 偏移值的值,")));
    QVERIFY(rows[2].startsWith(QStringLiteral("3,,无应答,0,")));
    // The record still holds readings for CH7, yet a disabled channel is written with both left
    // blank.
    QVERIFY(rows[0].contains(QStringLiteral(",TT-107,,,关闭,")));
    QVERIFY(rows[0].endsWith(QStringLiteral("IN1 闭合  IN2 断开  IN3 断开  IN4 闭合")));
    QVERIFY(lines.contains(QStringLiteral("时区,+08:00")));
    QVERIFY(lines.contains(QStringLiteral("配置,pump.json")));
}

void TestRecord::tags_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("count");
    // The heading and the blank line are skipped, leaving two tags. In the C string a \x escape
    // takes in any hex digits that follow it, so text beginning with a letter from a to f could
    // not directly follow \xBF.
    QTest::newRow("heading, BOM, CRLF, quotes")
        << QByteArray(
               "\xEF\xBB\xBFstation,channel,tag\r\n1,1,TT-101\r\n\r\n2,8,\"T,1 \"\"a\"\"\"\r\n")
        << QStringList{} << 2;
    // One fault per line from the second on, reported in file order, so parsing goes on after an
    // error. The seventh line repeats station 1, channel 1 from the good first line. "5,3," has
    // three items with the last one empty, which is a different error from having two items.
    QTest::newRow("bad lines told with their number")
        << QByteArray("1,1,A\n0,1,B\n3,9,C\nx,1,D\n4,2\n5,3,\n1,1,E\n6,1,\"open\n")
        << QStringList{QStringLiteral("第2行：站地址必须是1到247之间的整数"),
                       QStringLiteral("第3行：通道必须是1到8之间的整数"),
                       QStringLiteral("第4行：站地址必须是1到247之间的整数"),
                       QStringLiteral("第5行：应为 站地址,通道,位号 三项，实有2项"),
                       QStringLiteral("第6行：位号为空"),
                       QStringLiteral("第7行：站1 CH1 的位号已在前面给出"),
                       QStringLiteral("第8行：引号未闭合")}
        << 0;
    QTest::newRow("not UTF-8") << QByteArray("1,1,\xFF\xFE\n")
                               << QStringList{QStringLiteral("不是UTF-8文本")} << 0;
    QTest::newRow("tag too long") << (QByteArray("1,1,") + QByteArray(41, 'x'))
                                  << QStringList{QStringLiteral("第1行：位号长于40个字符")} << 0;
}

void TestRecord::tags()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, errors);
    QFETCH(int, count);
    const device::TagParse parse = device::parseTags(csv);
    QCOMPARE(parse.errors, errors);
    // A table is returned only when there are no errors; one bad line costs the good ones too.
    QCOMPARE(parse.table.has_value(), errors.isEmpty());
    if (parse.table) {
        QCOMPARE(parse.table->size(), count);
        // Channels count from 1 in the file but from 0 in the table, so "2,8" is read back as
        // tag(2, 7). These tags are fixed, so another row without errors would need to contain the
        // same two.
        QCOMPARE(parse.table->tag(1, 0), QStringLiteral("TT-101"));
        QCOMPARE(parse.table->tag(2, 7), QStringLiteral("T,1 \"a\""));
        // Written out and read again: the same table.
        const device::TagParse again = device::parseTags(parse.table->toCsv());
        QVERIFY(again.table);
        QCOMPARE(again.table->entries(), parse.table->entries());
    }
}

void TestRecord::tagsFile()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.csv"));
    device::TagParse parse = device::readTagsFile(missing);
    QVERIFY(!parse.table);
    QCOMPARE(parse.errors.size(), 1);
    QVERIFY2(parse.errors.first().startsWith(QStringLiteral("无法读取位号文件") + missing),
             qPrintable(parse.errors.first()));
    // A folder, and a file beyond the limit, are refused before a byte is taken as tags.
    parse = device::readTagsFile(dir.path());
    QVERIFY(!parse.table);
    const QString big = dir.filePath(QStringLiteral("big.csv"));
    QFile f(big);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Sets the length one byte over the limit without writing that much data.
    QVERIFY(f.resize(device::kTagsFileLimit + 1));
    f.close();
    parse = device::readTagsFile(big);
    QVERIFY(!parse.table);
    QVERIFY(parse.errors.first().startsWith(QStringLiteral("无法读取位号文件") + big));
}

void TestRecord::sitesKeepTheirTags()
{
    QTemporaryDir home;
    // Both redirections come before any settings are opened in this test, because
    // QSettings::setPath does not affect objects that already exist. Without them the test would
    // write to the user's own settings. They stay in force for the rest of the process.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    // The slash in the site name matters: QSettings reads it as a group separator in keys, and the
    // name must still come back whole and find its own tags.
    device::saveRecordSite(
        {QStringLiteral("北区/水厂"), QStringLiteral("A3"), QStringLiteral("王工")});
    const device::RecordSite site = device::loadRecordSite();
    QCOMPARE(site.site, QStringLiteral("北区/水厂"));
    QCOMPARE(site.cabinet, QStringLiteral("A3"));
    QCOMPARE(site.operatorName, QStringLiteral("王工"));
    device::TagTable north;
    north.set(1, 0, QStringLiteral("TT-101"));
    device::TagTable south;
    south.set(1, 0, QStringLiteral("S-1"));
    // The same station and channel is saved under two sites with different tags, so a store that
    // ignored the site would return S-1 for both. A site that was not saved gives an empty table.
    device::saveSiteTags(site.site, north);
    device::saveSiteTags(QStringLiteral("南区"), south);
    QCOMPARE(device::loadSiteTags(site.site).tag(1, 0), QStringLiteral("TT-101"));
    QCOMPARE(device::loadSiteTags(QStringLiteral("南区")).tag(1, 0), QStringLiteral("S-1"));
    QVERIFY(device::loadSiteTags(QStringLiteral("西区")).isEmpty());
    // Reads the raw key through the application's own settings, which pins the name it is stored
    // under.
    const auto settings = openAppSettings();
    QCOMPARE(settings->value(QStringLiteral("Record/Operator")).toString(), QStringLiteral("王工"));
}

// The moc file is included after this because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestRecord)
#include "test_record.moc"
