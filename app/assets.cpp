#include "app/assets.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerAssets()
{
    Q_INIT_RESOURCE(assets);
}

void initAssets()
{
    static const bool done = (registerAssets(), true);
    Q_UNUSED(done);
}

QIcon programIcon()
{
    initAssets();
    QIcon icon(QStringLiteral(":/assets/tqm5516.ico"));
    icon.addFile(QStringLiteral(":/assets/tqm5516-64.png"));
    icon.addFile(QStringLiteral(":/assets/tqm5516-128.png"));
    return icon;
}

QString splashPicturePath()
{
    return QStringLiteral(":/assets/splash.jpg");
}
