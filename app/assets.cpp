#include "app/assets.h"

#include <QImage>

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

QPixmap splashPicture()
{
    initAssets();
    // QPixmap::load would also keep the decoded 2 MB in the process-wide pixmap cache for as
    // long as the program runs, though the splash is gone after two seconds.
    return QPixmap::fromImage(QImage(splashPicturePath()));
}
