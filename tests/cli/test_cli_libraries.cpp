// What tqm5516-cli loads: a command on a serial line starts with none of the large libraries
// (Qt Network, Qt Gui, the MQTT library with OpenSSL), which cost most of its start-up; a
// network port loads the network module when it is opened; a missing module is told as such.
// The dynamic loader's own record (LD_DEBUG=files) says what the process mapped.
#include "sim/module_simulator.h"
#include "tests/support/programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using sim::ModuleSimulator;

namespace
{

constexpr int kRunLimitMs = 60000;
constexpr int kLineClosedExit = 3;

// The file names the loader opened, from its LD_DEBUG=files lines.
QSet<QString> loadedFiles(const QString &debug)
{
    // Takes the name up to the space before the bracketed number: "file=libssl.so.3 [0];" gives
    // libssl.so.3. A file is recorded several times, which the set reduces to one entry.
    static const QRegularExpression file(QStringLiteral("file=(\\S+) \\[\\d+\\];"));
    QSet<QString> names;
    // The directory is dropped, so a module opened by its full path and a library requested by
    // bare name are compared alike.
    for (auto it = file.globalMatch(debug); it.hasNext();)
        names << QFileInfo(it.next().captured(1)).fileName();
    return names;
}

// Matching by prefix leaves the ".so" ending and version number out of the comparison.
QStringList matching(const QSet<QString> &files, const QString &prefix)
{
    QStringList found;
    for (const QString &f : files)
        if (f.startsWith(prefix))
            found << f;
    return found;
}

} // namespace

// Each test runs the program against a simulator on a serial or a network line and looks at what
// that run needed: first through the loader's record, then by taking the modules away. init()
// gives each data row a new home directory, which cli() passes on.
class TestCliLibraries : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ModuleSimulator> module(bool tcp);
    testsupport::ProgramRun cli(const QString &program, const QString &port, bool debug);
    std::unique_ptr<QTemporaryDir> m_home;

private slots:
    void init();
    void cleanup();
    void loadsOnlyWhatTheLineNeeds_data();
    void loadsOnlyWhatTheLineNeeds();
    void missingModuleIsToldAndSerialLinesStillWork();
};

void TestCliLibraries::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void TestCliLibraries::cleanup()
{
    m_home.reset();
}

// Without tcp the port option keeps its default and the caller uses slavePath(); with it, port 0
// lets the system choose and endpoint() gives the address.
std::unique_ptr<ModuleSimulator> TestCliLibraries::module(bool tcp)
{
    ModuleSimulator::Options options;
    options.measurementInterval = 0ms;
    if (tcp)
        options.tcpPort = 0;
    auto m = std::make_unique<ModuleSimulator>(options);
    m->powerUp();
    if (!m->start())
        qWarning("simulator did not start: %s", qPrintable(m->errorString()));
    return m;
}

testsupport::ProgramRun TestCliLibraries::cli(const QString &program, const QString &port,
                                              bool debug)
{
    QProcessEnvironment env = testsupport::ownHomeEnvironment(m_home->path());
    // The loader writes its record to stderr, mixed with the program's own messages. A run with
    // debug can therefore not be checked for an empty stderr.
    if (debug)
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    return testsupport::runProgram(program, {"--port", port, "read", "temperature", "1"}, env,
                                   kRunLimitMs);
}

void TestCliLibraries::loadsOnlyWhatTheLineNeeds_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("notLoaded");
    // Unwanted on either line; the serial row adds the network libraries to this list, while the
    // network row requires them.
    const QStringList large{"libQt6Gui", "libmosquitto", "libssl", "libcrypto", "tqm5516-pdf"};
    QTest::newRow("serial line") << false << QStringList{"libQt6SerialPort"}
                                 << large + QStringList{"libQt6Network", "tqm5516-network"};
    QTest::newRow("network port") << true << QStringList{"tqm5516-network", "libQt6Network"}
                                  << large;
}

void TestCliLibraries::loadsOnlyWhatTheLineNeeds()
{
    QFETCH(bool, tcp);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, notLoaded);
    const std::unique_ptr<ModuleSimulator> m = module(tcp);
    const QString port = tcp ? m->endpoint() : m->slavePath();
    const testsupport::ProgramRun run = cli(QStringLiteral(TQM_CLI_EXECUTABLE), port, true);
    QVERIFY(run.finished);
    QCOMPARE(run.out, QStringLiteral("CH1 23.5\n"));
    QCOMPARE(run.exitCode, 0);
    const QSet<QString> files = loadedFiles(run.err);
    // Guards the checks for absent libraries below, which would all pass on an empty record if the
    // loader had written nothing or its format no longer matched.
    QVERIFY2(files.size() > 5, qPrintable(run.err.left(2000)));
    for (const QString &name : loaded)
        QVERIFY2(!matching(files, name).isEmpty(), qPrintable(name));
    for (const QString &name : notLoaded)
        QVERIFY2(matching(files, name).isEmpty(), qPrintable(matching(files, name).join(' ')));
}

// The program copied alone: a network port says which module is missing and where it was
// looked for; a serial line needs no module.
void TestCliLibraries::missingModuleIsToldAndSerialLinesStillWork()
{
    // A directory holding nothing but the executable, so modules that normally lie near the
    // program cannot be found from there.
    QTemporaryDir alone;
    QVERIFY(alone.isValid());
    const QString copy = alone.filePath(QStringLiteral("tqm5516-cli"));
    QVERIFY(QFile::copy(QStringLiteral(TQM_CLI_EXECUTABLE), copy));
    // Makes sure the owner can execute the copy, keeping its other permissions.
    QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner));

    const std::unique_ptr<ModuleSimulator> network = module(true);
    // Watches the simulator from before the run, to show later that no frame reached it.
    QSignalSpy received(network.get(), &ModuleSimulator::frameReceived);
    const testsupport::ProgramRun failed = cli(copy, network->endpoint(), false);
    QVERIFY(failed.finished);
    QCOMPARE(failed.exitCode, kLineClosedExit);
    QCOMPARE(failed.out, QString());
    QVERIFY2(failed.err.contains(QStringLiteral("tqm5516-network")), qPrintable(failed.err));
    // The message must name the copy's own directory, which shows that the search goes by where
    // the program lies and not by a fixed path.
    QVERIFY2(failed.err.contains(alone.path()), qPrintable(failed.err));
    // The run fails before any request is sent, so the exit code stands for a line that was not
    // opened and not for a module that kept silent.
    QCOMPARE(received.count(), 0);

    // The same copy, still without modules, now reads over a serial line. An empty stderr means
    // that not even a warning about the absent module is given.
    const std::unique_ptr<ModuleSimulator> serial = module(false);
    const testsupport::ProgramRun read = cli(copy, serial->slavePath(), false);
    QVERIFY(read.finished);
    QCOMPARE(read.err, QString());
    QCOMPARE(read.out, QStringLiteral("CH1 23.5\n"));
    QCOMPARE(read.exitCode, 0);
}

QTEST_GUILESS_MAIN(TestCliLibraries)
#include "test_cli_libraries.moc"
