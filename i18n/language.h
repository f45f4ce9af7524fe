#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The language of the program's texts. The Chinese texts are the sources; English comes from
// the translation built into the program. The choice is read once at start-up.
namespace i18n
{

enum class Language { Chinese, English };

// Settings key of the choice: "auto", "zh_CN" or "en".
inline constexpr char kLanguageKey[] = "Config/Language";
inline constexpr char kAuto[] = "auto";
inline constexpr char kChinese[] = "zh_CN";
inline constexpr char kEnglish[] = "en";

// The language of a stored choice on a system whose user-interface languages are these, most
// preferred first. "auto" (and any value that is none of the three) is Chinese when the first
// of them is Chinese or the system has none (the C locale), English for any other.
Language resolve(const QString &setting, const QStringList &uiLanguages);

// The system's user-interface languages, most preferred first; {"C"} for the C locale.
QStringList systemLanguages();

// The stored choice ("auto" when there is none).
QString storedSetting();

// Stores a choice for the next start. False, with the store's path in *error, when the store
// cannot be written.
bool storeSetting(const QString &setting, QString *error = nullptr);

// Start-up: resolves the stored choice on this system and makes it the program's language.
Language installFromSettings();

// Makes language the program's language for texts translated from now on: English installs
// the built-in translation, Chinese removes it and installs Qt's own Chinese texts where the
// system has them. False when the translation cannot be loaded (the texts stay Chinese).
bool install(Language language);

// The language installed last (Chinese before any).
Language current();

// A source text of context in language, whatever language is installed.
QString textIn(Language language, const char *context, const char *source);

} // namespace i18n
