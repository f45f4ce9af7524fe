#pragma once

#include <QMargins>

class QWidget;

// Centres a top-level window on its screen's available area. A window taller or wider than
// that area keeps its top-left corner inside it, so its title bar stays reachable.
void centreOnScreen(QWidget *window);

// What a window manager adds around a window before it tells: a title bar and thin borders.
// A window sized for the screen keeps this much room, so that its frame fits too.
inline constexpr QMargins kAssumedDecoration{6, 36, 6, 6};

// Sizes a window to fit its screen's available area (the screen of the window it belongs to),
// never below its layout's minimum, and centres it there. Done once, at its first show: a
// window the user moved or resized is not moved back when it opens again.
void fitOnScreenWhenShown(QWidget *window);
