#include "app/appinfo.h"

#include <QCoreApplication>

namespace appinfo
{

QString applicationTitle()
{
    return QCoreApplication::translate("appinfo", "TQM5516调试软件");
}

QString makerUrl()
{
    return QStringLiteral(TQM_MAKER_URL);
}

QString versionText()
{
    return QStringLiteral("V" TQM_VERSION_TEXT);
}

QString mainWindowCaption()
{
    return QCoreApplication::translate("appinfo", "TQM5516 调试软件") + u' ' +
           makerUrl().toUpper() + u' ' + versionText();
}

} // namespace appinfo
