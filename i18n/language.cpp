#include "i18n/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "base/settingsstore.h"

namespace i18n
{

namespace
{
Language g_current = Language::Chinese;

QTranslator &translator()
{
    static QTranslator t;
    return t;
}

// Qt's own texts (file dialogs, the buttons of message boxes); English is built into Qt.
QTranslator &qtTranslator()
{
    static QTranslator t;
    return t;
}

const QString kEnglishTranslation = QStringLiteral(":/i18n/tqm5516_en.qm");

// Qt's Chinese texts where the system has them (qt6-translations-l10n); without them Qt's
// dialogs stay in English and nothing else changes.
void installQtTexts(Language language)
{
    QCoreApplication::removeTranslator(&qtTranslator());
    if (language != Language::Chinese)
        return;
    if (qtTranslator().load(QStringLiteral("qtbase_zh_CN"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator());
}

bool isChinese(const QString &name)
{
    return name == u"zh" || name.startsWith(u"zh-") || name.startsWith(u"zh_");
}

// "C" and "POSIX" are what an unset locale gives.
bool isUnset(const QString &name)
{
    return name.isEmpty() || name == u"C" || name == u"POSIX" || name.startsWith(u"C.") ||
           name == u"en-US-POSIX";
}
} // namespace

Language resolve(const QString &setting, const QStringList &uiLanguages)
{
    if (setting == QLatin1String(kChinese))
        return Language::Chinese;
    if (setting == QLatin1String(kEnglish))
        return Language::English;
    const QString first = uiLanguages.isEmpty() ? QString() : uiLanguages.constFirst();
    return isUnset(first) || isChinese(first) ? Language::Chinese : Language::English;
}

QString storedSetting()
{
    return openAppSettings()->value(QLatin1String(kLanguageKey), QLatin1String(kAuto)).toString();
}

bool storeSetting(const QString &setting, QString *error)
{
    const auto settings = openAppSettings();
    const QVariant before = settings->value(QLatin1String(kLanguageKey));
    settings->setValue(QLatin1String(kLanguageKey), setting);
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return true;
    if (error)
        *error = settings->fileName();
    // The process's view of the store would keep what was not written.
    if (before.isValid())
        settings->setValue(QLatin1String(kLanguageKey), before);
    else
        settings->remove(QLatin1String(kLanguageKey));
    return false;
}

QStringList systemLanguages()
{
#ifdef Q_OS_UNIX
    // As the C library picks the language of a program's messages: LC_ALL, LC_MESSAGES, LANG;
    // LANGUAGE lists the preferred ones, except in the C locale, which ignores it.
    QString locale = qEnvironmentVariable("LC_ALL");
    if (locale.isEmpty())
        locale = qEnvironmentVariable("LC_MESSAGES");
    if (locale.isEmpty())
        locale = qEnvironmentVariable("LANG");
    if (isUnset(locale))
        return {QStringLiteral("C")};
    QStringList languages = qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    languages << locale.section(u'.', 0, 0).section(u'@', 0, 0);
    return languages;
#else
    return QLocale::system().uiLanguages();
#endif
}

Language installFromSettings()
{
    const Language language = resolve(storedSetting(), systemLanguages());
    install(language);
    return language;
}

bool install(Language language)
{
    QCoreApplication::removeTranslator(&translator());
    g_current = Language::Chinese;
    if (language == Language::Chinese) {
        installQtTexts(Language::Chinese);
        return true;
    }
    if (!translator().load(kEnglishTranslation)) {
        installQtTexts(Language::Chinese);
        return false;
    }
    installQtTexts(Language::English);
    QCoreApplication::installTranslator(&translator());
    g_current = Language::English;
    return true;
}

Language current()
{
    return g_current;
}

QString textIn(Language language, const char *context, const char *source)
{
    if (language == Language::Chinese)
        return QString::fromUtf8(source);
    static QTranslator english;
    static const bool loaded = english.load(kEnglishTranslation);
    const QString text = loaded ? english.translate(context, source) : QString();
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}

} // namespace i18n
