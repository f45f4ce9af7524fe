#pragma once

#include <QList>
#include <QString>

class frmMain;
class QWidget;

namespace fixture
{

// Closes every top-level window and deletes those that delete themselves on close, so that
// each test starts with no window of an earlier one.
void closeAllWindows();

// The main windows that exist now (open or hidden).
QList<frmMain *> mainWindows();

// A child control of window by its name; the test fails when it is missing.
QWidget *control(QWidget *window, const QString &name);

} // namespace fixture
