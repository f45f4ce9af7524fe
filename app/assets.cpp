#include "app/assets.h"

#include <QCoreApplication>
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
    // Decoded once and shared: the application and each window would otherwise hold a copy of
    // its pictures. Let go with the application, before the window system goes.
    static QIcon *icon = nullptr;
    if (!icon) {
        initAssets();
        icon = new QIcon(QStringLiteral(":/assets/tqm5516.ico"));
        icon->addFile(QStringLiteral(":/assets/tqm5516-64.png"));
        icon->addFile(QStringLiteral(":/assets/tqm5516-128.png"));
        qAddPostRoutine([] {
            delete icon;
            icon = nullptr;
        });
    }
    return *icon;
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
