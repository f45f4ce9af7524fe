// One profile to many stations against simulated modules on one line: each station's outcome,
// the line settings never sent, the loop check, stop on error and cancel; the station list.
#include "device/profile.h"
#include "device/registers.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "session/batch.h"
#include "tests/support/windowfixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace testsupport;
using device::StationOutcome;

// Applies one sample profile to lists of stations over a real window's port and scheduler, with
// simulated modules at the other end, and checks both the batch result and what the modules
// received. openLine() puts the modules on one line and opens the window on it; runBatch() starts
// a batch and waits for its result. Tests make a module refuse, fall silent or change a register,
// beforehand or on a signal while the batch runs. init() and cleanup() run around each test, so
// settings, window and modules start afresh.
Q_DECLARE_METATYPE(StationOutcome)

namespace
{

constexpr int kWaitMs = 120000;

// A profile unlike the simulator's factory settings in every channel cell.
device::Profile sampleProfile()
{
    // The values follow from the channel index, so a value in the wrong channel shows up. K and B
    // lie above 32767 and need the full unsigned range; the offset starts at -320 and turns
    // positive at index 4, with 44. The sensor types are shifted by three places in their table.
    device::Profile p;
    p.module.station = 17; // never written by a batch
    p.module.baudCode = 6;
    p.module.stopCode = 2;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        device::ChannelSettings &c = p.channels[ch];
        c.typeCode = reg::kSensorTypes[(ch + 3) % reg::kSensorTypes.size()].code;
        c.enable = ch != 5; // CH6 off: the loop check leaves it out
        c.k = static_cast<std::uint16_t>(40000 + 7 * ch);
        c.b = static_cast<std::uint16_t>(65000 - 11 * ch);
        c.offset = static_cast<std::int16_t>(-320 + 91 * ch);
    }
    return p;
}

// Registers a write request (function 06 or 16) touches.
QList<int> writtenRegisters(const sim::ModuleSimulator &module)
{
    // Function 06 writes the one register in bytes 2 and 3; function 16 carries a count in bytes 4
    // and 5, so first 100 and count 3 give 100, 101, 102. High bytes come first, and the casts
    // keep a byte above 127 from turning negative. Other requests add nothing, and a register
    // written twice is listed twice.
    QList<int> registers;
    for (const QByteArray &frame : module.receivedFrames()) {
        const auto function = std::uint8_t(frame.at(1));
        const int first = (std::uint8_t(frame.at(2)) << 8) | std::uint8_t(frame.at(3));
        if (function == 0x06)
            registers << first;
        else if (function == 0x10)
            for (int i = 0; i < ((std::uint8_t(frame.at(4)) << 8) | std::uint8_t(frame.at(5))); ++i)
                registers << first + i;
    }
    return registers;
}

} // namespace

// Keeps the line in members, because openLine() builds it and the test bodies, their signal
// handlers and runBatch() all use it. The window is declared after the module and so is destroyed
// before it even without cleanup().
class TestBatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stationList_data();
    void stationList();
    void threeStationsOneRefusingOneSilent();
    void stopOnError();
    void noStationAnswers();
    void readBackDiffers();
    void loopCheckStates();
    void cancelEndsTheBatch();
    void unplugEndsTheBatch();
    void twelveStationsAt9600();

private:
    // Modules at these addresses on one line, the window's port open on it.
    void openLine(const QList<int> &addresses);
    device::BatchResult runBatch(const std::vector<int> &stations,
                                 const device::BatchOptions &options = {});
    // The address must be one given to openLine(), since the pointer is dereferenced unchecked.
    sim::ModuleSimulator &station(int address) { return *m_module->station(address); }

    QTemporaryDir m_dir;
    std::unique_ptr<sim::ModuleSimulator> m_module;
    std::unique_ptr<frmMain> m_window;
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestBatch::init()
{
    // Clears first and then stores the margin, both before openLine() makes the window, so nothing
    // left by an earlier test counts.
    clearSettings();
    // Long enough that a loaded machine does not make an answering module silent; the silent
    // ones each cost it twice (the first write and the read-back).
    storeValue(QStringLiteral("Line/ReplyMarginMs"), QStringLiteral("5000"));
    m_messages = std::make_unique<MessageRecorder>();
}

void TestBatch::cleanup()
{
    // The window goes first, while the module its port is open on and the message recorder are
    // still there.
    m_window.reset();
    m_module.reset();
    m_messages.reset();
}

void TestBatch::openLine(const QList<int> &addresses)
{
    sim::ModuleSimulator::Options options;
    // The list must not be empty: its first entry is also the main module's address.
    options.address = addresses.first();
    options.addresses = addresses;
    m_module = startModule(m_dir, QStringLiteral("COM1"), options);
    QVERIFY(m_module);
    m_window = openWindowOn(*m_module, options);
    QVERIFY(m_window->oComm()->PortOpen());
}

device::BatchResult TestBatch::runBatch(const std::vector<int> &stations,
                                        const device::BatchOptions &options)
{
    device::BatchApply batch(m_window->scheduler());
    // The spy is set up before start() so that no signal is missed.
    QSignalSpy finished(&batch, &device::BatchApply::finished);
    QSignalSpy perStation(&batch, &device::BatchApply::stationFinished);
    batch.start(stations, sampleProfile(), options);
    // wait() sees only signals that come after it begins, so the spy is asked as well: a batch
    // that ended inside start() still gives its result. An empty result means that none came in
    // time.
    if (!finished.wait(kWaitMs) && finished.isEmpty())
        return {};
    return finished.first().first().value<device::BatchResult>();
}

void TestBatch::stationList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("stations"); // empty: refused
    QTest::newRow("ranges and singles")
        << "1-10,12" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    QTest::newRow("blanks") << " 3 , 5 - 6 " << QList<int>{3, 5, 6};
    QTest::newRow("order kept") << "9,2" << QList<int>{9, 2};
    // Both ends of the range in one row; station 0 and 248 have rows of their own, where one bad
    // number refuses the whole list.
    QTest::newRow("whole unicast range ends") << "1,247" << QList<int>{1, 247};
    QTest::newRow("empty") << "" << QList<int>{};
    QTest::newRow("station 0 reaches every module") << "0-3" << QList<int>{};
    QTest::newRow("above 247") << "240-248" << QList<int>{};
    QTest::newRow("backwards") << "5-3" << QList<int>{};
    QTest::newRow("twice") << "1-3,2" << QList<int>{};
    QTest::newRow("letters") << "1,a" << QList<int>{};
    QTest::newRow("open range") << "4-" << QList<int>{};
    QTest::newRow("empty item") << "1,,2" << QList<int>{};
    QTest::newRow("fraction") << "1.5" << QList<int>{};
}

void TestBatch::stationList()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, stations);
    const device::StationListParse parse = device::parseStationList(text);
    QCOMPARE(QList<int>(parse.stations.begin(), parse.stations.end()), stations);
    // A refused text gives an error and no stations, an accepted one stations and no error; there
    // is no half-read list.
    QCOMPARE(parse.error.isEmpty(), !stations.isEmpty());
    // Only this row is already in the form the list is written in: 1 to 10 folds back into one
    // range. The row with blanks, for one, would not come back as typed.
    if (!stations.isEmpty() && text == QStringLiteral("1-10,12"))
        QCOMPARE(device::stationListText(parse.stations), text);
}

void TestBatch::threeStationsOneRefusingOneSilent()
{
    openLine({1, 2, 3});
    // Refuses the offset of the third channel only, so the station takes part of the profile
    // before the error.
    station(2).setRefusedWrite(std::uint16_t(reg::kOffsetBase + 2));
    station(3).setMuted(true);
    const device::BatchResult result = runBatch({1, 2, 3});
    QCOMPARE(int(result.stations.size()), 3);
    QCOMPARE(result.stations[0].outcome, StationOutcome::Verified);
    QCOMPARE(result.stations[1].outcome, StationOutcome::Refused);
    QCOMPARE(result.stations[2].outcome, StationOutcome::NoReply);
    QVERIFY(!result.allVerified());
    QVERIFY(!result.noneAnswered());
    // Station 1 holds the profile; station 2 what it took before the refused offset.
    const device::Snapshot wanted = device::snapshotOf(sampleProfile());
    // Station, rate and stop bits are left out of the comparison, because the profile's values for
    // them are never sent.
    for (const device::Cell &cell : device::allCells())
        if (device::isChannelField(cell.field))
            QCOMPARE(station(1).reg(device::cellRegister(cell)), *wanted.value(cell));
    QCOMPARE(station(2).reg(reg::kOffsetBase + 1), *wanted.value({device::Field::Offset, 1}));
    QVERIFY(station(2).reg(reg::kOffsetBase + 2) != *wanted.value({device::Field::Offset, 2}));
    QVERIFY(!result.stations[1].error.isEmpty());
    // The line settings are never written, so no two modules end up at one address.
    for (int address : {1, 2, 3})
        for (int r : writtenRegisters(station(address)))
            QVERIFY2(r < reg::kStationAddress || r > reg::kParityCode,
                     qPrintable(QString::number(r)));
    // The profile says 17. Had the batch written it, the modules would have ended up sharing that
    // address.
    QCOMPARE(station(1).reg(reg::kStationAddress), std::uint16_t(1));
    // The answering stations were loop-checked, the silent one not.
    QVERIFY(result.stations[0].loop.taken);
    // A refusal does not cost a station its loop check, for it does answer; only silence does.
    QVERIFY(result.stations[1].loop.taken);
    QVERIFY(!result.stations[2].loop.taken);
}

void TestBatch::stopOnError()
{
    openLine({1, 2});
    station(2).setRefusedWrite(std::uint16_t(reg::kKBase));
    device::BatchOptions options;
    options.stopOnError = true;
    // The refusing station comes first in the list, so station 1 can show whether the batch
    // stopped. The order of the results is that of the list, not of the addresses.
    const device::BatchResult result = runBatch({2, 1}, options);
    QCOMPARE(result.stations[0].outcome, StationOutcome::Refused);
    QCOMPARE(result.stations[1].outcome, StationOutcome::NotRun);
    QVERIFY(writtenRegisters(station(1)).isEmpty());
    // Without the stop the other station goes on.
    station(1).clearFrames();
    const device::BatchResult goesOn = runBatch({2, 1});
    QCOMPARE(goesOn.stations[1].outcome, StationOutcome::Verified);
    QVERIFY(!writtenRegisters(station(1)).isEmpty());
}

void TestBatch::noStationAnswers()
{
    openLine({1, 2});
    station(1).setMuted(true);
    station(2).setMuted(true);
    // Stations nobody has: silence, each within its reply timeout.
    const device::BatchResult result = runBatch({1, 2, 9});
    QCOMPARE(result.count(StationOutcome::NoReply), 3);
    QVERIFY(result.noneAnswered());
}

void TestBatch::readBackDiffers()
{
    openLine({4});
    // The frame is station 4's answer to a function 16 request that starts at register 0x0604. The
    // register is changed once that answer is out, so the write looks good and only the read-back
    // can find the difference. Index 4 is CH5, and the profile gave it 40000 + 7 * 4 = 40028.
    connect(m_module.get(), &sim::ModuleSimulator::frameSent, this, [&](const QByteArray &frame) {
        if (frame.startsWith(QByteArray::fromHex("04100604")))
            m_module->setReg(reg::kKBase + 4, 7);
    });
    const device::BatchResult result = runBatch({4});
    QCOMPARE(result.stations[0].outcome, StationOutcome::Differs);
    QCOMPARE(result.stations[0].differences,
             QStringList{QStringLiteral("CH5 K值：写入40028，读回7")});
}

void TestBatch::loopCheckStates()
{
    openLine({5});
    m_module->setReg(reg::kTemperatureBase + 2, std::uint16_t(reg::kTemperatureFault));
    // Registers are unsigned, so -153 is stored as 65383 and must come back as a signed number of
    // tenths.
    m_module->setReg(reg::kTemperatureBase + 0, std::uint16_t(-153)); // -15.3 ℃
    m_module->setReg(reg::kResistanceBase + 0, 9412);
    // Bit 0 is the first input: 0b1001 sets the first and the fourth, as compared below.
    m_module->setReg(reg::kDigitalInputs, 0b1001);
    const device::BatchResult result = runBatch({5});
    const device::LoopCheck &loop = result.stations[0].loop;
    QVERIFY(loop.taken);
    QCOMPARE(loop.channels[0].state, device::LoopState::Normal);
    QCOMPARE(loop.channels[0].temperature, std::optional<std::int16_t>(-153));
    QCOMPARE(loop.channels[0].resistance, std::optional<std::uint16_t>(9412));
    QCOMPARE(loop.channels[2].state, device::LoopState::Open);
    QVERIFY(!loop.channels[5].enabled); // the profile turned CH6 off
    QVERIFY(loop.channels[4].enabled);
    QVERIFY(loop.inputs);
    QCOMPARE(*loop.inputs, (std::array<bool, 4>{true, false, false, true}));
    // A module that falls silent under the loop check: its channels say no reply.
    connect(m_module.get(), &sim::ModuleSimulator::frameReceived, this,
            [&](const QByteArray &frame) {
                // Skips the station byte and matches function 03 with start register 0x0258.
                // Muting happens as the request arrives, so the module is reached but its answer
                // stays out.
                if (frame.mid(1, 3) == QByteArray::fromHex("030258"))
                    m_module->setMuted(true);
            });
    // Reads without a batch, so that the loop check alone meets the silence; after a batch's
    // writes had failed it would not be taken at all.
    device::LoopCheckReader reader(m_window->scheduler(), QStringLiteral("test"));
    std::optional<device::LoopCheck> silent;
    reader.read(5, [&](const device::LoopCheck &c) { silent = c; });
    QTRY_VERIFY_WITH_TIMEOUT(silent.has_value(), kWaitMs);
    for (const device::LoopChannel &c : silent->channels)
        QCOMPARE(c.state, device::LoopState::NoReply);
    // The inputs are left unset rather than reported as four that are off.
    QVERIFY(!silent->inputs);
}

void TestBatch::cancelEndsTheBatch()
{
    openLine({1, 2, 3});
    device::BatchApply batch(m_window->scheduler());
    QSignalSpy finished(&batch, &device::BatchApply::finished);
    // Connected before start() and called directly from the signal, so the cancel lands after
    // station 1 is finished and before station 2 gets its first write. The test holds the batch
    // itself because runBatch() offers no place to hook in.
    connect(&batch, &device::BatchApply::stationFinished, &batch,
            [&](const device::StationResult &r) {
                if (r.station == 1)
                    batch.cancel();
            });
    batch.start({1, 2, 3}, sampleProfile());
    QVERIFY(finished.wait(kWaitMs));
    const auto result = finished.first().first().value<device::BatchResult>();
    QVERIFY(result.cancelled);
    QCOMPARE(result.stations[0].outcome, StationOutcome::Verified);
    QCOMPARE(result.stations[1].outcome, StationOutcome::NotRun);
    QCOMPARE(result.stations[2].outcome, StationOutcome::NotRun);
    QVERIFY(writtenRegisters(station(2)).isEmpty());
    // Must already be false when the finished signal has been delivered.
    QVERIFY(!batch.running());
}

// The adapter goes while station 2 is written: that station says so, the rest are not tried.
void TestBatch::unplugEndsTheBatch()
{
    openLine({1, 2, 3});
    connect(&station(2), &sim::ModuleSimulator::frameReceived, this, [&](const QByteArray &frame) {
        // The stop is put off to the next turn of the event loop, so the module is not stopped in
        // the middle of its own signal. With the module as context, the call is dropped if the
        // module is destroyed first.
        if (std::uint8_t(frame.at(1)) == 0x10)
            QTimer::singleShot(0, m_module.get(), [&] { m_module->stop(); });
    });
    const device::BatchResult result = runBatch({1, 2, 3});
    QCOMPARE(int(result.stations.size()), 3);
    // lineLost covers the batch as a whole, while only the station being written gets the LineLost
    // outcome; station 1 keeps its result and station 3 stays NotRun.
    QVERIFY(result.lineLost);
    QCOMPARE(result.stations[0].outcome, StationOutcome::Verified);
    QCOMPARE(result.stations[1].outcome, StationOutcome::LineLost);
    QCOMPARE(result.stations[2].outcome, StationOutcome::NotRun);
    QVERIFY(!result.stations[1].loop.taken);
    QVERIFY(!result.noneAnswered());
}

// The figure that scripts/bench gives with its floor: well within 25 s at 9600 bit/s.
void TestBatch::twelveStationsAt9600()
{
    QList<int> addresses;
    std::vector<int> stations;
    for (int s = 1; s <= 12; ++s) {
        addresses << s;
        stations.push_back(s);
    }
    openLine(addresses);
    // Started after openLine(), so making the modules and the window is not counted. The time is
    // printed for reading and not compared; what the test checks is that the twelve stations are
    // verified.
    QElapsedTimer clock;
    clock.start();
    const device::BatchResult result = runBatch(stations);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result.count(StationOutcome::Verified), 12);
    qInfo("12 stations with read-back and loop check: %lld ms", elapsed);
}

TQM_WINDOW_TEST_MAIN(TestBatch)
#include "test_batch.moc"
