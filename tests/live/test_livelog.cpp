// The cycle's texts and the running CSV log, against real files.

#include "base/savefile.h"
#include "i18n/language.h"
#include "live/csvlog.h"
#include "tests/support/filefixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using live::ChannelReading;
using live::ChannelState;
using live::Cycle;

namespace
{

// A good reading in tenths of a degree: 235 stands for 23.5. Without a second argument the
// resistance is absent, which is not the same as 0.
ChannelReading ok(std::int16_t tenths, std::optional<std::uint16_t> resistance = {})
{
    return {tenths, resistance, ChannelState::Ok, 0};
}

// A reading without either value. The code matters for ChannelState::Exception and stays 0 for the
// other states.
ChannelReading missing(ChannelState state, int code = 0)
{
    return {std::nullopt, std::nullopt, state, code};
}

Cycle allOk()
{
    Cycle c;
    // A fixed offset in seconds, so the texts do not depend on the zone of the machine that runs
    // the test.
    c.when = QDateTime(QDate(2026, 12, 31), QTime(12, 34, 56, 789), QTimeZone(8 * 3600));
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        c.channels[static_cast<std::size_t>(ch)] =
            ok(static_cast<std::int16_t>(230 + ch), static_cast<std::uint16_t>(1090 + ch));
    return c;
}

// Empty both for an empty file and for one that cannot be opened, so comparing with an empty array
// does not prove that the file is there.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held, and tells failure by its result so that the caller can wrap it in
// QVERIFY.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QByteArray kBom("\xEF\xBB\xBF");

// Built with the functions under test, which is enough for setting up files; the header's literal
// text is checked in headerIsTheSameInEveryLanguage().
QByteArray headerLine(bool resistances)
{
    return live::csvRow(live::logHeader(resistances));
}

// The row without resistances, to match logs opened with `false`.
QByteArray rowOf(const Cycle &cycle)
{
    return live::csvRow(live::logFields(cycle, false));
}

} // namespace

// Qt Test runs each slot ending in _data first and then its partner once per row. All of them
// share one process, so a test that changes the language or the time zone affects those after it.
class TestLiveLog : public QObject
{
    Q_OBJECT
private slots:
    void temperatureHasOneDecimal_data();
    void temperatureHasOneDecimal();
    void statusTokens_data();
    void statusTokens();
    void stateTexts();
    void statesByKind_data();
    void statesByKind();
    void isoTimeCarriesItsOffset_data();
    void isoTimeCarriesItsOffset();
    void spreadsheetTimeAndItsOffset_data();
    void spreadsheetTimeAndItsOffset();
    void localTimeOfThisMachine();
    void rfc4180Quoting_data();
    void rfc4180Quoting();
    void headerIsTheSameInEveryLanguage();
    void fileHasHeaderAndOneFlushedRowPerCycle_data();
    void fileHasHeaderAndOneFlushedRowPerCycle();
    void existingFileAppendedOrRefused_data();
    void existingFileAppendedOrRefused();
    void fileGoneDuringTheRunIsTold_data();
    void fileGoneDuringTheRunIsTold();
    void writeErrorStopsTheLogAndNamesTheFile();
    void openErrorNamesTheFile();
};

void TestLiveLog::temperatureHasOneDecimal_data()
{
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");
    QTest::newRow("23.5") << 235 << "23.5";
    QTest::newRow("100.0 keeps its decimal") << 1000 << "100.0";
    QTest::newRow("0.0") << 0 << "0.0";
    // Dividing -5 by 10 in whole numbers gives 0 and loses the sign, so the minus has to come from
    // the value itself.
    QTest::newRow("-0.5 keeps its sign") << -5 << "-0.5";
    QTest::newRow("-5.2") << -52 << "-5.2";
    QTest::newRow("largest") << 32767 << "3276.7";
    // The magnitude 32768 does not fit in a signed 16-bit number, so negating the value in that
    // type would go wrong.
    QTest::newRow("smallest") << -32768 << "-3276.8";
}

void TestLiveLog::temperatureHasOneDecimal()
{
    QFETCH(int, tenths);
    QFETCH(QString, text);
    // The column is an int so that the rows can be written plainly; all of them lie within the
    // 16-bit range, so the cast changes nothing.
    QCOMPARE(live::temperatureText(static_cast<std::int16_t>(tenths)), text);
}

// The rules the rows fix: a failure shared by all channels is told once without a channel, mixed
// ones are told per channel in channel order with a blank between, and good channels are left out.
void TestLiveLog::statusTokens_data()
{
    QTest::addColumn<Cycle>("cycle");
    QTest::addColumn<QString>("token");
    QTest::newRow("all read") << allOk() << "ok";

    Cycle open = allOk();
    open.channels[2] = missing(ChannelState::Open);
    QTest::newRow("CH3 open") << open << "open:CH3";
    // Added to the cycle of the row before, so CH3 is still open: index 2 is CH3 and index 7 is
    // CH8.
    open.channels[7] = missing(ChannelState::Open);
    QTest::newRow("CH3 and CH8 open") << open << "open:CH3 open:CH8";

    // Starts from an empty cycle and takes over the time alone; the cycles copied from it below
    // then overwrite every channel with one state.
    Cycle silent;
    silent.when = allOk().when;
    for (auto &r : silent.channels)
        r = missing(ChannelState::NoReply);
    QTest::newRow("no reply at all") << silent << "no-reply";

    Cycle refused = silent;
    // One refusal of the whole block puts the same state and code in each channel; the token
    // carries the code once, as two digits.
    for (auto &r : refused.channels)
        r = missing(ChannelState::Exception, 2);
    QTest::newRow("exception 02 for the whole block") << refused << "exception:02";

    Cycle crc = silent;
    for (auto &r : crc.channels)
        r = missing(ChannelState::WrongReply);
    QTest::newRow("CRC fault") << crc << "bad-reply";

    Cycle lineLost = silent;
    for (auto &r : lineLost.channels)
        r = missing(ChannelState::LineLost);
    QTest::newRow("network line being connected again") << lineLost << "line-lost";

    Cycle mixed = allOk();
    mixed.channels[1] = missing(ChannelState::NoReply);
    // The code is written as two capital hex digits, 0B, followed by the channel.
    mixed.channels[4] = missing(ChannelState::Exception, 0x0B);
    mixed.channels[5] = missing(ChannelState::Open);
    QTest::newRow("single reads, three kinds") << mixed << "no-reply:CH2 exception:0B:CH5 open:CH6";

    // Open is the exception to the shortening: even with all eight open, each sensor is listed,
    // because it is a finding about that channel and not about the line.
    Cycle allOpen = allOk();
    for (auto &r : allOpen.channels)
        r = missing(ChannelState::Open);
    QTest::newRow("every sensor open")
        << allOpen << "open:CH1 open:CH2 open:CH3 open:CH4 open:CH5 open:CH6 open:CH7 open:CH8";
}

void TestLiveLog::statusTokens()
{
    QFETCH(Cycle, cycle);
    QFETCH(QString, token);
    QCOMPARE(live::statusToken(cycle), token);
}

// These are the texts of the tool's source language, so the test needs that no other language is
// installed when it runs.
void TestLiveLog::stateTexts()
{
    QCOMPARE(live::stateText(ok(1)), QStringLiteral("正常"));
    QCOMPARE(live::stateText(missing(ChannelState::Open)), QStringLiteral("错误"));
    QCOMPARE(live::stateText(missing(ChannelState::NoReply)), QStringLiteral("无应答"));
    // An exception is told by the meaning of its code, 2 here, and not by a general word for a
    // refusal.
    QCOMPARE(live::stateText(missing(ChannelState::Exception, 2)), QStringLiteral("非法数据地址"));
    QCOMPARE(live::stateText(missing(ChannelState::WrongReply)), QStringLiteral("应答错误"));
}

// The enums travel as plain ints, so the columns need no registered type; the test casts them
// back.
void TestLiveLog::statesByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");
    // Words that no decision may read: a no-reply told in any language is still one.
    QTest::newRow("no reply") << int(modbus::Outcome::NoReply) << 0 << int(ChannelState::NoReply);
    QTest::newRow("exception") << int(modbus::Outcome::Exception) << 2
                               << int(ChannelState::Exception);
    // With code 0 the state must still be Exception: the kind of outcome decides, not whether the
    // code is other than zero.
    QTest::newRow("exception 00") << int(modbus::Outcome::Exception) << 0
                                  << int(ChannelState::Exception);
    QTest::newRow("wrong reply") << int(modbus::Outcome::WrongReply) << 0
                                 << int(ChannelState::WrongReply);
    // Only a poll whose network line is being connected again makes rows of these.
    QTest::newRow("line lost") << int(modbus::Outcome::LineLost) << 0
                               << int(ChannelState::LineLost);
}

void TestLiveLog::statesByKind()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(int, state);
    // The code is set both in the inner result and in the outcome, so the test does not depend on
    // which of the two is read.
    device::BlockOutcome outcome;
    outcome.result.outcome = static_cast<modbus::Outcome>(kind);
    outcome.result.exceptionCode = static_cast<std::uint8_t>(code);
    outcome.exceptionCode = code;
    // Text that matches no known message: if the state were worked out from the words, the rows
    // would fail.
    outcome.error = QStringLiteral("words of another language");
    QCOMPARE(int(live::stateOf(outcome)), state);
    Cycle cycle;
    // Default values go in beside a failed outcome; all channels must then take its state and its
    // code, since one request read them all.
    live::takeTemperatures(cycle, device::ChannelValues{}, outcome);
    for (const ChannelReading &r : cycle.channels) {
        QCOMPARE(int(r.state), state);
        QCOMPARE(r.exceptionCode, code);
    }
}

void TestLiveLog::isoTimeCarriesItsOffset_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("+08:00") << 8 * 3600 << "2026-12-31T12:34:56.789+08:00";
    // Qt's own ISO format ends a UTC time with Z; the log wants the same shape of offset in every
    // row.
    QTest::newRow("UTC is +00:00, not Z") << 0 << "2026-12-31T12:34:56.789+00:00";
    // -12600 seconds. Hours and minutes have to be split from the magnitude, with one sign in
    // front, for half hours west of UTC to come out right.
    QTest::newRow("-03:30") << -(3 * 3600 + 1800) << "2026-12-31T12:34:56.789-03:30";
    // 20700 seconds: an offset that is neither a whole nor a half hour.
    QTest::newRow("+05:45") << 5 * 3600 + 45 * 60 << "2026-12-31T12:34:56.789+05:45";
}

void TestLiveLog::isoTimeCarriesItsOffset()
{
    QFETCH(int, offsetSeconds);
    QFETCH(QString, text);
    // The clock time is the same in all rows and only the offset changes, so the text up to the
    // milliseconds must not move.
    const QDateTime when(QDate(2026, 12, 31), QTime(12, 34, 56, 789), QTimeZone(offsetSeconds));
    QCOMPARE(live::isoTimeWithOffset(when), text);
}

void TestLiveLog::spreadsheetTimeAndItsOffset_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("offset");
    // The time is the same text in each row, since it is the zone's clock time and is not turned
    // into UTC; the offset column alone tells the rows apart.
    QTest::newRow("+08:00") << 8 * 3600 << "2026-12-31 12:34:56.789"
                            << "+08:00";
    QTest::newRow("UTC") << 0 << "2026-12-31 12:34:56.789"
                         << "+00:00";
    QTest::newRow("-03:30") << -(3 * 3600 + 1800) << "2026-12-31 12:34:56.789"
                            << "-03:30";
    QTest::newRow("+05:45") << 5 * 3600 + 45 * 60 << "2026-12-31 12:34:56.789"
                            << "+05:45";
}

// The time as the zone's clock showed it, so that a spreadsheet takes it as a date and time; the
// offset beside it, so that a script loses nothing across a change of daylight-saving time.
void TestLiveLog::spreadsheetTimeAndItsOffset()
{
    QFETCH(int, offsetSeconds);
    QFETCH(QString, time);
    QFETCH(QString, offset);
    const QDateTime when(QDate(2026, 12, 31), QTime(12, 34, 56, 789), QTimeZone(offsetSeconds));
    // The first two fields of a row are the time and its offset; the channels play no part here.
    const QStringList fields = live::logFields(Cycle{when, allOk().channels}, false);
    QCOMPARE(fields.mid(0, 2), (QStringList{time, offset}));
    // The two functions are checked on their own as well, with the same expected texts as the
    // fields of the row.
    QCOMPARE(live::localTimeText(when), time);
    QCOMPARE(live::utcOffsetText(when), offset);
}

void TestLiveLog::localTimeOfThisMachine()
{
    // A zone given by rule, so no zone database is needed: eight hours ahead of UTC.
    const QByteArray before = qgetenv("TZ");
    // The sign in a POSIX TZ rule is turned round: CST-8 means eight hours ahead of UTC, so 04:00
    // UTC becomes 12:00.
    qputenv("TZ", "CST-8");
    // Makes the C library read TZ again; a changed variable alone need not reach local time
    // conversions.
    tzset();
    const QDateTime utc(QDate(2026, 12, 31), QTime(4, 0, 0, 5), Qt::UTC);
    const QString text = live::isoTimeWithOffset(utc.toLocalTime());
    const QStringList fields = live::logFields(Cycle{utc.toLocalTime(), allOk().channels}, false);
    qputenv("TZ", before);
    tzset();
    // Compared at the end because a failed QCOMPARE returns at once and would skip the second
    // qputenv and tzset, leaving the later tests in this zone.
    QCOMPARE(text, QStringLiteral("2026-12-31T12:00:00.005+08:00"));
    QCOMPARE(fields.mid(0, 2), (QStringList{"2026-12-31 12:00:00.005", "+08:00"}));
}

void TestLiveLog::rfc4180Quoting_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("row");
    // An empty field leaves nothing between its separators, so a last empty field gives a comma
    // right before the line end, which is CR LF.
    QTest::newRow("plain") << QStringList{"a", "23.5", ""} << QByteArray("a,23.5,\r\n");
    QTest::newRow("comma") << QStringList{"a,b", "c"} << QByteArray("\"a,b\",c\r\n");
    // The quotes inside are doubled and the whole field is quoted: say "hi" grows by four
    // characters.
    QTest::newRow("quote doubled")
        << QStringList{"say \"hi\""} << QByteArray("\"say \"\"hi\"\"\"\r\n");
    // A lone LF and a lone CR each call for quotes, not just the pair.
    QTest::newRow("line end") << QStringList{"one\ntwo", "x\ry"}
                              << QByteArray("\"one\ntwo\",\"x\ry\"\r\n");
    // The status of several channels is joined by blanks, and it must stay readable as one bare
    // field.
    QTest::newRow("blanks stay bare")
        << QStringList{"open:CH3 open:CH8"} << QByteArray("open:CH3 open:CH8\r\n");
    QTest::newRow("UTF-8") << QStringList{QStringLiteral("CH1 (℃)")}
                           << QByteArray("CH1 (\xE2\x84\x83)\r\n");
}

void TestLiveLog::rfc4180Quoting()
{
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, row);
    QCOMPARE(live::csvRow(fields), row);
}

// Programs read the log by its column names: ASCII, no unit the module does not give, the same
// whichever language the tool speaks.
void TestLiveLog::headerIsTheSameInEveryLanguage()
{
    const QString expected =
        QStringLiteral("time,utc_offset,CH1_C,CH2_C,CH3_C,CH4_C,CH5_C,CH6_C,CH7_C,CH8_C,"
                       "CH1_res,CH2_res,CH3_res,CH4_res,CH5_res,CH6_res,CH7_res,CH8_res,status");
    QCOMPARE(live::logHeader(true).join(u','), expected);
    // Taking the eight resistance names out of the full header gives the short one, so both forms
    // share names and order: 19 columns with resistances, 11 without.
    QCOMPARE(live::logHeader(false).join(u','),
             QString(expected).remove(QRegularExpression(QStringLiteral(",CH\\d_res"))));
    QVERIFY(i18n::install(i18n::Language::English));
    const QString inEnglish = live::logHeader(true).join(u',');
    // Back to Chinese before the comparison, because a failure there would return at once and
    // leave English for the tests below, which compare Chinese messages.
    i18n::install(i18n::Language::Chinese);
    QCOMPARE(inEnglish, expected);
}

void TestLiveLog::fileHasHeaderAndOneFlushedRowPerCycle_data()
{
    QTest::addColumn<bool>("resistances");
    QTest::newRow("temperatures") << false;
    QTest::newRow("with resistances") << true;
}

void TestLiveLog::fileHasHeaderAndOneFlushedRowPerCycle()
{
    QFETCH(bool, resistances);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.csv"));
    live::CsvLog log;
    QString error;
    QVERIFY2(log.open(path, resistances, &error), qPrintable(error));

    // Spelled out here and not taken from headerLine(), so the bytes of the file are checked apart
    // from the code that makes them.
    QByteArray expected("time,utc_offset");
    for (int ch = 1; ch <= 8; ++ch)
        expected += QStringLiteral(",CH%1_C").arg(ch).toUtf8();
    if (resistances)
        for (int ch = 1; ch <= 8; ++ch)
            expected += QStringLiteral(",CH%1_res").arg(ch).toUtf8();
    expected += ",status\r\n";
    // The header is on disk as soon as the log is open, before any row.
    QCOMPARE(fileBytes(path), expected);

    Cycle first = allOk();
    QVERIFY(log.append(first, &error));
    expected += "2026-12-31 12:34:56.789,+08:00,23.0,23.1,23.2,23.3,23.4,23.5,23.6,23.7";
    if (resistances)
        expected += ",1090,1091,1092,1093,1094,1095,1096,1097";
    expected += ",ok\r\n";
    // On disk at once, not at close.
    QCOMPARE(fileBytes(path), expected);

    Cycle second = allOk();
    // One second later, so 56.789 becomes 57.789 in the second row.
    second.when = second.when.addMSecs(1000);
    // An open sensor's resistance register holds 65535: no value beside no temperature.
    second.channels[2] = {std::nullopt, 65535, ChannelState::Open, 0};
    // Set on the first channel: -5 must reach the file as -0.5, while CH3 leaves an empty field
    // between its commas.
    second.channels[0].temperature = -5;
    QVERIFY(log.append(second, &error));
    expected += "2026-12-31 12:34:57.789,+08:00,-0.5,23.1,,23.3,23.4,23.5,23.6,23.7";
    if (resistances)
        expected += ",1090,1091,,1093,1094,1095,1096,1097";
    expected += ",open:CH3\r\n";
    QCOMPARE(fileBytes(path), expected);
    // Counts rows of cycles; the header is not one of them.
    QCOMPARE(log.rows(), 2);
}

// A log chosen again goes on where it ended; anything else the path names is left alone.
void TestLiveLog::existingFileAppendedOrRefused_data()
{
    // `kind` says what is put at the path first: a file with the `existing` bytes, a fifo, a
    // device or a folder. An empty `reason` marks the rows where the log must open.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("expected"); // after one row; empty when refused
    QTest::addColumn<QString>("reason");

    const QByteArray row = rowOf(allOk());
    const QByteArray log = headerLine(false) + row;
    const QString refused = QStringLiteral("文件已存在，但不是同样各列的记录；为免覆盖，没有写入");
    const QString earlier = QStringLiteral("这是旧版本的记录，各列不同；为免一个文件里有两种表头，"
                                           "没有写入，请选择新的文件");
    QTest::newRow("the same log") << "file" << log << log + row << QString();
    // The mark is passed over when the headers are compared and is left in place; the new row goes
    // to the end.
    QTest::newRow("the same header after a byte order mark")
        << "file" << kBom + headerLine(false) << kBom + headerLine(false) + row << QString();
    // The cut row is neither removed nor mended: it gets a line end, so that the new row starts on
    // a line of its own.
    QTest::newRow("last row cut short")
        << "file" << log + "2026-12-31T12:3" << log + "2026-12-31T12:3\r\n" + row << QString();
    // An empty file holds nothing to protect and is treated like a new one: it gets the header
    // first.
    QTest::newRow("empty file") << "file" << QByteArray() << headerLine(false) + row << QString();
    // This is a log of the tool, but the test opens without resistances; rows of 11 fields under a
    // header of 19 would not fit.
    QTest::newRow("a log with resistances")
        << "file" << headerLine(true) << QByteArray() << refused;
    // Logs of earlier versions, whose header followed the language.
    QTest::newRow("earlier header in Chinese")
        << "file"
        << kBom +
               QStringLiteral("time,CH1 (℃),CH2 (℃),CH3 (℃),CH4 (℃),CH5 (℃),CH6 (℃),CH7 (℃),"
                              "CH8 (℃),status\r\n2026-12-31T12:34:56.789+08:00,23.5,,,,,,,,ok\r\n")
                   .toUtf8()
        << QByteArray() << earlier;
    // The same old layout with the other unit sign. Both forms have to be known to give the reason
    // about an earlier version and not the general one.
    QTest::newRow("earlier header in English")
        << "file"
        << kBom + QStringLiteral("time,CH1 (°C),CH2 (°C),CH3 (°C),CH4 (°C),CH5 (°C),CH6 (°C),"
                                 "CH7 (°C),CH8 (°C),status\r\n")
                      .toUtf8()
        << QByteArray() << earlier;
    QTest::newRow("a profile") << "file" << QByteArray("{\n    \"format\": \"tqm5516-profile\",\n")
                               << QByteArray() << refused;
    // chopped(2) takes off CR LF and a further column follows, so comparing just the beginning of
    // the line would wrongly accept this file.
    QTest::newRow("header only as a prefix") << "file" << headerLine(false).chopped(2) + ",more\r\n"
                                             << QByteArray() << refused;
    // Opening a fifo for writing can wait for a reader, so it has to be recognised by its kind.
    // The reasons come from base, so the text is not repeated here.
    QTest::newRow("fifo") << "fifo" << QByteArray() << QByteArray()
                          << base::refusalReason(base::TargetKind::Fifo);
    QTest::newRow("character device") << "device" << QByteArray() << QByteArray()
                                      << base::refusalReason(base::TargetKind::CharDevice);
    QTest::newRow("folder") << "folder" << QByteArray() << QByteArray()
                            << base::refusalReason(base::TargetKind::Directory);
}

void TestLiveLog::existingFileAppendedOrRefused()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The same name for each kind, so the result depends on what lies at the path and not on how
    // it is called.
    const QString path = dir.filePath(QStringLiteral("live.csv"));
    if (kind == "file")
        QVERIFY(writeFile(path, existing));
    else if (kind == "fifo")
        QVERIFY(testfiles::makeFifo(path));
    else if (kind == "device")
        QVERIFY(testfiles::makeCharDevice(path, 1, 3));
    else
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("live.csv")));

    live::CsvLog log;
    QString error;
    const bool opened = log.open(path, false, &error);
    // The two branches check opposite things: an accepted file gains exactly one row, a refused
    // one leaves the log closed.
    if (reason.isEmpty()) {
        QVERIFY2(opened, qPrintable(error));
        QVERIFY(log.append(allOk(), &error));
        QCOMPARE(fileBytes(path), expected);
        // Counts what this log has written since it was opened: the file of the first row already
        // holds a cycle, yet the result is 1.
        QCOMPARE(log.rows(), 1);
    } else {
        QVERIFY(!opened);
        QVERIFY(!log.isOpen());
        // The message names the path first and then the reason, compared as a whole.
        QCOMPARE(error, QStringLiteral("无法打开记录文件 %1：%2").arg(path, reason));
        // Refusing must not touch the file: not a byte added, cut or replaced.
        if (kind == "file")
            QCOMPARE(fileBytes(path), existing);
        // The device must still be one, and not have been replaced by a plain file of the same
        // name.
        if (kind == "device")
            QVERIFY(testfiles::isCharDevice(path));
    }
}

// A log whose path no longer names the file being written: told at the next row.
void TestLiveLog::fileGoneDuringTheRunIsTold_data()
{
    QTest::addColumn<bool>("replaced");
    // When the file is replaced, the path exists again, so a check for existence alone would
    // notice the first row but not the second.
    QTest::newRow("deleted") << false;
    QTest::newRow("replaced") << true;
}

void TestLiveLog::fileGoneDuringTheRunIsTold()
{
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.csv"));
    live::CsvLog log;
    QString error;
    QVERIFY2(log.open(path, false, &error), qPrintable(error));
    QVERIFY(log.append(allOk(), &error));
    // On Unix an open file can be removed and still be written to without an error, so a failing
    // write would not tell of the loss.
    QVERIFY(QFile::remove(path));
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    if (replaced) {
        // Written under another name and then moved to the path, so the log finds a finished file
        // that is not the one it opened.
        QVERIFY(writeFile(other, "someone else's\n"));
        QVERIFY(QFile::rename(other, path));
    }
    // The row is refused and the log closes itself; the count stays at the one row that was
    // written before.
    QVERIFY(!log.append(allOk(), &error));
    QCOMPARE(error, QStringLiteral("记录文件 %1 已被删除或替换，记录已停止").arg(path));
    QVERIFY(!log.isOpen());
    QCOMPARE(log.rows(), 1);
    // The other file's content is unchanged, so nothing of the refused row was sent to the path.
    if (replaced)
        QCOMPARE(fileBytes(path), QByteArray("someone else's\n"));
}

void TestLiveLog::writeErrorStopsTheLogAndNamesTheFile()
{
    // A full disk: the next row does not fit.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.csv"));
    live::CsvLog log;
    QString error;
    QVERIFY2(log.open(path, false, &error), qPrintable(error));
    // The header alone, since no row was added; this is what the file must be again after the
    // failed write.
    const QByteArray before = fileBytes(path);
    {
        // Leaves room for ten bytes more than the header, while a row is far longer: its beginning
        // fits and the rest fails.
        const testfiles::FileSizeLimit full{rlim_t(before.size() + 10)};
        // Without the limit the row would be written, and the failure below would point at the log
        // instead of the test's setup.
        QVERIFY(full.active());
        QVERIFY(!log.append(allOk(), &error));
    }
    QVERIFY(!log.isOpen());
    QVERIFY2(error.startsWith(QStringLiteral("写入记录文件 %1 失败：").arg(path)),
             qPrintable(error));
    // EFBIG is what the system reports when a file would pass its size limit, so the message must
    // end with the system's own words for it.
    QVERIFY2(error.endsWith(qt_error_string(EFBIG)), qPrintable(error));
    // The part of the row that fitted is taken back: the file ends with a whole row.
    QCOMPARE(fileBytes(path), before);
    error.clear();
    // A stopped log stays stopped: the next row is refused too, without opening the file again,
    // and the count remains 0.
    QVERIFY(!log.append(allOk(), &error));
    QCOMPARE(log.rows(), 0);
}

void TestLiveLog::openErrorNamesTheFile()
{
    QTemporaryDir dir;
    // Two folders that do not exist: open() must fail and not create them.
    const QString path = dir.filePath(QStringLiteral("missing/folder/live.csv"));
    live::CsvLog log;
    QString error;
    QVERIFY(!log.open(path, true, &error));
    QVERIFY(!log.isOpen());
    // Only parts of the message are checked, the path and the opening words, since the rest
    // depends on the reason for the failure.
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("无法打开记录文件")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestLiveLog)
#include "test_livelog.moc"
