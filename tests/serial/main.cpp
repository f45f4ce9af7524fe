#include "test_ccomm.h"
#include "test_portmap.h"
#include "test_tables.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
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
    QList<QObject *> all{&tables, &portMap, &comm};

    QStringList args = app.arguments();
    if (args.size() > 1) {
        for (QObject *test : all) {
            if (args.at(1) == QLatin1String(test->metaObject()->className())) {
                args.removeAt(1);
                return QTest::qExec(test, args);
            }
        }
    }
    int status = 0;
    for (QObject *test : all)
        status |= QTest::qExec(test, args);
    return status;
}
