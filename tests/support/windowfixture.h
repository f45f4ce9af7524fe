#pragma once

#include "app/frmmain.h"
#include "app/messagebox.h"
#include "sim/module_simulator.h"

#include <QApplication>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace testsupport
{
// Points the per-user settings store at a fresh folder. Must run before anything reads it.
void isolateSettings();
// Stores the choice of Chinese and makes it the language, as the program's start-up does, so
// that the tests' texts are the source texts whatever the machine's locale.
void pinChinese();
// Empties the store (between test functions).
void clearSettings();
void storeValue(const QString &key, const QString &value);
QString storedValue(const QString &key);

// Makes the port map hold exactly these ports (number to device path), no system devices.
void mapPorts(const QMap<int, QString> &ports);

// The line every end-to-end test meets its module on. By default a pseudo-terminal; the
// environment's TQM_TEST_LINE runs the same tests elsewhere: "echo" (behind an adapter that
// echoes), "tcp" (behind a network serial server), "tcp,echo", "modbus-tcp" (behind a Modbus TCP
// gateway, where nothing echoes).
sim::ModuleSimulator::Options lineUnderTest(sim::ModuleSimulator::Options options);
bool echoUnderTest();

// A simulated module on a pseudo-terminal, reached through a link in a temporary folder (or on
// the line that TQM_TEST_LINE names).
std::unique_ptr<sim::ModuleSimulator> startModule(const QTemporaryDir &dir, const QString &name,
                                                  sim::ModuleSimulator::Options options = {});

// The real window with COM1 opened on `module` at its rate and stop bits, and the module's
// address as the station address. Check oComm()->PortOpen() on the result.
std::unique_ptr<frmMain> openWindowOn(const sim::ModuleSimulator &module,
                                      const sim::ModuleSimulator::Options &options);

// CPU time of this process in milliseconds.
double processCpuMs();

// The lines of the monitor (CR LF separated), without the trailing empty one.
QStringList monitorLines(const frmMain &window);

// Root ignores file modes and exclusive use, so tests of them run again as the user nobody:
// runAsNobody starts this executable for the current test function (and data row) as nobody,
// with `env` added, and gives its exit code (-1 when it did not run) and output.
// isNobodyChild() is true in that child.
bool isNobodyChild();
int runAsNobody(const QMap<QString, QString> &env, QString *output);
// Makes a device or file usable by every user (so that only exclusive use can refuse it).
bool openToEveryone(const QString &path);
} // namespace testsupport

// A QtTest main with a GUI application and a settings store of the test's own.
// The start of a test that must run as nobody: as root it reruns itself so (after the setup above
// it) and takes the child's verdict; elsewhere it goes on, or skips when it cannot drop rights.
#define TQM_RERUN_AS_NOBODY(env)                                                                   \
    do {                                                                                           \
        if (!testsupport::isNobodyChild()) {                                                       \
            QString childOutput;                                                                   \
            const int childExit = testsupport::runAsNobody(env, &childOutput);                     \
            if (childExit == -1)                                                                   \
                QSKIP("needs root to run the check as another user");                              \
            QVERIFY2(childExit == 0, qPrintable(childOutput));                                     \
            return;                                                                                \
        }                                                                                          \
    } while (false)

#define TQM_WINDOW_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        testsupport::isolateSettings();                                                            \
        QApplication app(argc, argv);                                                              \
        QApplication::setApplicationName(QStringLiteral("tqm5516"));                               \
        testsupport::pinChinese();                                                                 \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
