// The floor of a Qt command-line program: an application object, one turn of its event loop,
// and the exit. Built with the tool's own flags.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
