/*
 * Finds the application's open windows and their child controls for the tests through Qt's own
 * widget lists, keeping no state of its own.
 */
#include "appfixture.h"

#include "app/frmmain.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

namespace fixture
{

void closeAllWindows()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        w->close();
    // Deleting on close only posts an event, which processEvents() by itself would leave queued,
    // so it is delivered explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QList<frmMain *> mainWindows()
{
    QList<frmMain *> list;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *main = qobject_cast<frmMain *>(w))
            list.append(main);
    }
    return list;
}

QWidget *control(QWidget *window, const QString &name)
{
    auto *w = window->findChild<QWidget *>(name);
    if (!w)
        qWarning("no control named %s", qPrintable(name));
    return w;
}

} // namespace fixture
