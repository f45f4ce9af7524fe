#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// Registers the compiled-in pictures; safe to call more than once.
void initAssets();

// The program icon: 24 x 24 in 256 colours and 32-bit colour, with larger pictures for
// desktops that show big icons.
QIcon programIcon();

// Resource path of the splash picture.
QString splashPicturePath();
// The splash picture, held by the caller alone: it is freed with the splash.
QPixmap splashPicture();
