#include <QApplication>

#include "app/assets.h"
#include "app/fonts.h"
#include "app/module1.h"
#include "app/quitsignals.h"
#include "i18n/language.h"

int main(int argc, char *argv[])
{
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
