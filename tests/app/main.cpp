#include "test_monitor.h"
#include "test_splash.h"
#include "test_window.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// One executable for the application shell. "test_app TestSplash [QtTest options]" runs one
// class.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Never the user's own settings: the main window's load reads the remembered port. The
    // system's serial devices stay out of the port list, so no run depends on this machine.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid())
        return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tqm5516"),
                           QStringLiteral("tqm5516"));
        settings.setValue(QStringLiteral("Ports/SystemPorts"), false);
    }

    TestWindow window;
    TestMonitor monitor;
    TestSplash splash;
    QList<QObject *> all{&window, &monitor, &splash};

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
