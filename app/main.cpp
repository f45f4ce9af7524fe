#include <QApplication>

#include "app/assets.h"
#include "app/fonts.h"
#include "app/module1.h"
#include "app/quitsignals.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tqm5516"));
    QApplication::setWindowIcon(programIcon());
    QApplication::setQuitOnLastWindowClosed(true);
    useSongFaceByDefault();
    quitOnTerminationSignals();
    Module1::Main();
    return QApplication::exec();
}
