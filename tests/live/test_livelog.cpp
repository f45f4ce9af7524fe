// The cycle's texts and the running CSV log, against real files.

#include "app/csvlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using live::ChannelReading;
using live::ChannelState;
using live::Cycle;

namespace
{

ChannelReading ok(std::int16_t tenths, std::optional<std::uint16_t> resistance = {})
{
    return {tenths, resistance, ChannelState::Ok, 0};
}

ChannelReading missing(ChannelState state, int code = 0)
{
    return {std::nullopt, std::nullopt, state, code};
}

Cycle allOk()
{
    Cycle c;
    c.when = QDateTime(QDate(2026, 12, 31), QTime(12, 34, 56, 789), QTimeZone(8 * 3600));
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        c.channels[static_cast<std::size_t>(ch)] =
            ok(static_cast<std::int16_t>(230 + ch), static_cast<std::uint16_t>(1090 + ch));
    return c;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLiveLog : public QObject
{
    Q_OBJECT
private slots:
    void temperatureHasOneDecimal_data();
    void temperatureHasOneDecimal();
    void statusTokens_data();
    void statusTokens();
    void stateTexts();
    void isoTimeCarriesItsOffset_data();
    void isoTimeCarriesItsOffset();
    void localTimeOfThisMachine();
    void rfc4180Quoting_data();
    void rfc4180Quoting();
    void fileHasBomHeaderAndOneFlushedRowPerCycle_data();
    void fileHasBomHeaderAndOneFlushedRowPerCycle();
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
    QTest::newRow("-0.5 keeps its sign") << -5 << "-0.5";
    QTest::newRow("-5.2") << -52 << "-5.2";
    QTest::newRow("largest") << 32767 << "3276.7";
    QTest::newRow("smallest") << -32768 << "-3276.8";
}

void TestLiveLog::temperatureHasOneDecimal()
{
    QFETCH(int, tenths);
    QFETCH(QString, text);
    QCOMPARE(live::temperatureText(static_cast<std::int16_t>(tenths)), text);
}

void TestLiveLog::statusTokens_data()
{
    QTest::addColumn<Cycle>("cycle");
    QTest::addColumn<QString>("token");
    QTest::newRow("all read") << allOk() << "ok";

    Cycle open = allOk();
    open.channels[2] = missing(ChannelState::Open);
    QTest::newRow("CH3 open") << open << "open:CH3";
    open.channels[7] = missing(ChannelState::Open);
    QTest::newRow("CH3 and CH8 open") << open << "open:CH3 open:CH8";

    Cycle silent;
    silent.when = allOk().when;
    for (auto &r : silent.channels)
        r = missing(ChannelState::NoReply);
    QTest::newRow("no reply at all") << silent << "no-reply";

    Cycle refused = silent;
    for (auto &r : refused.channels)
        r = missing(ChannelState::Exception, 2);
    QTest::newRow("exception 02 for the whole block") << refused << "exception:02";

    Cycle crc = silent;
    for (auto &r : crc.channels)
        r = missing(ChannelState::WrongReply);
    QTest::newRow("CRC fault") << crc << "bad-reply";

    Cycle mixed = allOk();
    mixed.channels[1] = missing(ChannelState::NoReply);
    mixed.channels[4] = missing(ChannelState::Exception, 0x0B);
    mixed.channels[5] = missing(ChannelState::Open);
    QTest::newRow("single reads, three kinds") << mixed << "no-reply:CH2 exception:0B:CH5 open:CH6";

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

void TestLiveLog::stateTexts()
{
    QCOMPARE(live::stateText(ok(1)), QStringLiteral("正常"));
    QCOMPARE(live::stateText(missing(ChannelState::Open)), QStringLiteral("错误"));
    QCOMPARE(live::stateText(missing(ChannelState::NoReply)), QStringLiteral("无应答"));
    QCOMPARE(live::stateText(missing(ChannelState::Exception, 2)), QStringLiteral("非法数据地址"));
    QCOMPARE(live::stateText(missing(ChannelState::WrongReply)), QStringLiteral("应答错误"));
}

void TestLiveLog::isoTimeCarriesItsOffset_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("+08:00") << 8 * 3600 << "2026-12-31T12:34:56.789+08:00";
    QTest::newRow("UTC is +00:00, not Z") << 0 << "2026-12-31T12:34:56.789+00:00";
    QTest::newRow("-03:30") << -(3 * 3600 + 1800) << "2026-12-31T12:34:56.789-03:30";
    QTest::newRow("+05:45") << 5 * 3600 + 45 * 60 << "2026-12-31T12:34:56.789+05:45";
}

void TestLiveLog::isoTimeCarriesItsOffset()
{
    QFETCH(int, offsetSeconds);
    QFETCH(QString, text);
    const QDateTime when(QDate(2026, 12, 31), QTime(12, 34, 56, 789), QTimeZone(offsetSeconds));
    QCOMPARE(live::isoTimeWithOffset(when), text);
}

void TestLiveLog::localTimeOfThisMachine()
{
    // A zone given by rule, so no zone database is needed: eight hours ahead of UTC.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "CST-8");
    tzset();
    const QDateTime utc(QDate(2026, 12, 31), QTime(4, 0, 0, 5), Qt::UTC);
    const QString text = live::isoTimeWithOffset(utc.toLocalTime());
    qputenv("TZ", before);
    tzset();
    QCOMPARE(text, QStringLiteral("2026-12-31T12:00:00.005+08:00"));
}

void TestLiveLog::rfc4180Quoting_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("plain") << QStringList{"a", "23.5", ""} << QByteArray("a,23.5,\r\n");
    QTest::newRow("comma") << QStringList{"a,b", "c"} << QByteArray("\"a,b\",c\r\n");
    QTest::newRow("quote doubled")
        << QStringList{"say \"hi\""} << QByteArray("\"say \"\"hi\"\"\"\r\n");
    QTest::newRow("line end") << QStringList{"one\ntwo", "x\ry"}
                              << QByteArray("\"one\ntwo\",\"x\ry\"\r\n");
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

void TestLiveLog::fileHasBomHeaderAndOneFlushedRowPerCycle_data()
{
    QTest::addColumn<bool>("resistances");
    QTest::newRow("temperatures") << false;
    QTest::newRow("with resistances") << true;
}

void TestLiveLog::fileHasBomHeaderAndOneFlushedRowPerCycle()
{
    QFETCH(bool, resistances);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.csv"));
    {
        QFile old(path); // a file chosen again starts afresh
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content\r\n");
    }
    live::CsvLog log;
    QString error;
    QVERIFY2(log.open(path, resistances, &error), qPrintable(error));

    QByteArray expected("\xEF\xBB\xBF");
    expected += "time";
    for (int ch = 1; ch <= 8; ++ch)
        expected += QStringLiteral(",CH%1 (℃)").arg(ch).toUtf8();
    if (resistances)
        for (int ch = 1; ch <= 8; ++ch)
            expected += QStringLiteral(",CH%1 (Ω)").arg(ch).toUtf8();
    expected += ",status\r\n";
    QCOMPARE(fileBytes(path), expected);

    Cycle first = allOk();
    QVERIFY(log.append(first, &error));
    expected += "2026-12-31T12:34:56.789+08:00,23.0,23.1,23.2,23.3,23.4,23.5,23.6,23.7";
    if (resistances)
        expected += ",1090,1091,1092,1093,1094,1095,1096,1097";
    expected += ",ok\r\n";
    // On disk at once, not at close.
    QCOMPARE(fileBytes(path), expected);

    Cycle second = allOk();
    second.when = second.when.addMSecs(1000);
    second.channels[2] = missing(ChannelState::Open);
    second.channels[0].temperature = -5;
    QVERIFY(log.append(second, &error));
    expected += "2026-12-31T12:34:57.789+08:00,-0.5,23.1,,23.3,23.4,23.5,23.6,23.7";
    if (resistances)
        expected += ",1090,1091,,1093,1094,1095,1096,1097";
    expected += ",open:CH3\r\n";
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(log.rows(), 2);
}

void TestLiveLog::writeErrorStopsTheLogAndNamesTheFile()
{
    // Every write to this device fails as a full disk does, also for root.
    live::CsvLog log;
    QString error;
    QVERIFY(!log.open(QStringLiteral("/dev/full"), false, &error));
    QVERIFY(!log.isOpen());
    QVERIFY2(error.contains(QStringLiteral("/dev/full")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    error.clear();
    QVERIFY(!log.append(allOk(), &error));
}

void TestLiveLog::openErrorNamesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/folder/live.csv"));
    live::CsvLog log;
    QString error;
    QVERIFY(!log.open(path, true, &error));
    QVERIFY(!log.isOpen());
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("无法打开记录文件")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestLiveLog)
#include "test_livelog.moc"
