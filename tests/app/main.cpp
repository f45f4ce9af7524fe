#include "test_monitor.h"
#include "test_splash.h"
#include "test_window.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "i18n/language.h"
#include "tests/support/testclasses.h"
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
        settings.setValue(QLatin1String(i18n::kLanguageKey), QLatin1String(i18n::kChinese));
    }
    i18n::installFromSettings();

    TestWindow window;
    TestMonitor monitor;
    TestSplash splash;
    QList<QObject *> all{&window, &monitor, &splash};

    return testsupport::runTestClasses(all, app.arguments());
}
