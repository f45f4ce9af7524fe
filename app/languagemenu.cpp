/*
 * Builds a submenu of exclusive language entries and stores the user's pick for the next start;
 * the running program keeps its language. A triggered entry goes through choose(), which writes
 * the setting and composes the answer to show, and afterwards the check mark is set again from
 * what the store holds.
 */
#include "app/languagemenu.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMenu>

#include "app/messagebox.h"
#include "i18n/language.h"

namespace languagemenu
{

namespace
{
constexpr char kContext[] = "languagemenu";
// A language is named in itself, so that a user finds it whatever the menu's language.
const QString kChineseName = QStringLiteral("中文");
const QString kEnglishName = QStringLiteral("English");
// These are only marked for the translation files here. They are looked up later with textIn(),
// because choose() may need the same sentence in two languages at once.
constexpr char kApplies[] = QT_TRANSLATE_NOOP("languagemenu", "下次启动时的语言: %1。");
constexpr char kSystem[] = QT_TRANSLATE_NOOP("languagemenu", "跟随系统");

QString nameOf(const QString &setting, i18n::Language in)
{
    if (setting == QLatin1String(i18n::kChinese))
        return kChineseName;
    if (setting == QLatin1String(i18n::kEnglish))
        return kEnglishName;
    // The system's choice, and what it is on this system.
    const bool english = i18n::resolve(setting, i18n::systemLanguages()) == i18n::Language::English;
    // Any setting other than the two fixed languages ends here. On an English system the entry
    // reads "跟随系统 (English)" when asked for in Chinese.
    return i18n::textIn(in, kContext, kSystem) +
           QStringLiteral(" (%1)").arg(english ? kEnglishName : kChineseName);
}
} // namespace

QString choose(const QString &setting)
{
    QString path;
    if (!i18n::storeSetting(setting, &path))
        return QCoreApplication::translate("languagemenu", "无法保存语言的选择: %1")
                   .arg(QDir::toNativeSeparators(path)) +
               QStringLiteral("\r\n") +
               QCoreApplication::translate("languagemenu", "请检查该文件及其文件夹是否可写。");
    const i18n::Language now = i18n::current();
    // resolve() turns the system choice into a real language, so picking it adds a second sentence
    // only when the system's language differs from the running one.
    const i18n::Language next = i18n::resolve(setting, i18n::systemLanguages());
    QString text = i18n::textIn(now, kContext, kApplies).arg(nameOf(setting, now));
    if (next != now)
        text += QStringLiteral("\r\n") +
                i18n::textIn(next, kContext, kApplies).arg(nameOf(setting, next));
    return text;
}

QMenu *add(QMenu *menu, QWidget *window)
{
    QMenu *languages =
        menu->addMenu(QCoreApplication::translate("languagemenu", "语言 / Language"));
    // An action group is exclusive by default, so checking one entry clears the others.
    auto *group = new QActionGroup(languages);
    const QList<std::pair<QString, QString>> entries{
        {QLatin1String(i18n::kAuto), QCoreApplication::translate(kContext, kSystem)},
        {QLatin1String(i18n::kChinese), kChineseName},
        {QLatin1String(i18n::kEnglish), kEnglishName},
    };
    for (const auto &[setting, name] : entries) {
        QAction *action = languages->addAction(name);
        action->setCheckable(true);
        action->setData(setting);
        group->addAction(action);
    }
    // The mark follows the store: a choice that was not stored leaves the one that is.
    const auto markStored = [group] {
        const QString stored = i18n::storedSetting();
        const QList<QAction *> actions = group->actions();
        // A stored value that matches no entry falls back to the first one, the system's choice.
        QAction *mark = actions.constFirst();
        for (QAction *a : actions) {
            if (a->data().toString() == stored)
                mark = a;
        }
        mark->setChecked(true);
    };
    markStored();
    // triggered comes from the user's activation and not from setChecked(), so markStored() cannot
    // start this again. The click has already moved the mark, which is why it is set anew even
    // after a failed store.
    QObject::connect(group, &QActionGroup::triggered, window,
                     [window, markStored](QAction *action) {
                         showMessage(window, choose(action->data().toString()));
                         markStored();
                     });
    return languages;
}

} // namespace languagemenu
