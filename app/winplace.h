#pragma once

class QWidget;

// Centres a top-level window on its screen's available area. A window taller or wider than
// that area keeps its top-left corner inside it, so its title bar stays reachable.
void centreOnScreen(QWidget *window);
