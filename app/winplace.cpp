/*
 * Keeps top-level windows within a screen's available area. fitOnScreenWhenShown attaches an event
 * filter to the window; at the first Show event the filter detaches itself, hands the window to
 * fitOnScreen, which limits its size and centres it, and is then deleted. centreOnScreen works on
 * its own: it moves a window and leaves its size alone.
 */
#include "app/winplace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

void centreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    // On an area 1920 wide starting at 0, a frame 800 wide lands at 560. One 2000 wide would give
    // -40, which is raised to 0.
    const int x = area.left() + std::max(0, (area.width() - size.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - size.height()) / 2);
    window->move(x, y);
}

namespace
{

QScreen *screenFor(QWidget *window)
{
    // A window of the tool opens where the window that opened it is.
    if (QWidget *owner = window->parentWidget(); owner && owner->window()->screen())
        return owner->window()->screen();
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

void fitOnScreen(QWidget *window)
{
    QScreen *screen = screenFor(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame's true size is known only once the window manager has drawn it.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // While no frame is known the two rectangles are equal and these margins are 0, so the assumed
    // ones win below. A known title bar of 40 beats the assumed 36.
    const QMargins known(inner.left() - frame.left(), inner.top() - frame.top(),
                         frame.right() - inner.right(), frame.bottom() - inner.bottom());
    const QMargins decoration(std::max(known.left(), kAssumedDecoration.left()),
                              std::max(known.top(), kAssumedDecoration.top()),
                              std::max(known.right(), kAssumedDecoration.right()),
                              std::max(known.bottom(), kAssumedDecoration.bottom()));
    const QSize room = area.marginsRemoved(decoration).size();
    QSize least = window->minimumSize();
    if (QLayout *layout = window->layout())
        least = least.expandedTo(layout->totalMinimumSize());
    // The minimum is applied last and so beats the room: with 700 of height free and a least
    // height of 750, the window gets 750.
    const QSize size = window->size().boundedTo(room).expandedTo(least);
    if (size != window->size())
        window->resize(size);
    // move() places the frame: centred as if it were as wide as assumed.
    const QSize outer = size.grownBy(decoration);
    window->move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                 area.top() + std::max(0, (area.height() - outer.height()) / 2));
}

class FirstShow : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            // Detached first, so that a later show leaves the window where the user put it. The
            // filter is still running here, hence deleteLater() rather than delete.
            window->removeEventFilter(this);
            fitOnScreen(window);
            deleteLater();
        }
        // False lets the Show event go on to the window.
        return false;
    }
};

} // namespace

void fitOnScreenWhenShown(QWidget *window)
{
    // The window owns the filter, so one that is never shown still frees it.
    window->installEventFilter(new FirstShow(window));
}
