// The searches' plain parts: the station probe, the wait per station, the judgement of an
// answer and the texts of progress.
#include "detect/probeanswer.h"
#include "detect/scanprogress.h"
#include "modbus/codec.h"

#include <QtTest>

using namespace std::chrono_literals;
using detect::ProbeAnswer;

// QtTest carries column values inside QVariant, so an enum used with addColumn and QFETCH has to
// be known to the meta-type system.
Q_DECLARE_METATYPE(detect::ProbeAnswer)
using Costs = std::vector<std::chrono::milliseconds>;
Q_DECLARE_METATYPE(Costs)

namespace
{
// Takes the bytes without a CRC and lets the codec append it. A text the codec refuses becomes an
// empty array, the same input as the "nothing" row, so the hex in the rows must be well formed.
QByteArray frame(const char *text)
{
    return codec::buildFrame(QString::fromLatin1(text)).value_or(QByteArray());
}
} // namespace

// QtTest runs a slot once for each row made by the slot of the same name with _data at its end.
// The names must therefore change together. progressTexts has no such partner and runs once.
class TestScanParts : public QObject
{
    Q_OBJECT

private slots:
    void stationProbe_data();
    void stationProbe();
    void waitIsLineTimeAndMargin_data();
    void waitIsLineTimeAndMargin();
    void answers_data();
    void answers();
    void progressTexts();
    void remainingFromTheMeanStep_data();
    void remainingFromTheMeanStep();
    void remainingFromTheStepsCosts_data();
    void remainingFromTheStepsCosts();
};

// The station goes into the first byte and the rest stays the same: function 03, register 0x0021,
// one register. For station 100 the first byte is 0x64, and only the CRC changes with it.
void TestScanParts::stationProbe_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("frame");
    // CRCs from a separate bitwise CRC-16/MODBUS (polynomial 0xA001, start 0xFFFF).
    QTest::newRow("1") << 1 << QStringLiteral("01 03 00 21 00 01 D4 00");
    QTest::newRow("100") << 100 << QStringLiteral("64 03 00 21 00 01 DD F5");
    QTest::newRow("247") << 247 << QStringLiteral("F7 03 00 21 00 01 C0 96");
}

void TestScanParts::stationProbe()
{
    QFETCH(int, station);
    QFETCH(QString, frame);
    const QByteArray probe = detect::stationProbe(static_cast<std::uint8_t>(station));
    QCOMPARE(codec::GetHEXString(probe), frame);
    // Six bytes and a two-byte CRC make 8, the probe length on which the expected waits below are
    // based.
    QCOMPARE(probe.size(), detect::kStationProbeLength);
}

// Worked for 9600 8E1: 15 characters of 11 bits are 165 bits, 165000 / 9600 = 17.19 ms, rounded up
// to 18, plus 50 gives 68. At 1200 8N1 the division is exact, so 125 must not become 126.
void TestScanParts::waitIsLineTimeAndMargin_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("expected");
    // 15 characters (probe 8, reply 7) of 10, 11 or 12 bits, rounded up, plus the margin.
    QTest::newRow("1200 8N1") << 1200 << 10 << 50 << 125 + 50;
    QTest::newRow("9600 8N1") << 9600 << 10 << 50 << 16 + 50;
    QTest::newRow("9600 8E1") << 9600 << 11 << 50 << 18 + 50;
    QTest::newRow("9600 8E2") << 9600 << 12 << 50 << 19 + 50;
    QTest::newRow("115200 8N1") << 115200 << 10 << 50 << 2 + 50;
    QTest::newRow("115200 8N1, margin 0") << 115200 << 10 << 0 << 2;
    QTest::newRow("19200 8N1, margin 200") << 19200 << 10 << 200 << 8 + 200;
    // A rate of 0 cannot be divided by, so the line time drops out and the margin alone remains.
    QTest::newRow("unknown rate: the margin") << 0 << 10 << 50 << 50;
}

void TestScanParts::waitIsLineTimeAndMargin()
{
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(int, margin);
    QFETCH(int, expected);
    const auto wait = detect::stationWait(baud, bits, std::chrono::milliseconds(margin));
    QCOMPARE(wait.count(), expected);
}

// An answer counts only if station, function, byte count, length and CRC all fit the probe. Each
// Garbled row breaks one of these or adds surplus bytes, so that one check at a time decides the
// result.
void TestScanParts::answers_data()
{
    QTest::addColumn<QByteArray>("probe");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<ProbeAnswer>("answer");
    // The first probe asks station 100 for one register, so a good reply has 7 bytes. The second
    // asks station 0 for five registers; there a reply of 15 bytes may carry any station number.
    const QByteArray id100 = frame("64 03 00 21 00 01");
    const QByteArray scanProbe = frame("00 03 00 00 00 05");
    QTest::newRow("nothing") << id100 << QByteArray() << ProbeAnswer::Silent;
    QTest::newRow("its ID") << id100 << frame("64 03 02 5A 3E") << ProbeAnswer::Module;
    QTest::newRow("exception 02") << id100 << frame("64 83 02") << ProbeAnswer::Exception;
    QTest::newRow("exception 01") << id100 << frame("64 83 01") << ProbeAnswer::Exception;
    QTest::newRow("another station") << id100 << frame("65 03 02 5A 3E") << ProbeAnswer::Garbled;
    QTest::newRow("another station's exception")
        << id100 << frame("01 83 02") << ProbeAnswer::Garbled;
    // Written as raw hex because frame() would append a correct CRC and the fault would be gone.
    QTest::newRow("CRC fault") << id100 << QByteArray::fromHex("6403025a3e0000")
                               << ProbeAnswer::Garbled;
    QTest::newRow("cut short") << id100 << frame("64 03 02 5A 3E").left(6) << ProbeAnswer::Garbled;
    QTest::newRow("two replies run together")
        << id100 << frame("64 03 02 5A 3E") + frame("64 03 02 5A 3E") << ProbeAnswer::Garbled;
    // The count byte says 4 while two data bytes follow, yet the CRC is correct. The CRC alone
    // therefore cannot decide that a reply is good.
    QTest::newRow("count that is not the length")
        << id100 << frame("64 03 04 5A 3E") << ProbeAnswer::Garbled;
    QTest::newRow("another function") << id100 << frame("64 04 02 5A 3E") << ProbeAnswer::Garbled;
    QTest::newRow("one stray byte") << id100 << QByteArray("\x55", 1) << ProbeAnswer::Garbled;
    const QByteArray station1 = frame("01 03 0A 00 01 00 02 00 03 00 04 00 05");
    const QByteArray station2 = frame("02 03 0A 00 01 00 02 00 03 00 04 00 05");
    // Two complete replies with different station numbers prove that at least two modules spoke.
    // The same reply twice, or a second one that is cut short, proves no such thing and stays
    // Garbled.
    QTest::newRow("two stations answer station 0")
        << scanProbe << station1 + station2 << ProbeAnswer::Collision;
    QTest::newRow("one station's reply twice at station 0")
        << scanProbe << station1 + station1 << ProbeAnswer::Garbled;
    QTest::newRow("a second station's reply cut short")
        << scanProbe << station1 + station2.left(10) << ProbeAnswer::Garbled;
    // The two frames differ in length, 15 bytes and 5, so the received bytes cannot simply be
    // halved to find the second one.
    QTest::newRow("an exception and a reply at station 0")
        << scanProbe << station1 + frame("02 83 02") << ProbeAnswer::Collision;
    QTest::newRow("station 0: any station's reply")
        << scanProbe << frame("07 03 0A 00 00 00 00 00 00 00 00 00 00") << ProbeAnswer::Module;
    // A gateway's own exceptions: no module spoke, whatever the station.
    QTest::newRow("gateway 0A, path unavailable")
        << id100 << frame("64 83 0A") << ProbeAnswer::Silent;
    QTest::newRow("gateway 0B, target did not answer")
        << id100 << frame("64 83 0B") << ProbeAnswer::Silent;
    QTest::newRow("gateway 0B at station 0")
        << scanProbe << frame("00 83 0B") << ProbeAnswer::Silent;
    // A 2-wire adapter hands the probe back before any reply.
    QTest::newRow("the probe's own echo alone") << id100 << id100 << ProbeAnswer::Silent;
    QTest::newRow("part of the echo") << id100 << id100.left(5) << ProbeAnswer::Silent;
    // The first 8 bytes equal the probe and are dropped; the remaining 7 are then judged as if
    // they had come alone.
    QTest::newRow("echo, then its ID")
        << id100 << id100 + frame("64 03 02 5A 3E") << ProbeAnswer::Module;
    QTest::newRow("echo, then an exception")
        << id100 << id100 + frame("64 83 02") << ProbeAnswer::Exception;
    // Its third byte, 03, reads as a byte count: 3 + 3 data bytes + 2 CRC bytes = 8, the probe's
    // own length, and the CRC is right. The echo must be recognised before the bytes are judged as
    // a reply.
    const QByteArray at0300 = frame("00 03 03 00 00 05"); // its copy has the length of a reply
    QTest::newRow("echo of a probe that would pass for a reply")
        << at0300 << at0300 << ProbeAnswer::Silent;
}

void TestScanParts::answers()
{
    QFETCH(QByteArray, probe);
    QFETCH(QByteArray, received);
    QFETCH(ProbeAnswer, answer);
    QCOMPARE(detect::probeAnswer(probe, received), answer);
    // A collision counts as an answer because modules are there, while garbled bytes do not, since
    // noise can cause them.
    QCOMPARE(detect::somebodyAnswers(answer), answer == ProbeAnswer::Module ||
                                                  answer == ProbeAnswer::Exception ||
                                                  answer == ProbeAnswer::Collision);
}

void TestScanParts::progressTexts()
{
    QCOMPARE(detect::stationProgressText(37, 247, 2), QStringLiteral("站 37 / 247, 已找到 2"));
    // The port as the port list and the search's table name it.
    QCOMPARE(detect::portProgressText(3, 9600, 0), QStringLiteral("COM3, 9600 bit/s, 已找到 0"));
    // Times are rounded to the nearest second: 12.4 s shows 0:12 and 61.5 s shows 1:02. An unknown
    // remaining time leaves its part out, whereas a known zero is still shown.
    QCOMPARE(detect::timeText(12400ms, std::nullopt), QStringLiteral("已用 0:12"));
    QCOMPARE(detect::timeText(61500ms, 4000ms), QStringLiteral("已用 1:02, 剩余约 0:04"));
    QCOMPARE(detect::timeText(0ms, 0ms), QStringLiteral("已用 0:00, 剩余约 0:00"));
}

// Remaining time is the mean of the finished steps times the steps left: 1650 / 25 = 66 ms, and 66
// * 225 = 14850. With no step finished there is no mean, which differs from the 0 of a finished
// search.
void TestScanParts::remainingFromTheMeanStep_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<int>("remainingMs"); // -1: not known yet
    QTest::newRow("before the first") << 0 << 247 << 0 << -1;
    QTest::newRow("a tenth") << 25 << 250 << 1650 << 14850;
    QTest::newRow("half") << 100 << 200 << 6000 << 6000;
    QTest::newRow("all") << 247 << 247 << 16000 << 0;
}

void TestScanParts::remainingFromTheMeanStep()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, elapsedMs);
    QFETCH(int, remainingMs);
    const auto remaining = detect::remainingTime(done, total, std::chrono::milliseconds(elapsedMs));
    QCOMPARE(remaining ? int(remaining->count()) : -1, remainingMs);
}

// Here the elapsed time is scaled by planned costs: elapsed * cost left / cost done. For four
// equal steps with one done in 60 ms that is 60 * 150 / 50 = 180.
void TestScanParts::remainingFromTheStepsCosts_data()
{
    using namespace std::chrono_literals;
    QTest::addColumn<Costs>("costs");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<int>("remainingMs"); // -1: not known yet
    QTest::newRow("before the first") << Costs{100ms, 100ms} << 0 << 0 << -1;
    QTest::newRow("equal steps: as the mean step") << Costs(4, 50ms) << 1 << 60 << 180;
    // A search of one port among sixteen with eleven rates: 6 s in all. After its slowest
    // first rate the other ports are no time at all, not 175 steps of that rate.
    Costs search(16 * 11, 0ms);
    // Only the first eleven of the 176 steps cost anything: 1500 + 10 * 450 = 6000 ms. After the
    // first step 4500 ms of planned cost are left, and at half the pace this doubles to 9000.
    for (int rate = 0; rate < 11; ++rate)
        search[static_cast<std::size_t>(rate)] = rate == 0 ? 1500ms : 450ms;
    QTest::newRow("one port of sixteen") << search << 1 << 1500 << 4500;
    // Slower than planned (a loaded machine): what is left is slower by as much.
    QTest::newRow("at half the pace") << search << 1 << 3000 << 9000;
    // The finished steps have a planned cost of 0, so there is no ratio to scale by and the time
    // stays unknown although 20 ms have passed.
    QTest::newRow("only steps of no cost done") << Costs{0ms, 0ms, 100ms} << 2 << 20 << -1;
    QTest::newRow("all done") << search << int(search.size()) << 6000 << 0;
}

void TestScanParts::remainingFromTheStepsCosts()
{
    QFETCH(Costs, costs);
    QFETCH(int, done);
    QFETCH(int, elapsedMs);
    QFETCH(int, remainingMs);
    const auto remaining = detect::remainingTime(costs, done, std::chrono::milliseconds(elapsedMs));
    QCOMPARE(remaining ? int(remaining->count()) : -1, remainingMs);
}

// Starts the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestScanParts)
#include "test_scanparts.moc"
