#include "app/appinfo.h"

namespace appinfo
{

QString applicationTitle()
{
    return QStringLiteral("TQM5516调试软件");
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
    return QStringLiteral("TQM5516 调试软件") + u' ' + makerUrl().toUpper() + u' ' + versionText();
}

} // namespace appinfo
