/*
 * Closes all windows, then ends the event loop, when a termination signal arrives.
 */
#include "app/quitsignals.h"

#include "base/stopsignals.h"

#include <QApplication>
#include <csignal>

bool quitOnTerminationSignals()
{
    return onStopSignals({SIGTERM, SIGHUP, SIGINT}, qApp, [](int) {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}
