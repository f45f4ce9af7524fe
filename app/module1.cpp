#include "app/module1.h"

#include "app/frmsplash.h"

namespace Module1
{

namespace
{
QPointer<frmSplash> g_splash;
}

void Main()
{
    SplashActive = true;
    auto *splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    g_splash = splash;
    splash->show();
    splash->activateWindow();
    // A window manager may keep the focus elsewhere; the start-up run must not depend on it.
    splash->Form_Activate();
}

frmSplash *splash()
{
    return g_splash;
}

} // namespace Module1
