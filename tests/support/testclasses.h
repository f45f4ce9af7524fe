#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTest>

namespace testsupport
{
// Runs several QtTest classes in one executable: all of them, or only the one whose class
// name is the first argument ("test_serial TestCComm -v2").
inline int runTestClasses(const QList<QObject *> &classes, QStringList args)
{
    if (args.size() > 1) {
        for (QObject *test : classes) {
            if (args.at(1) == QLatin1String(test->metaObject()->className())) {
                args.removeAt(1);
                return QTest::qExec(test, args);
            }
        }
    }
    int status = 0;
    for (QObject *test : classes)
        status |= QTest::qExec(test, args);
    return status;
}
} // namespace testsupport
