/*
 * Builds Song-face fonts from an ordered list of families, and sets one as the application default
 * at the size the default already has.
 */
#include "app/fonts.h"

#include <QApplication>

QStringList songFamilies()
{
    return {QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("AR PL UMing CN")};
}

QFont songFont(qreal pointSize, bool bold)
{
    QFont font;
    font.setFamilies(songFamilies());
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void useSongFaceByDefault()
{
    QApplication::setFont(songFont(QApplication::font().pointSizeF()));
}
