#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace testsupport
{

// A program run to its end, as a shell sees it.
struct ProgramRun {
    bool finished = false; // ended by itself within the limit
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `program` with the event loop running meanwhile (simulated modules in the test serve
// from it); past `limitMs` it is killed and the run is not finished.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment, int limitMs,
                      const std::function<void()> &inChild = {});

// The machine's environment with a home and settings store of the test's own, in the C.UTF-8
// locale, so that the program's texts do not depend on who runs the test.
QProcessEnvironment ownHomeEnvironment(const QString &home);

} // namespace testsupport
