#include "test_ccomm.h"
#include "test_portmap.h"
#include "test_portoptions.h"
#include "test_tables.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "tests/support/testclasses.h"
#include <QtTest>

// One executable for the serial area. "test_serial TestCComm [QtTest options]" runs one class.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Never the user's own settings: the port map reads them.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid())
        return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    TestTables tables;
    TestPortMap portMap;
    TestCComm comm;
    TestPortOptions portOptions;
    QList<QObject *> all{&tables, &portMap, &comm, &portOptions};

    return testsupport::runTestClasses(all, app.arguments());
}
