// Addressing new modules: each new module is a fresh simulator at the factory settings (station
// 1, 9600 bit/s, 8N1), plugged in alone on the one line; the tool finds it at station 0, writes
// its station and line settings, restarts it and proves it at the new address.

#include "cli/assignline.h"
#include "device/registers.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "session/assign.h"
#include "sim/module_simulator.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using device::AssignEnd;
using device::AssignReport;
using device::AssignStep;
using device::AssignTarget;
using device::SerialSettings;
using device::TargetFault;
using sim::ModuleSimulator;

// Drives the addressing session end to end against simulated modules and compares both its report
// and the registers the simulator ends up with. Bench wires port map, comm, scheduler, line and
// session together; a test plugs a module in, opens the port, then hands run() a call to start()
// or startNext() and gets back the report from the finished signal. One session can serve several
// modules in a row, so unplugging replaces the module but leaves port and session objects
// standing. The target checks need no line and run from a data table.
Q_DECLARE_METATYPE(device::TargetFault)

namespace
{

// Far above what a step takes, for a loaded machine.
constexpr int kWaitMs = 60000;

// Member order matters here: link is a path inside dir and comm is constructed from ports, so
// these must be declared first. Destruction runs the other way, which keeps the module and the
// directory in place until comm is gone.
struct Bench {
    QTemporaryDir dir;
    QString link = dir.filePath(QStringLiteral("com1"));
    std::unique_ptr<ModuleSimulator> module;
    PortMap ports;
    QTimer poll;
    cComm comm{ports};
    std::unique_ptr<modbus::LineScheduler> scheduler;
    std::unique_ptr<cli::AssignPortLine> line;
    std::unique_ptr<device::AssignSession> session;
    std::vector<std::pair<AssignStep, bool>> steps;

    // Port number 1 is tied to link before a module exists there; plugIn() starts the module on
    // that path later, and open() then opens port 1. A test that wants another endpoint replaces
    // the mapping between the two.
    Bench()
    {
        ports.setSystemPortsEnabled(false);
        ports.setExplicit({{1, link}});
        poll.setTimerType(Qt::PreciseTimer);
        comm.InitObject(&poll);
        scheduler = std::make_unique<modbus::LineScheduler>(&comm);
    }
    // The session was given raw pointers to the scheduler and the line, and the line one to comm,
    // so they go in that order, and the port is closed only once neither is left to use it.
    ~Bench()
    {
        session.reset();
        line.reset();
        comm.CloseComm();
    }

    // A new module on the line, at the factory settings unless told otherwise.
    bool plugIn(ModuleSimulator::Options options = {})
    {
        // The options came in by value, so this overrides whatever interval the caller set without
        // changing the caller's copy, which threeNewModulesOneAfterAnother() passes in again for
        // the next module.
        options.measurementInterval = 0ms;
        module = std::make_unique<ModuleSimulator>(options);
        return module->start(link);
    }
    void unplug()
    {
        // Only the module goes. Port, line and session objects stay, because startNext() has to
        // carry on from the run before.
        module->stop();
        module.reset();
    }
    // The port at these settings, and the session on it.
    bool open(SerialSettings at)
    {
        // The third argument is a code and not a count: two stop bits are passed as 1, anything
        // else as 0. So {9600, 0, 1} opens with 9600, 0 and parity 0.
        if (comm.OpenComm(1, at.rate, at.stopBits == 2 ? 1 : 0, at.parity) != cComm::Opened)
            return false;
        line = std::make_unique<cli::AssignPortLine>(&comm, scheduler.get(), 1, at);
        session = std::make_unique<device::AssignSession>(scheduler.get(), line.get());
        // Collects the steps in the order they end, with their success, so that a test can tell
        // which step a run stopped at. The connection lasts as long as the session, over several
        // runs.
        QObject::connect(session.get(), &device::AssignSession::stepDone,
                         [this](AssignStep step, const modbus::Result &, bool ok) {
                             steps.emplace_back(step, ok);
                         });
        return true;
    }
    // Runs one addressing to its end while the event loop keeps turning. The listener is connected
    // before begin() is called, so a session that finishes inside that call, as a refused target
    // may, is still caught. On a timeout the caller gets a default report and a warning in the
    // log.
    AssignReport run(const std::function<void()> &begin)
    {
        std::optional<AssignReport> report;
        const QMetaObject::Connection c =
            QObject::connect(session.get(), &device::AssignSession::finished,
                             [&](const AssignReport &r) { report = r; });
        // The session outlives a run, so the steps of an earlier module would otherwise mix with
        // those of this one.
        steps.clear();
        begin();
        if (!QTest::qWaitFor([&] { return report.has_value(); }, kWaitMs))
            qWarning("addressing did not finish");
        // The lambda writes to the local report by reference. Left connected, the next run's
        // signal would write to a variable that no longer exists.
        QObject::disconnect(c);
        return report.value_or(AssignReport{});
    }
    // Function 06 requests any station of the line received.
    int writesReceived() const
    {
        // Counts at the receiving end, so it does not depend on what the session says it wrote.
        // Byte 0 of a frame is the station and byte 1 the function; frames too short to hold a
        // function are passed over. A frame that two stations received counts twice.
        int writes = 0;
        for (ModuleSimulator *one : module->stations())
            for (const QByteArray &frame : one->receivedFrames())
                if (frame.size() > 1 && static_cast<std::uint8_t>(frame.at(1)) == 0x06)
                    ++writes;
        return writes;
    }
};

} // namespace

// Holds no state of its own: the tests that need a line build a Bench on the stack, so no module,
// port or session is carried from one test to the next.
class TestAssign : public QObject
{
    Q_OBJECT

private slots:
    void targetChecks_data();
    void targetChecks();
    void threeNewModulesOneAfterAnother();
    void moduleThatDoesNotComeBackIsTold();
    void collisionRefusedBeforeAnyWrite();
    void foundByTheSearchAndTheNextLookedForThere();
    void networkLineTakesTheStationOnly();
};

void TestAssign::targetChecks_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("baud"); // -1: not asked
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<bool>("network");
    QTest::addColumn<TargetFault>("fault");
    // The codes are those of the profile checks: 0, 1 and 8 name no rate the tool can reach.
    QTest::newRow("station 1, nothing else") << 1 << -1 << -1 << -1 << false << TargetFault::None;
    // The upper ends together: 247 is the last station accepted and 248 below is refused, 11 the
    // last rate code and 12 is refused.
    QTest::newRow("station 247, 115200 E 2") << 247 << 11 << 2 << 2 << false << TargetFault::None;
    QTest::newRow("station 0") << 0 << -1 << -1 << -1 << false << TargetFault::Station;
    QTest::newRow("station 248") << 248 << -1 << -1 << -1 << false << TargetFault::Station;
    QTest::newRow("baud code 0") << 5 << 0 << -1 << -1 << false << TargetFault::Baud;
    QTest::newRow("baud code 1") << 5 << 1 << -1 << -1 << false << TargetFault::Baud;
    QTest::newRow("baud code 8 (43000)") << 5 << 8 << -1 << -1 << false << TargetFault::Baud;
    QTest::newRow("baud code 12") << 5 << 12 << -1 << -1 << false << TargetFault::Baud;
    QTest::newRow("parity 3") << 5 << -1 << 3 << -1 << false << TargetFault::Parity;
    QTest::newRow("1.5 stop bits") << 5 << -1 << -1 << 1 << false << TargetFault::Stop;
    QTest::newRow("network, station only") << 5 << -1 << -1 << -1 << true << TargetFault::None;
    // On a network line it is the asking that is refused, not the value: rate code 6 is accepted
    // on a serial line, and parity code 0 in the next row counts as asked although it is zero.
    QTest::newRow("network, a rate") << 5 << 6 << -1 << -1 << true << TargetFault::NetworkLine;
    QTest::newRow("network, parity") << 5 << -1 << 0 << -1 << true << TargetFault::NetworkLine;
}

void TestAssign::targetChecks()
{
    QFETCH(int, station);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(bool, network);
    QFETCH(TargetFault, fault);
    AssignTarget target;
    target.station = station;
    // Zero is a real code, so only a negative column leaves the field unset. With baud 0 the
    // target carries code 0 and must fail as Baud; with -1 it carries none and passes.
    if (baud >= 0)
        target.baudCode = baud;
    if (parity >= 0)
        target.parityCode = parity;
    if (stop >= 0)
        target.stopCode = stop;
    QCOMPARE(device::checkTarget(target, network), fault);
    // Holds in both directions: a fault must have words to show, and a good target must have none.
    QCOMPARE(device::targetFaultWords(fault).isEmpty(), fault == TargetFault::None);
}

void TestAssign::threeNewModulesOneAfterAnother()
{
    Bench bench;
    ModuleSimulator::Options fresh;
    fresh.restartTime = 1500ms; // silent for that long after the restart
    QVERIFY(bench.plugIn(fresh));
    const SerialSettings factory{9600, 0, 1};
    QVERIFY(bench.open(factory));

    AssignTarget target;
    target.station = 10;
    target.baudCode = 6;   // 19200
    target.parityCode = 2; // EVEN
    target.stopCode = 2;   // 2 stop bits
    const SerialSettings expected{19200, 2, 2};

    // The first pass gives the target, the later ones only call startNext(), which must raise the
    // station by one and keep the line settings: 10, 11, 12, each at 19200.
    for (int n = 0; n < 3; ++n) {
        const AssignReport report = n == 0
                                        ? bench.run([&] { bench.session->start(target); })
                                        : bench.run([&] { QVERIFY(bench.session->startNext()); });
        QCOMPARE(report.end, AssignEnd::Done);
        QCOMPARE(report.target.station, 10 + n);
        QVERIFY(report.found.has_value());
        QCOMPARE(report.found->id, 23101); // a fresh module
        QCOMPARE(report.found->station, 1);
        // From the second pass on this also proves that the port went back: the run before left it
        // at 19200, yet the new module is found at 9600 without a search.
        QCOMPARE(report.foundAt, factory);
        QVERIFY(!report.searched);
        QCOMPARE(report.expectedAt, expected);
        QCOMPARE(report.written,
                 (std::vector<AssignStep>{AssignStep::WriteStation, AssignStep::WriteBaud,
                                          AssignStep::WriteParity, AssignStep::WriteStop}));
        // The module was silent while it restarted: the ID had to be asked again.
        QVERIFY2(report.verifyAttempts >= 2, qPrintable(QString::number(report.verifyAttempts)));
        qInfo("module %d: first request to verified ID %lld ms, less the restart's %lld ms: "
              "%lld ms",
              n + 1, static_cast<long long>(report.elapsed.count()),
              static_cast<long long>(fresh.restartTime.count()),
              static_cast<long long>((report.elapsed - fresh.restartTime).count()));
        // The restart is the module's own time, so it is taken off first: 4000 ms in all with a
        // restart of 1500 ms counts as 2500 ms.
        QVERIFY(report.elapsed - fresh.restartTime < 6s);

        // What the module holds and where it answers now (a pseudo-terminal carries no
        // parity, so the register tells it).
        ModuleSimulator &module = *bench.module;
        QCOMPARE(module.reg(reg::kStationAddress), std::uint16_t(10 + n));
        QCOMPARE(module.reg(reg::kBaudCode), std::uint16_t(6));
        QCOMPARE(module.reg(reg::kParityCode), std::uint16_t(2));
        QCOMPARE(module.reg(reg::kStopBitsCode), std::uint16_t(2));
        QCOMPARE(module.activeAddress(), 10 + n);
        QCOMPARE(module.activeBaud(), 19200);
        QCOMPARE(module.activeParityCode(), 2);
        QCOMPARE(module.activeStopBitsCode(), 2);
        // The port has to follow the module to its new settings, or the ID could not have been
        // read there.
        QCOMPARE(bench.line->settings(), expected);

        // The next new module comes alone, at the factory settings.
        bench.unplug();
        // The next module starts on the same link, so wait until comm has noticed that the old one
        // is gone; otherwise the new one could be met while the old opening is still held.
        QTRY_VERIFY_WITH_TIMEOUT(!bench.comm.PortOpen(), kWaitMs);
        QVERIFY(bench.plugIn(fresh));
    }
}

void TestAssign::moduleThatDoesNotComeBackIsTold()
{
    Bench bench;
    ModuleSimulator::Options slow;
    slow.restartTime = 20s; // longer than the wait
    QVERIFY(bench.plugIn(slow));
    QVERIFY(bench.open({9600, 0, 1}));
    // Cuts the wait to 1.5 s, far short of the 20 s restart, so the test ends while the module is
    // still silent. With questions 0.5 s apart, at 0, 500, 1000 and 1500 ms, four are the most
    // that fit.
    bench.session->setVerifyTime(1500ms);
    AssignTarget target;
    target.station = 20;
    target.baudCode = 7; // 38400
    const AssignReport report = bench.run([&] { bench.session->start(target); });
    QCOMPARE(report.end, AssignEnd::NotBack);
    QCOMPARE(report.written,
             (std::vector<AssignStep>{AssignStep::WriteStation, AssignStep::WriteBaud}));
    // Where it should answer: the new station at the new rate, parity and stop as they were.
    QCOMPARE(report.expectedAt, (SerialSettings{38400, 0, 1}));
    QCOMPARE(report.failure.outcome, modbus::Outcome::NoReply);
    // At most one question per 0.5 s within the wait, never one on top of another.
    QVERIFY2(report.verifyAttempts >= 1 && report.verifyAttempts <= 4,
             qPrintable(QString::number(report.verifyAttempts)));
    // The write itself took effect; only the proof is lacking. NotBack therefore does not mean
    // that the module kept its old station.
    QCOMPARE(bench.module->reg(reg::kStationAddress), std::uint16_t(20));
    QVERIFY(bench.module->restarting());
}

void TestAssign::collisionRefusedBeforeAnyWrite()
{
    Bench bench;
    ModuleSimulator::Options two;
    two.addresses = {1, 2}; // two modules on the line, both answering station 0
    QVERIFY(bench.plugIn(two));
    QVERIFY(bench.open({9600, 0, 1}));
    AssignTarget target;
    target.station = 30;
    target.baudCode = 6;
    const AssignReport report = bench.run([&] { bench.session->start(target); });
    QCOMPARE(report.end, AssignEnd::Collision);
    QVERIFY(report.written.empty());
    // A write to station 0 would reach both modules and give them one address, so the simulator's
    // own count must be zero too, not just the report's list.
    QCOMPARE(bench.writesReceived(), 0);
    QCOMPARE(bench.module->reg(reg::kStationAddress), std::uint16_t(1));
    QCOMPARE(bench.module->station(2)->reg(reg::kStationAddress), std::uint16_t(2));
    QVERIFY(!bench.steps.empty());
    // The last step is the failed look, so no later step was tried.
    QCOMPARE(bench.steps.back(), std::make_pair(AssignStep::Look, false));
}

void TestAssign::foundByTheSearchAndTheNextLookedForThere()
{
    Bench bench;
    ModuleSimulator::Options other;
    other.baud = 19200; // not where the port is open
    QVERIFY(bench.plugIn(other));
    QVERIFY(bench.open({9600, 0, 1}));
    AssignTarget target;
    target.station = 40;
    const AssignReport first = bench.run([&] { bench.session->start(target); });
    QCOMPARE(first.end, AssignEnd::Done);
    QVERIFY(first.searched);
    QCOMPARE(first.foundAt, (SerialSettings{19200, 0, 1}));
    QCOMPARE(first.expectedAt, first.foundAt); // only the station was written
    QCOMPARE(bench.module->activeAddress(), 40);

    // The next module is at the rate the first was found at: no search this time.
    bench.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.comm.PortOpen(), kWaitMs);
    QVERIFY(bench.plugIn(other));
    // The session looks first where it last found a module, at 19200, and not at the 9600 the port
    // was first opened with.
    const AssignReport second = bench.run([&] { QVERIFY(bench.session->startNext()); });
    QCOMPARE(second.end, AssignEnd::Done);
    QVERIFY(!second.searched);
    QCOMPARE(second.target.station, 41);
    QCOMPARE(bench.module->activeAddress(), 41);

    // Nothing on the line: the search finds nobody.
    bench.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.comm.PortOpen(), kWaitMs);
    QVERIFY(bench.plugIn(other));
    // A muted module rather than an empty line: the port can still be opened, so the search goes
    // through its settings and ends for want of an answer, not of a port.
    bench.module->setMuted(true);
    const AssignReport none = bench.run([&] { QVERIFY(bench.session->startNext()); });
    QCOMPARE(none.end, AssignEnd::NoModule);
    QVERIFY(none.searched);
    QVERIFY(none.written.empty());
}

void TestAssign::networkLineTakesTheStationOnly()
{
    Bench bench;
    ModuleSimulator::Options server;
    server.tcpPort = 0;
    server.measurementInterval = 0ms;
    // plugIn() would start the module on the link, so this one is made by hand. Its endpoint is
    // read after start() and must be mapped to port 1 before open() uses that number.
    bench.module = std::make_unique<ModuleSimulator>(server);
    QVERIFY(bench.module->start());
    bench.ports.setExplicit({{1, bench.module->endpoint()}});
    QVERIFY(bench.open({9600, 0, 1}));
    QVERIFY(bench.line->networkLine());

    AssignTarget rate;
    rate.station = 50;
    rate.baudCode = 6;
    const AssignReport refused = bench.run([&] { bench.session->start(rate); });
    QCOMPARE(refused.end, AssignEnd::TargetRefused);
    QCOMPARE(refused.targetFault, TargetFault::NetworkLine);
    // The target is checked before the line is used: not even the question at station 0 went out.
    // The same session then takes a second start() with a target it can accept.
    QVERIFY(bench.module->receivedFrames().isEmpty());

    AssignTarget station;
    station.station = 50;
    const AssignReport done = bench.run([&] { bench.session->start(station); });
    QCOMPARE(done.end, AssignEnd::Done);
    QCOMPARE(bench.module->activeAddress(), 50);
}

int main(int argc, char **argv)
{
    static QTemporaryDir settings;
    // Set before the application object and anything that reads settings, so the test neither sees
    // nor changes the user's own configuration. The directory is static and so outlives the
    // application object.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqm5516"));
    TestAssign test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_assign.moc"
