// The traffic window's pictures in docs/i18n/: the real main window, the live view polling a
// simulated module every 500 ms with resistances, and 工具 → 通信记录 following it, with a few
// seconds of the module silent (no-reply lines) on the way. Takes the traffic window alone and
// the whole screen.
#include "app/liveview.h"
#include "app/trafficwindow.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "i18n/language.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_liveview.h"

#include <QAction>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

using namespace testsupport;

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder."),
                                       QStringLiteral("dir"), QStringLiteral("docs/i18n"));
    const QCommandLineOption languageOption(QStringLiteral("language"),
                                            QStringLiteral("zh_CN or en."), QStringLiteral("lang"),
                                            QStringLiteral("zh_CN"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Polling before the pictures."),
                                           QStringLiteral("s"), QStringLiteral("20"));
    const QCommandLineOption screenOption(QStringLiteral("screen"),
                                          QStringLiteral("Also the whole screen, to this file."),
                                          QStringLiteral("name"));
    program.parse(QStringLiteral("Takes the traffic window's screenshots."),
                  {outOption, languageOption, secondsOption, screenOption});
    const QString language = program.value(languageOption);
    // installFromSettings takes no argument, so the language reaches it through the stored
    // setting. Both steps come before the window is built, so that its texts are made in that
    // language.
    storeValue(QLatin1String(i18n::kLanguageKey), language);
    i18n::installFromSettings();

    MessageRecorder messages;
    bench::DriftingModuleWindow line;
    QTemporaryDir &dir = line.dir;
    // Both pointers are borrowed: line owns the module and the window and must outlive their use.
    sim::ModuleSimulator *module = line.module.get();
    frmMain *window = line.window.get();
    const QList<QAction *> tools = window->toolsMenu()->actions();
    // The menu entries are picked by position, first for the live view and last for the traffic
    // window, so reordering the menu breaks this. The lookups by type after each trigger stop the
    // program if the expected window is not there.
    tools.at(0)->trigger(); // 实时监测
    auto *view = window->findChild<LiveView *>();
    if (!view)
        qFatal("no live view");
    view->ui()->resistanceBox->setChecked(true);
    // The period is found by its item data, 500, and not by its text, which may differ between
    // languages.
    view->ui()->periodList->setCurrentIndex(view->ui()->periodList->findData(500));
    view->start();
    tools.last()->trigger(); // 通信记录
    auto *traffic = window->findChild<TrafficWindow *>();
    if (!traffic)
        qFatal("no traffic window");
    // Half of the polling comes before the silence and half after it. With the default 20 that is
    // 10 s, then 2.5 s muted, which is five polling periods, then 10 s more, so the no-reply lines
    // have normal traffic on both sides.
    const int seconds = program.positive(secondsOption);
    bench::serveFor(seconds * 1000 / 2);
    module->setMuted(true);
    bench::serveFor(2500);
    module->setMuted(false);
    bench::serveFor(seconds * 1000 / 2);
    // The extra second of serving lets the raised window come to the front and repaint before the
    // pictures are taken.
    traffic->raise();
    bench::serveFor(1000);

    QDir out(program.value(outOption));
    QDir().mkpath(out.path());
    // Only the English key selects the "en" name; any other language value is saved under the "zh"
    // one.
    const QString name = language == QLatin1String(i18n::kEnglish)
                             ? QStringLiteral("traffic-window-en.png")
                             : QStringLiteral("traffic-window-zh.png");
    // grab() renders the widget itself, so windows lying over it do not appear in the picture. A
    // folder that could not be made also shows up here, as a failed save.
    if (!traffic->grab().save(out.filePath(name)))
        qFatal("cannot save %s", qPrintable(out.filePath(name)));
    std::printf("%s\n", qPrintable(out.filePath(name)));
    // The option has no default, so without it the screen picture is skipped. A relative name
    // lands in the output folder.
    if (!program.value(screenOption).isEmpty()) {
        const QString path = out.filePath(program.value(screenOption));
        // Window 0 stands for the whole screen, taken as displayed, with whatever else is on it.
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path))
            qFatal("cannot save %s", qPrintable(path));
        std::printf("%s\n", qPrintable(path));
    }
    view->stop();
    return 0;
}
