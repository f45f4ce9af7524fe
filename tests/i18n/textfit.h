#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a person would see wrong with the texts of a window: a text wider or taller than the
// control that shows it (measured with the control's own font), a frame caption running into
// a control of its frame, or a visible text that is still Chinese.
namespace textfit
{

// True when text holds a Chinese character (or a full-width sign of a Chinese text).
bool hasChinese(const QString &text);

// One line per fault: "<object name> (<class>): <what>". Empty when every text fits.
// The window is shown and laid out before the call; hidden controls are not looked at.
QStringList faults(QWidget *window);

// Controls a person cannot see whole, one line each: a control reaching out of its window or
// its frame (but inside a view that scrolls), or one squeezed below its least size, which cuts
// what it shows. The window is shown and laid out before the call.
QStringList layoutFaults(QWidget *window);

// Every visible text of the window with its room, one line each, for a report.
QStringList measurements(QWidget *window);

} // namespace textfit
