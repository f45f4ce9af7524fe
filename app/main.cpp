#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/assets.h"
#include "app/fonts.h"
#include "app/module1.h"
#include "app/quitsignals.h"
#include "i18n/language.h"

int main(int argc, char *argv[])
{
    // Answered before the window system is reached, so that it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tqm5516 %s\n", TQM_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tqm5516"));
    // Before the first text: every window and message is made in the chosen language.
    i18n::installFromSettings();
    QApplication::setWindowIcon(programIcon());
    QApplication::setQuitOnLastWindowClosed(true);
    useSongFaceByDefault();
    quitOnTerminationSignals();
    Module1::Main();
    return QApplication::exec();
}
