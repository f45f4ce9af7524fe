#pragma once

#include <QPointer>

class frmSplash;

namespace Module1
{

// True while the splash is in its start-up run: set by Main, cleared on the splash's 15th
// tick, never set again.
inline bool SplashActive = false;

// Start of the program: shows the splash and returns; the event loop does the rest.
void Main();

// The splash that Main showed, while it is open.
frmSplash *splash();

} // namespace Module1
