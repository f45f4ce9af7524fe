// A channel's offset against a reference temperature, with the simulated module on its
// pseudo-terminal: the module adds the offset (in 0.01 degree steps) to what it reports.

#include "device/registers.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "session/calibration.h"
#include "sim/module_simulator.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using device::CalibrationCheck;
using device::CalibrationFault;
using device::CalibrationMeasure;
using device::CalibrationVerdict;
using sim::ModuleSimulator;

namespace
{

// Upper limit in milliseconds for one wait. qWaitFor returns as soon as its condition holds, so a
// passing run spends little of it.
constexpr int kWaitMs = 60000;

// comm is built from ports, the scheduler from comm and the session from the scheduler, so the
// declaration order is also the order of dependence. Destruction runs the other way, with the
// module and its directory last.
struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<ModuleSimulator> module;
    PortMap ports;
    QTimer poll;
    cComm comm{ports};
    std::unique_ptr<modbus::LineScheduler> scheduler;
    std::unique_ptr<device::CalibrationSession> session;

    explicit Bench(ModuleSimulator::Options options = {})
    {
        options.measurementInterval = 0ms; // still readings, unless noise is asked
        module = std::make_unique<ModuleSimulator>(options);
        if (!module->start(dir.filePath(QStringLiteral("com1"))))
            qFatal("simulator: %s", qPrintable(module->errorString()));
        ports.setSystemPortsEnabled(false);
        // Port number 1 now leads to the simulator's link, so the mapping has to be in place
        // before OpenComm(1, ...) below.
        ports.setExplicit({{1, module->linkPath()}});
        poll.setTimerType(Qt::PreciseTimer);
        comm.InitObject(&poll);
        scheduler = std::make_unique<modbus::LineScheduler>(&comm);
        if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened)
            qFatal("port did not open");
        session = std::make_unique<device::CalibrationSession>(scheduler.get());
        session->setPeriod(20ms);
    }
    ~Bench()
    {
        // The session goes while the port and the scheduler still exist; the scheduler itself is
        // destroyed after this body, before comm.
        session.reset();
        comm.CloseComm();
    }
    // Connects before it starts the measure, so that the result can't arrive unseen, then turns
    // the event loop until the signal delivers it. After a timeout a default measure comes back
    // with only a warning, so callers have to check its content.
    CalibrationMeasure measure(int channel, double reference, int reads)
    {
        std::optional<CalibrationMeasure> got;
        const auto c = QObject::connect(session.get(), &device::CalibrationSession::measured,
                                        [&](const CalibrationMeasure &m) { got = m; });
        session->measure(1, channel, reference, reads);
        if (!QTest::qWaitFor([&] { return got.has_value(); }, kWaitMs))
            qWarning("no measure");
        // The lambda writes into the local got; left connected, a later signal would write to a
        // variable that is gone.
        QObject::disconnect(c);
        return got.value_or(CalibrationMeasure{});
    }
    // Sends the offset worked out by the last measure and waits for the check. A refusal only
    // warns and the wait still follows, so tests that expect a refusal call session->write()
    // directly.
    CalibrationCheck write()
    {
        std::optional<CalibrationCheck> got;
        const auto c = QObject::connect(session.get(), &device::CalibrationSession::checked,
                                        [&](const CalibrationCheck &m) { got = m; });
        if (!session->write())
            qWarning("write refused");
        if (!QTest::qWaitFor([&] { return got.has_value(); }, kWaitMs))
            qWarning("no check");
        QObject::disconnect(c);
        return got.value_or(CalibrationCheck{});
    }
    // The function 06 and 16 requests the module received.
    int writesReceived() const
    {
        // Byte 0 of a frame is the station and byte 1 the function; 0x10 is function 16.
        int writes = 0;
        for (const QByteArray &frame : module->receivedFrames()) {
            const auto function = static_cast<std::uint8_t>(frame.at(1));
            if (function == 0x06 || function == 0x10)
                ++writes;
        }
        return writes;
    }
};

} // namespace

class TestCalibration : public QObject
{
    Q_OBJECT

private slots:
    void correctedOffset_data();
    void correctedOffset();
    void summary();
    void meanMovesOntoTheReference_data();
    void meanMovesOntoTheReference();
    void refusedForSpread();
    void correctionBeyondTheRangeRefused();
    void openSensorRefused();
    void moduleThatDoesNotAddTheOffsetIsToldAndRestored();
};

void TestCalibration::correctedOffset_data()
{
    QTest::addColumn<int>("present");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("expected"); // 99999: refused
    QTest::newRow("1.5 up") << 0 << 25.0 << 23.5 << 150;
    QTest::newRow("1.5 down") << 0 << 22.0 << 23.5 << -150;
    // The mean is 0.30 degrees short, which is 30 steps: -30 + 30 = 0. The correction is added to
    // the offset present, not put in its place.
    QTest::newRow("on top of an offset") << -30 << 23.5 << 23.2 << 0;
    // 23.5 - 23.456 = 0.044 degrees, or 4.4 steps, rounded to 4.
    QTest::newRow("rounded to 0.01") << 0 << 23.5 << 23.456 << 4;
    QTest::newRow("at the top of the range") << 0 << 33.5 << 23.5 << 1000;
    QTest::newRow("at the bottom of the range") << 0 << 13.5 << 23.5 << -1000;
    // 900 + 150 = 1050 passes the limit of 1000, though the correction alone would fit.
    QTest::newRow("beyond the top") << 900 << 25.0 << 23.5 << 99999;
    // 10.01 degrees down is -1001, one step past the limit that the value -1000 above still meets.
    QTest::newRow("beyond the bottom") << 0 << 13.49 << 23.5 << 99999;
}

void TestCalibration::correctedOffset()
{
    QFETCH(int, present);
    QFETCH(double, reference);
    QFETCH(double, mean);
    QFETCH(int, expected);
    const std::optional<int> got = device::correctedOffset(present, reference, mean);
    if (expected == 99999)
        QVERIFY(!got.has_value());
    else
        QCOMPARE(got, std::optional<int>(expected));
}

void TestCalibration::summary()
{
    const device::Readings r = device::summarise({23.4, 23.6, 23.5, 23.9});
    // 94.4 / 4 = 23.6. The spread is the highest less the lowest reading, 23.9 - 23.4 = 0.5,
    // compared with a margin for binary rounding.
    QCOMPARE(r.mean, 23.6);
    QVERIFY(qAbs(r.spread - 0.5) < 1e-9);
    QCOMPARE(device::summarise({}).values.size(), std::size_t(0));
}

void TestCalibration::meanMovesOntoTheReference_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("offsetBefore");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("offsetAfter");
    // The still readings: CH1 23.5, CH2 24.2, CH5 21.9 with no offset; an offset of -0.30
    // shows as 0.3 less.
    QTest::newRow("CH1 up by 1.5") << 0 << 0 << 25.0 << 23.5 << 150;
    QTest::newRow("CH2 down by 2.2") << 1 << 0 << 22.0 << 24.2 << -220;
    QTest::newRow("CH5 with an offset already") << 4 << -30 << 21.9 << 21.6 << 0;
}

void TestCalibration::meanMovesOntoTheReference()
{
    QFETCH(int, channel);
    QFETCH(int, offsetBefore);
    QFETCH(double, reference);
    QFETCH(double, mean);
    QFETCH(int, offsetAfter);
    Bench bench;
    const auto offsetRegister = static_cast<std::uint16_t>(reg::kOffsetBase + channel);
    // A negative offset is stored as its 16-bit two's complement, -30 as 0xFFE2; the cast to
    // int16_t further down turns it back.
    QVERIFY(bench.module->setReg(offsetRegister, static_cast<std::uint16_t>(offsetBefore)));

    const CalibrationMeasure m = bench.measure(channel, reference, 5);
    QCOMPARE(m.fault, CalibrationFault::None);
    QCOMPARE(m.readings.values.size(), std::size_t(5));
    QVERIFY2(qAbs(m.readings.mean - mean) < 1e-9, qPrintable(QString::number(m.readings.mean)));
    QVERIFY(m.readings.spread < 1e-9);
    QCOMPARE(m.offsetBefore, std::optional<int>(offsetBefore));
    QCOMPARE(m.offsetAfter, std::optional<int>(offsetAfter));
    QCOMPARE(bench.writesReceived(), 0); // a measure writes nothing

    // The write sends m.offsetAfter and the check repeats the five readings: CH1 moves from 23.5
    // to 23.5 + 1.50 = 25.0.
    const CalibrationCheck check = bench.write();
    QCOMPARE(check.verdict, CalibrationVerdict::Within);
    QCOMPARE(check.readBack, std::optional<int>(offsetAfter));
    QCOMPARE(check.readings.values.size(), std::size_t(5));
    QVERIFY2(qAbs(check.readings.mean - reference) <= device::kTolerance + 1e-9,
             qPrintable(QString::number(check.readings.mean)));
    QCOMPARE(static_cast<std::int16_t>(bench.module->reg(offsetRegister)), offsetAfter);
    // The single offset write, as the form's button sends it.
    QCOMPARE(bench.writesReceived(), 1);
    // Finds the function 06 frame, whose bytes 2 and 3 hold the register address, high byte first.
    // After a write by function 16 this would stay empty, though writesReceived() counts both
    // functions.
    QByteArray sent;
    for (const QByteArray &frame : bench.module->receivedFrames())
        if (static_cast<std::uint8_t>(frame.at(1)) == 0x06)
            sent = frame;
    QCOMPARE(static_cast<std::uint8_t>(sent.at(2)), std::uint8_t(offsetRegister >> 8));
    QCOMPARE(static_cast<std::uint8_t>(sent.at(3)), std::uint8_t(offsetRegister & 0xFF));
}

void TestCalibration::refusedForSpread()
{
    ModuleSimulator::Options noisy;
    noisy.noise = 1.5; // readings scatter over 1.5 degrees
    Bench bench(noisy);
    // Ten reads give the random scatter room to show more than kMaxSpread.
    const CalibrationMeasure m = bench.measure(0, 25.0, 10);
    QCOMPARE(m.fault, CalibrationFault::Unstable);
    QVERIFY2(m.readings.spread > device::kMaxSpread,
             qPrintable(QString::number(m.readings.spread)));
    QVERIFY(!m.writable());
    QVERIFY(!bench.session->write());
    QCOMPARE(bench.writesReceived(), 0);
    QCOMPARE(bench.module->reg(reg::kOffsetBase), std::uint16_t(0));

    // A little noise is no reason to refuse.
    ModuleSimulator::Options quiet;
    quiet.noise = 0.3;
    Bench calm(quiet);
    const CalibrationMeasure ok = calm.measure(0, 25.0, 10);
    QCOMPARE(ok.fault, CalibrationFault::None);
    QVERIFY(ok.readings.spread > 0.0);
    QVERIFY(ok.readings.spread <= device::kMaxSpread);
}

void TestCalibration::correctionBeyondTheRangeRefused()
{
    Bench bench;
    // Going from 23.5 to 40.0 would take 1650 steps, over the limit of 1000, so no offset is
    // proposed and there is nothing to write.
    const CalibrationMeasure m = bench.measure(0, 40.0, 3); // 16.5 degrees off
    QCOMPARE(m.fault, CalibrationFault::OutOfRange);
    QVERIFY(!m.offsetAfter.has_value());
    QVERIFY(!bench.session->write());
    QCOMPARE(bench.writesReceived(), 0);
}

void TestCalibration::openSensorRefused()
{
    Bench bench; // CH8 reads an open sensor in the still readings
    const CalibrationMeasure m = bench.measure(7, 25.0, 3);
    QCOMPARE(m.fault, CalibrationFault::SensorFault);
    QVERIFY(!bench.session->write());
}

void TestCalibration::moduleThatDoesNotAddTheOffsetIsToldAndRestored()
{
    Bench bench;
    // A module that takes the offset the other way: when the offset is written, the reading
    // drops by as much as it should have risen.
    QObject::connect(
        bench.module.get(), &ModuleSimulator::frameReceived, [&](const QByteArray &frame) {
            // Temperature registers hold tenths, so 220 is 22.0 where 25.0 was due: the distance
            // from the reference grows from 1.5 to 3.0 degrees. Only function 06 triggers this, so
            // the requests of the measure do not.
            if (static_cast<std::uint8_t>(frame.at(1)) == 0x06)
                bench.module->setReg(reg::kTemperatureBase, static_cast<std::uint16_t>(235 - 15));
        });
    const CalibrationMeasure m = bench.measure(0, 25.0, 4);
    QCOMPARE(m.offsetAfter, std::optional<int>(150));
    const CalibrationCheck check = bench.write();
    QCOMPARE(check.verdict, CalibrationVerdict::MovedAway);
    QVERIFY(qAbs(check.readings.mean - 22.0) < 1e-9);

    std::optional<bool> restored;
    QObject::connect(bench.session.get(), &device::CalibrationSession::restored,
                     [&](bool ok, int offset, const modbus::Result &) {
                         // The value put back is the offset from before the write. A failed
                         // QCOMPARE leaves only this lambda, so restored stays empty and the wait
                         // below runs out.
                         QCOMPARE(offset, 0);
                         restored = ok;
                     });
    QVERIFY(bench.session->restore());
    QTRY_VERIFY_WITH_TIMEOUT(restored.has_value(), kWaitMs);
    QVERIFY(*restored);
    QCOMPARE(bench.module->reg(reg::kOffsetBase), std::uint16_t(0));
}

int main(int argc, char **argv)
{
    // Qt looks for user settings under XDG_CONFIG_HOME, so the variable is set before the
    // application object is built and points away from the user's own configuration. Being static,
    // the directory outlives app and test.
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqm5516"));
    TestCalibration test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_calibration.moc"
