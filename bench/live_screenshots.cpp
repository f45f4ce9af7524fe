// The pictures of the live view in docs/: the real main window and live view on a drifting
// simulated module with an open channel, polled for a few minutes, taken at two ranges. The
// module's readings step ten times a second, so that minutes show a living plot.
#include "app/liveview.h"
#include "app/trendplot.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_liveview.h"

#include <QAction>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

using namespace testsupport;

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder."),
                                       QStringLiteral("dir"), QStringLiteral("docs"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Polling before the pictures."),
                                           QStringLiteral("s"), QStringLiteral("240"));
    program.parse(QStringLiteral("Takes the live view's screenshots."), {outOption, secondsOption});

    MessageRecorder messages;
    bench::DriftingModuleWindow line;
    QTemporaryDir &dir = line.dir;
    sim::ModuleSimulator *module = line.module.get();
    frmMain *window = line.window.get();
    for (QAction *a : window->toolsMenu()->actions())
        if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+L")))
            a->trigger();
    auto *view = window->findChild<LiveView *>();
    if (!view)
        qFatal("no live view");
    view->resize(1000, 780);
    view->ui()->resistanceBox->setChecked(true);
    view->ui()->periodList->setCurrentIndex(1); // 1 s
    if (!view->startLog(dir.filePath(QStringLiteral("live.csv"))))
        qFatal("no log");
    view->start();
    bench::serveFor(program.positive(secondsOption) * 1000);

    QDir().mkpath(program.value(outOption));
    // The last minute of all eight; then ten minutes without CH6 and CH7, so that the value
    // axis fits the room-temperature channels.
    const struct {
        live::TrendPlot::Range range;
        bool all;
        const char *name;
    } shots[] = {{live::TrendPlot::Range::Minute, true, "live-view-1min.png"},
                 {live::TrendPlot::Range::TenMinutes, false, "live-view-10min.png"}};
    for (const auto &shot : shots) {
        view->findChild<live::TrendPlot *>()->setChannelShown(5, shot.all);
        view->findChild<live::TrendPlot *>()->setChannelShown(6, shot.all);
        view->findChild<live::TrendPlot *>()->setRange(shot.range);
        bench::serveFor(1500);
        const QString path =
            QDir(program.value(outOption)).filePath(QString::fromLatin1(shot.name));
        if (!view->grab().save(path))
            qFatal("cannot save %s", qPrintable(path));
        std::printf("%s\n", qPrintable(path));
    }
    view->stop();
    return messages.messages().isEmpty() ? 0 : 1;
}
