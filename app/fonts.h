#pragma once

#include <QFont>
#include <QStringList>

// The windows are laid out for the Song face "宋体". Where SimSun is missing, a Song/Ming CJK
// face stands in; left alone, Qt would pick a Japanese sans face.
QStringList songFamilies();

QFont songFont(qreal pointSize, bool bold = false);

// Makes the Song face the program's default, so that texts without a font of their own (message
// boxes, tool tips) show Chinese in it too; the toolkit's default size stays.
void useSongFaceByDefault();
