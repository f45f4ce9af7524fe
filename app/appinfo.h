#pragma once

#include <QString>

// Names the program shows about itself.
namespace appinfo
{

// Caption of every message box that sets no title of its own.
QString applicationTitle();

// The maker's web address, a complete address with its scheme (a build setting).
QString makerUrl();

// "V" followed by major.minor of the program version.
QString versionText();

// Caption of the main window: title, the maker's address in capitals, the version.
QString mainWindowCaption();

} // namespace appinfo
