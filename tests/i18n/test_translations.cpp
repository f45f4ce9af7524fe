// The English translation: the choice of language, a translation with nothing left unfinished
// that covers every text of the sources, and windows whose English texts fit their controls.
#include "tests/i18n/textfit.h"
#include "tests/support/windowfixture.h"

#include "app/appinfo.h"
#include "app/findmodules.h"
#include "app/fonts.h"
#include "app/formstyle.h"
#include "app/frmsplash.h"
#include "app/languagemenu.h"
#include "app/liveview.h"
#include "app/moduleconfig.h"
#include "detect/detectlog.h"
#include "device/registers.h"
#include "i18n/language.h"
#include "line/pipeline.h"
#include "modbus/exception.h"
#include "serial/ccomm.h"
#include "ui_findmodules.h"
#include "ui_frmmain.h"
#include "ui_liveview.h"
#include "ui_moduleconfig.h"

#include "base/settingsstore.h"
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <array>
#include <functional>

using namespace testsupport;

namespace
{
// Checks how the tool chooses between Chinese, the language of its source texts, and English,
// which comes from a translation file, and whether the result is complete and fits on screen. Some
// tests resolve or store the choice, partly in child processes with their own locale and settings;
// others read the translation file entry by entry, or open the real windows against a simulated
// module and measure their texts. The installed language is shared by the whole process, so a test
// holds it through LanguageFor, which puts Chinese back. The function main has two roles: it runs
// the tests, or it acts as the child that reports the language it started in.
constexpr int kWaitMs = 20000;
// The free areas people's screens have: a common laptop's and a small netbook's.
constexpr std::array<QSize, 2> kScreens{QSize(1366, 768), QSize(1024, 600)};
// The function main looks for the same name, written out there as a literal, so the two have to
// change together.
const QString kChildVariable = QStringLiteral("TQM_LANGUAGE_CHILD");

// One message of the translation file. The function readTs leaves at least one element in forms,
// so a check that loops over the forms also covers plain entries.
struct Entry {
    QString context;
    QString source;
    QString comment;
    QString translation;
    QString type;      // "", "unfinished", "vanished", "obsolete"
    QStringList forms; // the translation, or each plural form of a numerus entry
};

// Walks the XML once: a context name is kept for the messages that follow it, a message starts an
// entry, and the end of its translation completes it. The error text is written only on failure,
// so callers pass in an empty string. A file that cannot be opened gives an empty list; broken XML
// gives the entries read up to that point.
QList<Entry> readTs(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<Entry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            // Starts from an empty entry, so that a message without a comment does not keep the
            // comment or the plural forms of the one before.
            entry = {context, {}, {}, {}, {}};
        } else if (name == u"source") {
            entry.source = xml.readElementText();
        } else if (name == u"comment") {
            entry.comment = xml.readElementText();
        } else if (name == u"translation") {
            // A finished translation carries no type attribute, which leaves this string empty.
            entry.type = xml.attributes().value(QStringLiteral("type")).toString();
            // A numerus entry holds one numerusform per plural form.
            while (!xml.atEnd()) {
                // Reads token by token, because readElementText with its default behaviour treats
                // a child element such as numerusform as an error.
                xml.readNext();
                if (xml.isCharacters())
                    entry.translation += xml.text();
                else if (xml.isStartElement() && xml.name() == u"numerusform")
                    entry.forms << xml.readElementText();
                else if (xml.isEndElement() && xml.name() == u"translation")
                    break;
            }
            // A plain entry "Open" becomes the single form "Open". An entry with the forms "%n
            // row" and "%n rows" keeps both, and its translation becomes the two joined by a line
            // break, replacing the white space gathered between the elements.
            if (entry.forms.isEmpty())
                entry.forms << entry.translation;
            else
                entry.translation = entry.forms.join(u'\n');
            // Appended when the translation ends, so the source and comment must stand before it
            // within the message.
            entries.append(entry);
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

// Returns the distinct markers of a text: "%1 of %2, %1" gives %1 and %2. Order and repetition do
// not count, because a translation may arrange its sentence differently.
QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d+|n)"));
    QSet<QString> found;
    // There is no step in the loop header because next() itself moves the iterator on.
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(0));
    return found;
}

// The caller's language environment removed, then LANG as given (none when empty) and, after a
// blank, LANGUAGE.
QProcessEnvironment languageEnvironment(const QString &lang)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_MESSAGES take precedence over LANG, so one left over from the caller would
    // decide the language instead of the row.
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"})
        env.remove(QString::fromLatin1(name));
    // The text is split at its first blank: "en_US.UTF-8 zh_CN:en" sets LANG to en_US.UTF-8 and
    // LANGUAGE to zh_CN:en. A variable whose part is empty stays unset.
    if (!lang.section(u' ', 0, 0).isEmpty())
        env.insert(QStringLiteral("LANG"), lang.section(u' ', 0, 0));
    if (!lang.section(u' ', 1).isEmpty())
        env.insert(QStringLiteral("LANGUAGE"), lang.section(u' ', 1));
    return env;
}

// Counts line ends, so a last line still being written is not included. A file that cannot be
// opened yet counts as 0, which lets the tests poll this while the log is being started.
int csvLineCount(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

// Installs a language for one test and Chinese again after it.
void closeWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    // Windows that delete themselves on closing do so through a deferred delete event. Sending
    // those events here removes the windows at once, so the next test does not find them among the
    // top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Holds a language for the length of a scope. It goes back to Chinese and not to the language
// before, so two of these should not be nested with an outer English one. Declare it before the
// windows of a test, so that they are destroyed while their language is still installed.
struct LanguageFor {
    explicit LanguageFor(i18n::Language language) { ok = i18n::install(language); }
    ~LanguageFor() { i18n::install(i18n::Language::Chinese); }
    bool ok = false;
};
} // namespace

// Settings, language and open windows are shared by the whole process. The slots init and cleanup
// therefore reset them around each test and each data row, and a test may count on starting in
// Chinese with nothing stored.
class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void choiceResolves_data();
    void choiceResolves();
    void startUpUsesTheChoice_data();
    void startUpUsesTheChoice();
    void choiceIsStoredAndTold_data();
    void choiceIsStoredAndTold();
    void languageMenuMarksTheStoredChoice();
    void choiceThatCannotBeStoredIsTold_data();
    void choiceThatCannotBeStoredIsTold();
    void commandLineSpeaksTheChosenLanguage_data();
    void commandLineSpeaksTheChosenLanguage();
    void translationIsFinished();
    void translationCoversTheSources();
    void fitCheckFindsFaults();
    void windowTextsFit_data();
    void windowTextsFit();
    void laterTextsFit_data();
    void laterTextsFit();
    void recordFollowsTheLanguage_data();
    void recordFollowsTheLanguage();
    void differencesCountedInEnglish_data();
    void differencesCountedInEnglish();
    void logRowsCountedInEnglish();
    void englishWindowSaysEverythingInEnglish();
    void dataStaysData();
    void qtDialogsSpeakTheChosenLanguage_data();
    void qtDialogsSpeakTheChosenLanguage();
};

void TestTranslations::init()
{
    clearSettings();
    closeWindows();
}

// Runs after an early return from a failed check as well, so the next test starts in Chinese
// whatever happened in this one.
void TestTranslations::cleanup()
{
    i18n::install(i18n::Language::Chinese);
    closeWindows();
}

// The rows spell out the rule: a stored zh_CN or en wins over the system; anything else counts as
// auto. With auto, a Chinese system, the C locale and an empty list give Chinese, and other
// systems give English.
void TestTranslations::choiceResolves_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<bool>("english");
    const QStringList chinese{"zh-CN", "zh"};
    const QStringList taiwan{"zh-TW"};
    const QStringList english{"en-GB", "en"};
    const QStringList german{"de-DE", "de"};
    const QStringList unset{"C"};
    QTest::newRow("auto, Chinese system") << "auto" << chinese << false;
    QTest::newRow("auto, Taiwanese system") << "auto" << taiwan << false;
    QTest::newRow("auto, C locale") << "auto" << unset << false;
    QTest::newRow("auto, no language") << "auto" << QStringList() << false;
    QTest::newRow("auto, English system") << "auto" << english << true;
    QTest::newRow("auto, German system") << "auto" << german << true;
    QTest::newRow("zh_CN on an English system") << "zh_CN" << english << false;
    QTest::newRow("en on a Chinese system") << "en" << chinese << true;
    QTest::newRow("en in the C locale") << "en" << unset << true;
    QTest::newRow("unknown value counts as auto") << "fr" << english << true;
    // The stored value is matched exactly: with its capitals and the trailing blank "EN " is not
    // en, so the Chinese system decides.
    QTest::newRow("unknown value, Chinese system") << "EN " << chinese << false;
}

// Only English is asked for by name; a false in the row stands for whatever else the function
// returns.
void TestTranslations::choiceResolves()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, uiLanguages);
    QFETCH(bool, english);
    QCOMPARE(i18n::resolve(setting, uiLanguages) == i18n::Language::English, english);
}

void TestTranslations::startUpUsesTheChoice_data()
{
    QTest::addColumn<QString>("setting"); // empty: nothing stored
    QTest::addColumn<QString>("lang");    // empty: LANG unset
    QTest::addColumn<bool>("english");
    QTest::newRow("nothing stored, no locale") << QString() << QString() << false;
    QTest::newRow("nothing stored, C.UTF-8") << QString() << "C.UTF-8" << false;
    QTest::newRow("nothing stored, en_US.UTF-8") << QString() << "en_US.UTF-8" << true;
    QTest::newRow("auto, de_DE.UTF-8") << "auto"
                                       << "de_DE.UTF-8" << true;
    QTest::newRow("auto, zh_CN.UTF-8") << "auto"
                                       << "zh_CN.UTF-8" << false;
    QTest::newRow("zh_CN, en_US.UTF-8") << "zh_CN"
                                        << "en_US.UTF-8" << false;
    QTest::newRow("en, zh_CN.UTF-8") << "en"
                                     << "zh_CN.UTF-8" << true;
    QTest::newRow("en, no locale") << "en" << QString() << true;
    // LANGUAGE names the preferred languages, but the C locale ignores it.
    QTest::newRow("nothing stored, en_US.UTF-8, LANGUAGE=zh_CN")
        << QString() << "en_US.UTF-8 zh_CN:en" << false;
    // The first entry of LANGUAGE goes before LANG: German is preferred here, which is not
    // Chinese, so the tool comes up in English although LANG is Chinese.
    QTest::newRow("nothing stored, zh_CN.UTF-8, LANGUAGE=de:en")
        << QString() << "zh_CN.UTF-8 de:en" << true;
    QTest::newRow("nothing stored, C.UTF-8, LANGUAGE=en_US")
        << QString() << "C.UTF-8 en_US" << false;
}

// The program's start-up step in a process of its own, with the settings store and the locale
// of the row: the caption and a button's text come out in the language chosen.
void TestTranslations::startUpUsesTheChoice()
{
    QFETCH(QString, setting);
    QFETCH(QString, lang);
    QFETCH(bool, english);
    // Serves as the child's configuration directory, so neither the settings of the user nor those
    // of this process reach it.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcessEnvironment env = languageEnvironment(lang);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // Sends the child into the short branch at the top of main instead of the test run.
    env.insert(kChildVariable, QStringLiteral("1"));
    // With an empty setting no file is written at all, which is the state of a first start.
    if (!setting.isEmpty()) {
        QSettings store(config.path() + QStringLiteral("/tqm5516/tqm5516.conf"),
                        QSettings::IniFormat);
        store.setValue(QLatin1String(i18n::kLanguageKey), setting);
        // Writes the file out now; the child reads it from disk as soon as it starts.
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    // Starts this same test program again, since a start-up step can only be observed in a new
    // process.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(kWaitMs));
    QCOMPARE(child.exitCode(), 0);
    // The trim removes the last line end, so three printed lines split into exactly three parts:
    // the language code, the window caption and the text of a button.
    const QStringList out = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u'\n');
    QCOMPARE(out.size(), 3);
    QCOMPARE(out.at(0), english ? QStringLiteral("en") : QStringLiteral("zh_CN"));
    // Compares just the beginning of the caption; what follows the name is left open.
    QCOMPARE(out.at(1).startsWith(english ? QStringLiteral("TQM5516 Debug Tool ")
                                          : QStringLiteral("TQM5516 调试软件 ")),
             true);
    QCOMPARE(out.at(2), english ? QStringLiteral("Open") : QStringLiteral("打开"));
}

// The column told lists the lines of the message in order: first in the language of now, then in
// the chosen language if that is a different one. Choosing the current language gives one line.
void TestTranslations::choiceIsStoredAndTold_data()
{
    QTest::addColumn<bool>("englishNow");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("Chinese, English chosen")
        << false << "en"
        << QStringList{"下次启动时的语言: English。", "Language from the next start: English."};
    QTest::newRow("Chinese, Chinese chosen")
        << false << "zh_CN" << QStringList{"下次启动时的语言: 中文。"};
    QTest::newRow("English, Chinese chosen")
        << true << "zh_CN"
        << QStringList{"Language from the next start: 中文.", "下次启动时的语言: 中文。"};
    QTest::newRow("English, English chosen")
        << true << "en" << QStringList{"Language from the next start: English."};
}

// The choice is stored for the next start and the user is told, also in the chosen language
// when that is not the one of now; the running window keeps its language.
void TestTranslations::choiceIsStoredAndTold()
{
    QFETCH(bool, englishNow);
    QFETCH(QString, setting);
    QFETCH(QStringList, told);
    LanguageFor language(englishNow ? i18n::Language::English : i18n::Language::Chinese);
    QVERIFY(language.ok);
    // The message is one string whose lines are separated by a carriage return and a line feed, so
    // splitting there gives the list of the row.
    QCOMPARE(languagemenu::choose(setting).split(QStringLiteral("\r\n")), told);
    QCOMPARE(i18n::storedSetting(), setting);
    // Choosing stores the setting but installs nothing: the current language must still be the one
    // from before.
    QCOMPARE(i18n::current(), englishNow ? i18n::Language::English : i18n::Language::Chinese);
}

// 帮助 → 语言 / Language: three entries, the stored one marked; choosing one stores it, tells
// so, and moves the mark.
void TestTranslations::languageMenuMarksTheStoredChoice()
{
    // Stored before the menu is made, because the mark expected below has to come from the
    // settings.
    storeValue(QLatin1String(i18n::kLanguageKey), QStringLiteral("en"));
    MessageRecorder messages;
    QWidget window;
    QMenu help;
    QMenu *languages = languagemenu::add(&help, &window);
    QCOMPARE(languages->title(), QStringLiteral("语言 / Language"));
    QStringList names;
    // Remains empty if no entry is marked, so the comparison with "English" also fails in that
    // case.
    QString checked;
    for (QAction *a : languages->actions()) {
        names << a->text();
        if (a->isChecked())
            checked = a->text();
    }
    QCOMPARE(names, (QStringList{"跟随系统", "中文", "English"}));
    QCOMPARE(checked, QStringLiteral("English"));

    // Position 1 is 中文. The setting, the message and the mark are checked separately, since a
    // choice could be stored while the menu still shows the old one.
    languages->actions().at(1)->trigger();
    QCOMPARE(i18n::storedSetting(), QStringLiteral("zh_CN"));
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("下次启动时的语言: 中文。")});
    QVERIFY(languages->actions().at(1)->isChecked());
    QVERIFY(!languages->actions().at(2)->isChecked());

    messages.clear();
    languages->actions().at(0)->trigger();
    QCOMPARE(i18n::storedSetting(), QStringLiteral("auto"));
    // What auto means depends on the machine that runs the test, so the expected language is
    // worked out from the system's own list of languages.
    const bool english =
        i18n::resolve(QStringLiteral("auto"), i18n::systemLanguages()) == i18n::Language::English;
    QCOMPARE(messages.texts().size(), 1);
    // Compares the beginning only: when the system language is English, a second line in that
    // language follows the Chinese one.
    QVERIFY2(messages.texts().constFirst().startsWith(
                 english ? QStringLiteral("下次启动时的语言: 跟随系统 (English)。")
                         : QStringLiteral("下次启动时的语言: 跟随系统 (中文)。")),
             qPrintable(messages.texts().constFirst()));

    // In English the menu is named in English; the languages keep their own names.
    LanguageFor inEnglish(i18n::Language::English);
    QMenu englishHelp;
    QMenu *englishLanguages = languagemenu::add(&englishHelp, &window);
    QCOMPARE(englishLanguages->title(), QStringLiteral("Language"));
    QCOMPARE(englishLanguages->actions().at(0)->text(), QStringLiteral("System language"));
    QCOMPARE(englishLanguages->actions().at(1)->text(), QStringLiteral("中文"));
    // The menu is new, so the mark has to come from the auto stored a few steps above.
    QVERIFY(englishLanguages->actions().at(0)->isChecked());
}

// Two ways to make storing fail: an existing file that is read-only, or a read-only folder in
// which the file is absent and cannot be created.
void TestTranslations::choiceThatCannotBeStoredIsTold_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file not writable") << false;
    QTest::newRow("folder not writable") << true;
}

// Run as a user for whom the modes count: the mark stays on what is stored.
void TestTranslations::choiceThatCannotBeStoredIsTold()
{
    QFETCH(bool, folder);
    // The superuser is not held back by file modes, so under that account the write would succeed
    // and the test would prove nothing.
    TQM_RERUN_AS_NOBODY((QMap<QString, QString>{}));
    // Has to be stored while the file is still writable; it is the choice that must survive the
    // failed attempt.
    storeValue(QLatin1String(i18n::kLanguageKey), QStringLiteral("zh_CN"));
    const QString file = openAppSettings()->fileName();
    const QString dir = QFileInfo(file).absolutePath();
    if (folder)
        QVERIFY(QFile::remove(file));
    // The folder keeps its execute bit, without which the path inside it could not be reached at
    // all; only the right to create files is taken away.
    QVERIFY(QFile::setPermissions(folder ? dir : file,
                                  folder ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner));
    // Gives the rights back on every way out, including a failed check, so that the settings can
    // be cleared for the next test. In the folder case there is no file, and the second call then
    // has no effect.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    });
    MessageRecorder messages;
    QWidget window;
    QMenu help;
    QMenu *languages = languagemenu::add(&help, &window);
    const int marked = folder ? 0 : 1; // an absent file holds no choice: auto
    QVERIFY(languages->actions().at(marked)->isChecked());
    // Chooses English, which differs from the marked entry in both rows, so a mark that moves in
    // spite of the failure is noticed.
    languages->actions().at(2)->trigger();
    QCOMPARE(messages.texts().size(), 1);
    const QString text = messages.texts().constFirst();
    QVERIFY2(
        text.startsWith(QStringLiteral("无法保存语言的选择: ") + QDir::toNativeSeparators(file)),
        qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("请检查该文件及其文件夹是否可写。")));
    QVERIFY(languages->actions().at(marked)->isChecked());
    QVERIFY(!languages->actions().at(2)->isChecked());
}

// An empty setting means that nothing is stored, which the tool treats as auto. The rows pair
// settings with locales that point the other way, to show that a stored choice wins.
void TestTranslations::commandLineSpeaksTheChosenLanguage_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("told");
    QTest::newRow("auto, no locale") << QString() << QString() << "未知命令 'frobnicate'";
    QTest::newRow("auto, en_US.UTF-8") << QString() << "en_US.UTF-8"
                                       << "unknown command 'frobnicate'";
    QTest::newRow("en, C.UTF-8") << "en"
                                 << "C.UTF-8"
                                 << "unknown command 'frobnicate'";
    QTest::newRow("zh_CN, en_US.UTF-8") << "zh_CN"
                                        << "en_US.UTF-8"
                                        << "未知命令 'frobnicate'";
}

// tqm5516-cli tells people in the language of the same choice.
void TestTranslations::commandLineSpeaksTheChosenLanguage()
{
    QFETCH(QString, setting);
    QFETCH(QString, lang);
    QFETCH(QString, told);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcessEnvironment env = languageEnvironment(lang);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!setting.isEmpty()) {
        QSettings store(config.path() + QStringLiteral("/tqm5516/tqm5516.conf"),
                        QSettings::IniFormat);
        store.setValue(QLatin1String(i18n::kLanguageKey), setting);
        store.sync();
    }
    QProcess cli;
    cli.setProcessEnvironment(env);
    // An unknown command is enough to make the program speak: it ends with exit code 2 and an
    // error text, and no port or module is needed.
    cli.start(QStringLiteral(TQM_CLI_EXECUTABLE), {QStringLiteral("frobnicate")});
    QVERIFY(cli.waitForFinished(kWaitMs));
    QCOMPARE(cli.exitCode(), 2);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(told), qPrintable(err));
}

// Every entry of the translation is finished, none is left over from removed texts, and a
// translation keeps the placeholders of its source and no Chinese.
void TestTranslations::translationIsFinished()
{
    QString error;
    const QList<Entry> entries = readTs(QStringLiteral(TQM_TS_FILE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Guards against a file that parses but holds next to nothing, for which the loop below would
    // find no fault.
    QVERIFY(entries.size() > 100);
    // Faults are collected rather than checked one at a time, so a single run names all entries
    // that need work.
    QStringList faults;
    for (const Entry &e : entries) {
        const QString where = QStringLiteral("%1 \"%2\"").arg(e.context, e.source);
        // Any type at all is a fault here: unfinished, vanished or obsolete.
        if (!e.type.isEmpty())
            faults << where + QStringLiteral(": ") + e.type;
        // Plural forms are checked one by one, since one may be complete while another is empty or
        // has lost its %n.
        for (const QString &form : e.forms) {
            if (form.trimmed().isEmpty())
                faults << where + QStringLiteral(": no translation");
            // A marker missing from a form would drop its value from the shown text, and an extra
            // one would stay visible as %2. For a source with %1 and %2, a form holding only %1 is
            // reported.
            if (placeholders(e.source) != placeholders(form))
                faults << where + QStringLiteral(": placeholders differ in \"%1\"").arg(form);
        }
        if (textfit::hasChinese(e.translation))
            faults << where + QStringLiteral(": Chinese in \"%1\"").arg(e.translation);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// The translation is what the lupdate run of scripts/translations makes of the sources: a
// text added to the code without its English, or one that was changed, shows up here.
void TestTranslations::translationCoversTheSources()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("copy.ts"));
    // The script updates the file it is given, so it works on a copy and the translation in the
    // source tree stays as it is.
    QVERIFY(QFile::copy(QStringLiteral(TQM_TS_FILE), copy));
    QProcess run;
    // Both output channels are merged, so the failure text below holds whatever the script
    // printed.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(TQM_SOURCE_DIR "/scripts/translations"), {copy});
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
             qPrintable(QString::fromUtf8(run.readAll())));
    QString error;
    // Both reads share one error string. It is written only on failure, so the second read cannot
    // wipe out an error of the first, and a single check covers both.
    const QList<Entry> committed = readTs(QStringLiteral(TQM_TS_FILE), &error);
    const QList<Entry> current = readTs(copy, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList faults;
    // A text that is new or changed in the sources appears in the updated copy as an unfinished
    // entry.
    for (const Entry &e : current) {
        if (e.type == u"unfinished")
            faults
                << QStringLiteral("not in the translation yet: %1 \"%2\"").arg(e.context, e.source);
    }
    // The comparison of counts catches entries that were added or dropped without being marked as
    // unfinished.
    if (committed.size() != current.size())
        faults << QStringLiteral("the translation has %1 entries, the sources %2 (run "
                                 "scripts/translations)")
                      .arg(committed.size())
                      .arg(current.size());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// The check itself: a text one pixel too wide, a caption over a control of its frame, a list
// entry wider than its field and a Chinese text are all found; the same controls with room
// for their texts are not.
void TestTranslations::fitCheckFindsFaults()
{
    // Builds four controls with one known fault each, expects exactly those four, then mends each
    // and expects none. The geometry is tied to the fonts set here, so a change of font size means
    // choosing the widths again.
    QWidget window;
    window.setFixedSize(300, 200);
    window.setFont(songFont(14.25));
    auto *write = new QPushButton(QStringLiteral("Write"), &window);
    write->setObjectName(QStringLiteral("write"));
    write->setGeometry(0, 0, 47, 25);
    auto *frame = new QGroupBox(QStringLiteral("Calibration value"), &window);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(0, 40, 220, 60);
    auto *corner = new QPushButton(QStringLiteral("all"), frame);
    corner->setObjectName(QStringLiteral("corner"));
    corner->setFont(songFont(9));
    // At x = 60 the small button lies over the caption of its frame. Moved to 176 further down, it
    // is clear of the caption.
    corner->setGeometry(60, 0, 40, 19);
    auto *list = new QComboBox(&window);
    list->setObjectName(QStringLiteral("list"));
    list->setFont(songFont(10.5));
    list->addItems({QStringLiteral("PT100"), QStringLiteral("unsupported")});
    // Of the two entries only the second is too wide for 81 pixels. The first must not be
    // reported, which shows that entries are measured one at a time.
    list->setGeometry(0, 110, 81, 22);
    auto *label = new QLabel(QStringLiteral("读取"), &window);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(0, 140, 100, 25);
    // The style decides how much room a control leaves for its text, so the tool's own style is
    // set before anything is measured.
    useFormStyle(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QStringList found = textfit::faults(&window);
    // Looks for a fault by its beginning, so the exact pixel numbers that follow may differ.
    const auto has = [&found](const QString &start) {
        return std::any_of(found.cbegin(), found.cend(),
                           [&start](const QString &f) { return f.startsWith(start); });
    };
    QVERIFY2(has(QStringLiteral("write (QPushButton): text \"Write\" needs")),
             qPrintable(found.join(u'\n')));
    QVERIFY2(has(QStringLiteral("frame (QGroupBox): title over corner")),
             qPrintable(found.join(u'\n')));
    QVERIFY2(has(QStringLiteral("list (QComboBox): item 1 \"unsupported\" needs")),
             qPrintable(found.join(u'\n')));
    QVERIFY2(has(QStringLiteral("label (QLabel): text is still Chinese")),
             qPrintable(found.join(u'\n')));
    // An exact count also rules out false reports, such as one for the first list entry.
    QCOMPARE(found.size(), 4);

    // One repair for each fault: a wider button, the small button moved off the caption, the long
    // entry removed and the Chinese text replaced.
    write->setGeometry(0, 0, 60, 25);
    corner->move(176, 0);
    list->removeItem(1);
    label->setText(QStringLiteral("Read"));
    const QStringList none = textfit::faults(&window);
    QVERIFY2(none.isEmpty(), qPrintable(none.join(u'\n')));
}

// Two windows in two languages give 4 rows with an invalid size, which means no particular screen.
// Seven further windows on two screens in two languages give 28, so there are 32 rows in all.
void TestTranslations::windowTextsFit_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QSize>("screen"); // the available area it opens on; none: as it is
    for (const char *window : {"main window", "splash"}) {
        QTest::addRow("%s in English", window) << QString::fromLatin1(window) << true << QSize();
        QTest::addRow("%s in Chinese", window) << QString::fromLatin1(window) << false << QSize();
    }
    // Every other window opens whole on a common laptop and on a small netbook.
    for (const char *window : {"live view", "find modules", "module configuration",
                               "traffic window", "user guide", "new module", "offset calibration"})
        for (const QSize screen : kScreens)
            for (const bool english : {true, false})
                QTest::addRow("%s in %s at %dx%d", window, english ? "English" : "Chinese",
                              screen.width(), screen.height())
                    << QString::fromLatin1(window) << english << screen;
}

// Every control of the window with its texts in the window's fonts: nothing wider or taller
// than its control, no caption over a control, and in English nothing Chinese left.
void TestTranslations::windowTextsFit()
{
    QFETCH(QString, window);
    QFETCH(bool, english);
    QFETCH(QSize, screen);
    QScreen *on = QGuiApplication::primaryScreen();
    if (screen.isValid()) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        // Screens are matched by their free area, not their full size, because that is the room a
        // window may use.
        const auto found = std::find_if(screens.cbegin(), screens.cend(), [&](QScreen *s) {
            return s->availableGeometry().size() == screen;
        });
        if (found == screens.cend())
            QSKIP("no screen of that size here (the offscreen platform of this test has each)");
        on = *found;
    }
    LanguageFor language(english ? i18n::Language::English : i18n::Language::Chinese);
    QVERIFY(language.ok);
    MessageRecorder messages;
    QTemporaryDir dir;
    const auto module = startModule(dir, QStringLiteral("module"));
    mapPorts({{1, module->linkPath()}});

    // The pointer owner keeps the first window alive, while shown points at the window to be
    // measured, which may be one that the main window opened.
    std::unique_ptr<QWidget> owner;
    QWidget *shown = nullptr;
    if (window == u"splash") {
        owner = std::make_unique<frmSplash>();
        shown = owner.get();
    } else {
        owner = std::make_unique<frmMain>();
        shown = owner.get();
        // The main window is put on the wanted screen before it is shown and before it opens
        // another window, so that the other window has this screen to go by.
        owner->setScreen(on);
        owner->move(on->availableGeometry().topLeft());
        owner->show();
        // The other windows open from 工具 and 帮助, in their order.
        const QMap<QString, std::tuple<int, int, const char *>> tools{
            {QStringLiteral("live view"), {1, 0, "LiveView"}},
            {QStringLiteral("find modules"), {1, 2, "FindModules"}},
            {QStringLiteral("module configuration"), {1, 1, "ModuleConfig"}},
            {QStringLiteral("traffic window"), {1, 3, "TrafficWindow"}},
            {QStringLiteral("user guide"), {2, 0, "GuideWindow"}},
            {QStringLiteral("new module"), {1, 4, "NewModule"}},
            {QStringLiteral("offset calibration"), {1, 5, "Calibration"}}};
        // The main window has no entry in this table and is measured as it stands.
        if (tools.contains(window)) {
            auto *bar = owner->findChild<QMenuBar *>();
            QVERIFY(bar);
            // The three parts are the menu's place in the bar, the entry's place in that menu and
            // the class of the window it opens. For offset calibration, {1, 5} is the sixth entry
            // of 工具.
            const auto [menuPosition, position, className] = tools.value(window);
            QMenu *menu = bar->actions().at(menuPosition)->menu();
            QVERIFY(menu);
            QList<QAction *> entries;
            // Separators are left out so that the positions count real entries; a new entry in the
            // middle of a menu shifts the numbers in the table above.
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    entries << a;
            entries.at(position)->trigger();
            // Cleared first, so that an entry that opens nothing fails the check instead of having
            // the main window measured in its place.
            shown = nullptr;
            // The window is found by its class name among the visible top-level widgets, because
            // the menu entry hands back no pointer.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->inherits(className))
                    shown = w;
            QVERIFY2(shown, className);
        }
    }
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    if (qEnvironmentVariableIsSet("TQM_FIT_REPORT"))
        qInfo().noquote() << textfit::measurements(shown).join(u'\n');
    QStringList faults = textfit::faults(shown);
    if (screen.isValid()) {
        // The whole frame on the screen's free area, every control whole inside it.
        const QRect area = on->availableGeometry();
        // The frame includes the title bar and borders, which must also lie inside the free area.
        if (!area.contains(shown->frameGeometry()))
            faults << QStringLiteral("the window's frame %1,%2 %3x%4 is not inside %5,%6 %7x%8")
                          .arg(shown->frameGeometry().x())
                          .arg(shown->frameGeometry().y())
                          .arg(shown->frameGeometry().width())
                          .arg(shown->frameGeometry().height())
                          .arg(area.x())
                          .arg(area.y())
                          .arg(area.width())
                          .arg(area.height());
        faults << textfit::layoutFaults(shown);
    }
    // Every page of a window with tabs.
    for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
        // Starts at 1 because the first page was in front during the check above; pages behind it
        // have to be brought forward before their controls can be measured.
        for (int i = 1; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            faults << textfit::faults(shown);
            if (screen.isValid())
                faults << textfit::layoutFaults(shown);
        }
        // Goes back to the first page, which is also the one that the picture further down shows.
        tabs->setCurrentIndex(0);
    }
    // Controls outside the tabs are measured again with each page, so the same fault can be listed
    // several times.
    faults.removeDuplicates();
    // The guide's text is a document of its own language, which links to the other one.
    if (window == u"user guide")
        faults.removeIf([](const QString &f) {
            return f.contains(QLatin1String("(QTextBrowser): content is still Chinese"));
        });
    if (!english) // Chinese is the source: only the fit counts
        faults.removeIf(
            [](const QString &f) { return f.contains(QLatin1String("still Chinese")); });
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    // Opening a window must not bring up a message, which would point to a problem other than the
    // layout.
    QVERIFY(messages.texts().isEmpty());

    // scripts/language-screenshots: the pictures of what was checked.
    if (const QString dir = qEnvironmentVariable("TQM_SHOT_DIR"); !dir.isEmpty()) {
        const QString size =
            screen.isValid() ? QStringLiteral("-%1").arg(screen.width()) : QString();
        // The name is built from window, size and language: the live view on the larger screen
        // gives live-view-1366-en.png, and the main window, which has no size, gives
        // main-window-en.png.
        const QString file = QStringLiteral("%1/%2%3-%4.png")
                                 .arg(dir, QString(window).replace(u' ', u'-'), size,
                                      english ? QStringLiteral("en") : QStringLiteral("zh_CN"));
        // The splash's texts are in its lowest part, below the picture.
        const QRect part = window == u"splash"
                               ? QRect(0, 600, shown->width(), shown->height() - 600)
                               : shown->rect();
        QVERIFY2(shown->grab(part).save(file), qPrintable(file));
    }
}

// Seven scenes on two screens in two languages, 28 rows. The name of the scene steers the branches
// of the test, so the two lists have to match.
void TestTranslations::laterTextsFit_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QSize>("screen");
    for (const char *scene :
         {"live view polling", "live view without reply", "live view period too short",
          "live view line lost", "module configuration read", "find modules stations",
          "find modules cancelled"})
        for (const QSize screen : kScreens)
            for (const bool english : {true, false})
                QTest::addRow("%s in %s at %dx%d", scene, english ? "English" : "Chinese",
                              screen.width(), screen.height())
                    << QString::fromLatin1(scene) << english << screen;
}

// What a window shows once it has worked: its tables filled, its status lines, the no-reply and
// loss notes and the messages. Every text fits its control, and in English none is Chinese.
void TestTranslations::laterTextsFit()
{
    QFETCH(QString, scene);
    QFETCH(bool, english);
    QFETCH(QSize, screen);
    // Stays null if no screen has the size of the row, and the row is then skipped rather than
    // failed.
    QScreen *on = nullptr;
    for (QScreen *s : QGuiApplication::screens())
        if (s->availableGeometry().size() == screen)
            on = s;
    if (!on)
        QSKIP("no screen of that size here (the offscreen platform of this test has each)");
    LanguageFor language(english ? i18n::Language::English : i18n::Language::Chinese);
    QVERIFY(language.ok);
    MessageRecorder messages;
    QTemporaryDir dir;
    sim::ModuleSimulator::Options options;
    const auto module = startModule(dir, QStringLiteral("COM1"), options);
    const std::unique_ptr<frmMain> window = openWindowOn(*module, options);
    QVERIFY(window->oComm()->PortOpen());
    window->setScreen(on);
    window->move(on->availableGeometry().topLeft());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // 工具's entries in their order: 实时监测, 模块配置, 查找模块.
    const auto openTool = [&](int position, const char *className) -> QWidget * {
        QMenu *tools = window->toolsMenu();
        QList<QAction *> entries;
        for (QAction *a : tools->actions())
            if (!a->isSeparator())
                entries << a;
        // Triggers the entry and then looks for the window by class name. The result is null when
        // none became visible, which the callers check before they use it.
        entries.at(position)->trigger();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits(className))
                return w;
        return nullptr;
    };
    QWidget *shown = nullptr;
    if (scene.startsWith(u"live view")) {
        // The cast relies on openTool having matched the class by name; the name and the type
        // given here must belong together.
        auto *view = static_cast<LiveView *>(openTool(0, "LiveView"));
        QVERIFY(view);
        shown = view;
        QVERIFY(QTest::qWaitForWindowExposed(view));
        Ui::LiveView *ui = view->ui();
        ui->resistanceBox->setChecked(true);
        QTableWidget *table = ui->channelTable;
        // A module that hears but does not answer brings up the no-reply note.
        if (scene == u"live view without reply") {
            module->setMuted(true);
        } else if (scene == u"live view period too short") {
            ui->periodList->setCurrentIndex(0); // 0.5 s
            // With 300 ms added to a reply, two replies already take 600 ms, more than the period
            // of 500 ms, so the note about the period appears.
            module->setExtraReplyDelay(std::chrono::milliseconds(300));
        }
        if (scene == u"live view polling")
            ui->periodList->setCurrentIndex(0); // 0.5 s: a few cycles for the plot
        const QString log = dir.filePath(QStringLiteral("live.csv"));
        // The log is started before polling, so that the first cycle is already written to it and
        // the status line shows its count of rows.
        QVERIFY(view->startLog(log));
        view->start();
        // Waits for several rows here, because the status line is to be seen in its plural
        // wording.
        if (scene == u"live view polling") {
            // A header and five rows.
            QTRY_VERIFY_WITH_TIMEOUT(csvLineCount(log) >= 6, kWaitMs);
            // "1 rows" no more.
            if (english)
                QVERIFY2(ui->statusLine->text().contains(QStringLiteral(" rows)")),
                         qPrintable(ui->statusLine->text()));
        }
        // The two scenes with a working module wait until three cells of the first row are filled;
        // the other two wait for the note, since their point is the text it shows.
        if (scene == u"live view polling" || scene == u"live view line lost")
            QTRY_VERIFY_WITH_TIMEOUT(!table->item(0, 1)->text().isEmpty() &&
                                         !table->item(0, 8)->text().isEmpty() &&
                                         !table->item(0, 3)->text().isEmpty(),
                                     kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!ui->periodNote->isHidden(), kWaitMs);
        // The module stops only after the table has filled, so the window is measured with values
        // and the loss message together.
        if (scene == u"live view line lost") {
            module->stop(); // the adapter goes
            // Polling has to end by itself after the loss; nothing in this branch stops it.
            QTRY_VERIFY_WITH_TIMEOUT(!view->polling(), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(messages.messages().size(), 1, kWaitMs);
        } else {
            // Ends polling so that the texts no longer change while they are measured.
            view->stop();
        }
    } else if (scene == u"module configuration read") {
        auto *config = static_cast<ModuleConfig *>(openTool(1, "ModuleConfig"));
        QVERIFY(config);
        shown = config;
        QVERIFY(QTest::qWaitForWindowExposed(config));
        // Connected before the click, so that a quick end of the reading is not missed.
        QSignalSpy finished(config, &ModuleConfig::workFinished);
        config->ui()->readAllButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    } else {
        auto *find = static_cast<FindModules *>(openTool(2, "FindModules"));
        QVERIFY(find);
        shown = find;
        QVERIFY(QTest::qWaitForWindowExposed(find));
        Ui::FindModules *ui = find->ui();
        ui->spinFirst->setValue(1);
        // The range up to 247 is long enough for the cancel to fall in the middle of the scan,
        // while three stations are enough for a scan that runs to its end.
        ui->spinLast->setValue(scene == u"find modules cancelled" ? 247 : 3);
        find->startStationScan();
        if (scene == u"find modules cancelled") {
            // Cancels only once a station is listed, so the window is measured with a filled table
            // as well as its cancelled state.
            QTRY_VERIFY_WITH_TIMEOUT(ui->tableStations->rowCount() > 0, kWaitMs);
            find->cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!find->running(), kWaitMs);
        // There is one module on the line, so one row is right for the full scan and for the
        // cancelled one.
        QCOMPARE(ui->tableStations->rowCount(), 1);
    }
    // Lets pending layout and text updates happen before the controls are measured.
    QCoreApplication::processEvents();

    QStringList faults = textfit::faults(shown) + textfit::layoutFaults(shown);
    // Messages are caught by the recorder and not shown as controls, so the fit check does not see
    // them and their language is tested here.
    for (const QString &text : messages.texts())
        if (textfit::hasChinese(text))
            faults << QStringLiteral("message is still Chinese: \"%1\"").arg(text);
    faults.removeDuplicates();
    // The message lines added above contain the same words and are dropped along with the others,
    // so in Chinese only real misfits remain.
    if (!english) // Chinese is the source: only the fit counts
        faults.removeIf(
            [](const QString &f) { return f.contains(QLatin1String("still Chinese")); });
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

    // scripts/language-screenshots: the windows at work.
    const QString shots = qEnvironmentVariable("TQM_SHOT_DIR");
    // Pictures are taken of two scenes only; for the rest the check alone counts.
    if (!shots.isEmpty() &&
        (scene == u"live view polling" || scene == u"module configuration read")) {
        const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                 .arg(shots, QString(scene).replace(u' ', u'-'))
                                 .arg(screen.width())
                                 .arg(english ? QStringLiteral("en") : QStringLiteral("zh_CN"));
        QVERIFY2(shown->grab().save(file), qPrintable(file));
    }
}

// The same enable row is looked for in two shapes: as a line of the CSV with its commas, and as
// the words of the PDF with single blanks between them.
void TestTranslations::recordFollowsTheLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("enableRow"); // the record CSV's line of CH1's enable
    QTest::addColumn<QString>("pdfWords");  // words of the PDF's enable row
    QTest::newRow("English") << true << "Enable,CH1,,On,1,"
                             << "Enable On";
    QTest::newRow("Chinese") << false << QStringLiteral("使能,CH1,,开启,1,")
                             << QStringLiteral("使能 开启");
}

// The commissioning record is for people: its CSV, like its PDF, speaks the tool's language.
void TestTranslations::recordFollowsTheLanguage()
{
    QFETCH(bool, english);
    QFETCH(QString, enableRow);
    QFETCH(QString, pdfWords);
    LanguageFor language(english ? i18n::Language::English : i18n::Language::Chinese);
    QVERIFY(language.ok);
    MessageRecorder messages;
    QTemporaryDir dir;
    sim::ModuleSimulator::Options options;
    const auto module = startModule(dir, QStringLiteral("COM1"), options);
    const std::unique_ptr<frmMain> window = openWindowOn(*module, options);
    QVERIFY(window->oComm()->PortOpen());
    // Works on the scheduler of the main window, and is declared after that window so that it is
    // destroyed first.
    ModuleConfig config(window->scheduler());
    // The station has to be the simulator's own address, otherwise the reading gets no answer and
    // the record stays without values.
    config.setStation(options.address);
    config.show();
    QSignalSpy finished(&config, &ModuleConfig::workFinished);
    config.ui()->readAllButton->click();
    // The export waits for the end of the reading, so the enable row has a value from the module.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const QString csvPath = dir.filePath(QStringLiteral("record.csv"));
    // The same call produces both kinds of record; the ending of the path is what differs between
    // the two uses.
    QVERIFY(config.exportRecord(csvPath));
    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(csvFile.readAll());
    QVERIFY2(csv.contains(enableRow), qPrintable(csv));
    const QString pdfPath = dir.filePath(QStringLiteral("record.pdf"));
    QVERIFY(config.exportRecord(pdfPath));
    QProcess pdftotext;
    // The dash sends the extracted text to standard output. Simplifying it turns the line breaks
    // and gaps of the page layout into single blanks, so that cells standing apart in the table
    // read "Enable On".
    pdftotext.start(QStringLiteral("pdftotext"), {pdfPath, QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(kWaitMs));
    const QString pdf = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
    QVERIFY2(pdf.contains(pdfWords), qPrintable(pdf));
    // Looks for Chinese anywhere in the record, which catches headings and notes beyond the one
    // row compared above. The Chinese record needs no such check.
    if (english) {
        QVERIFY2(!textfit::hasChinese(csv), qPrintable(csv));
        QVERIFY2(!textfit::hasChinese(pdf), qPrintable(pdf));
    }
    QVERIFY(messages.texts().isEmpty());

    // scripts/language-screenshots: the record's page as a reader shows it.
    if (const QString shots = qEnvironmentVariable("TQM_SHOT_DIR"); !shots.isEmpty()) {
        // Given without an ending, because pdftoppm adds .png itself; with -singlefile it adds no
        // page number.
        const QString file =
            QStringLiteral("%1/commissioning-record-%2")
                .arg(shots, english ? QStringLiteral("en") : QStringLiteral("zh_CN"));
        QProcess pdftoppm;
        pdftoppm.start(QStringLiteral("pdftoppm"),
                       {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                        QStringLiteral("-singlefile"), pdfPath, file});
        QVERIFY(pdftoppm.waitForFinished(kWaitMs));
        QVERIFY2(pdftoppm.exitCode() == 0, pdftoppm.readAllStandardError().constData());
    }
}

// One and two changed values are the smallest pair that separates the singular from the plural
// form.
void TestTranslations::differencesCountedInEnglish_data()
{
    QTest::addColumn<int>("changed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("view");
    QTest::newRow("one") << 1 << "Compare finished: 1 difference: CH1 K"
                         << ": 1 difference, marked yellow";
    QTest::newRow("two") << 2 << "Compare finished: 2 differences: CH1 K"
                         << ": 2 differences, marked yellow";
}

// "1 differences" no more: the count picks its plural form.
void TestTranslations::differencesCountedInEnglish()
{
    QFETCH(int, changed);
    QFETCH(QString, status);
    QFETCH(QString, view);
    LanguageFor language(i18n::Language::English);
    QVERIFY(language.ok);
    MessageRecorder messages;
    QTemporaryDir dir;
    sim::ModuleSimulator::Options options;
    const auto module = startModule(dir, QStringLiteral("COM1"), options);
    const std::unique_ptr<frmMain> window = openWindowOn(*module, options);
    QVERIFY(window->oComm()->PortOpen());
    ModuleConfig config(window->scheduler());
    config.setStation(options.address);
    config.show();
    QSignalSpy finished(&config, &ModuleConfig::workFinished);
    config.readAll();
    // The values read here are the side that the later comparison is made against, so the reading
    // must be over before the registers are changed.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    // Changes registers in the module behind the window's back, starting at the K of CH1. For two
    // changes CH1 gets 12345 and CH2 gets 12346, so the number of differences equals the column
    // changed.
    for (int ch = 0; ch < changed; ++ch)
        module->setReg(static_cast<std::uint16_t>(reg::kKBase + ch), std::uint16_t(12345 + ch));
    config.compare();
    // The spy goes on counting from the reading, so the end of the comparison is the second signal
    // and not the first.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    // Compares only the beginning, which names the first changed value; for two changes more text
    // follows it.
    QVERIFY2(config.statusText().startsWith(status), qPrintable(config.statusText()));
    QVERIFY2(config.ui()->viewLabel->text().endsWith(view),
             qPrintable(config.ui()->viewLabel->text()));
    QVERIFY(messages.texts().isEmpty());
}

// "Logging to ... (1 rows)" no more.
void TestTranslations::logRowsCountedInEnglish()
{
    LanguageFor language(i18n::Language::English);
    QVERIFY(language.ok);
    MessageRecorder messages;
    QTemporaryDir dir;
    sim::ModuleSimulator::Options options;
    const auto module = startModule(dir, QStringLiteral("COM1"), options);
    const std::unique_ptr<frmMain> window = openWindowOn(*module, options);
    QVERIFY(window->oComm()->PortOpen());
    // The view gets the scheduler and a function that tells whether the port is open. The function
    // refers to the main window, which therefore has to outlive the view.
    LiveView view(window->scheduler(), [&] { return window->oComm()->PortOpen(); });
    view.show();
    // With the longest period the log stays at one row long enough for the singular wording to be
    // read; a short period could write the second row first.
    view.ui()->periodList->setCurrentIndex(int(LiveView::kPeriodsMs.size()) - 1); // one a minute
    const QString log = dir.filePath(QStringLiteral("live.csv"));
    QVERIFY(view.startLog(log));
    view.start();
    // Two lines are the header and the first row of values.
    QTRY_VERIFY_WITH_TIMEOUT(csvLineCount(log) == 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(view.ui()->statusLine->text().endsWith(QStringLiteral(" (1 row)")),
                             kWaitMs);
    view.stop();
    QVERIFY(messages.texts().isEmpty());
}

// What the buttons, the port panel and the scan tell in English.
void TestTranslations::englishWindowSaysEverythingInEnglish()
{
    LanguageFor language(i18n::Language::English);
    QVERIFY(language.ok);
    MessageRecorder messages;
    QTemporaryDir dir;
    const sim::ModuleSimulator::Options options;
    const auto module = startModule(dir, QStringLiteral("module"), options);
    const std::unique_ptr<frmMain> opened = openWindowOn(*module, options);
    frmMain &window = *opened;
    auto *ui = window.ui();
    // The helper leaves the port open; closing it sets up the refused request further down and
    // brings the panel back to its closed state.
    QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
    // The first 19 characters are exactly the compared name with its trailing blank.
    QCOMPARE(window.windowTitle().left(19), QStringLiteral("TQM5516 Debug Tool "));
    QCOMPARE(ui->cmdOpenPort->text(), QStringLiteral("Open"));
    QCOMPARE(ui->Command10->text(), QStringLiteral("Set"));
    QCOMPARE(ui->Frame2->title(), QStringLiteral("Offset (0.01 °C)"));
    QCOMPARE(ui->CH_EN->itemText(0), QStringLiteral("Off"));
    QCOMPARE(ui->cmdClosePort->text(), QStringLiteral("Close"));
    // The whole monitor is compared, so this line has to be the only one written up to now,
    // closing the port included.
    QCOMPARE(monitorLines(window),
             QStringList{QStringLiteral("This tool does not support 43000 bit/s")});

    // The port is closed: the request is refused with the pipeline's message.
    ui->CHx->setCurrentIndex(0);
    QTest::mouseClick(ui->Command8, Qt::LeftButton);
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("The serial port is not open!")});
    messages.clear();

    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window.oComm()->PortOpen());
    // Just beyond what a register can hold: the largest value accepted is 65535.
    ui->Array_Rp->setText(QStringLiteral("70000"));
    QTest::mouseClick(ui->Command10, Qt::LeftButton);
    QCOMPARE(messages.texts(),
             QStringList{QStringLiteral("K must be a whole number from -32768 to 65535")});
    messages.clear();
    // The box counts in hundredths of a degree, so half a degree is typed as 50 and a decimal
    // fraction is refused with that hint.
    ui->just1->setText(QStringLiteral("0.5"));
    QTest::mouseClick(ui->Command3, Qt::LeftButton);
    QCOMPARE(messages.texts(),
             QStringList{QStringLiteral("Offset must be a whole number from -32768 to 32767 "
                                        "(in 0.01 °C: type 50 for 0.5 °C)")});
    messages.clear();
    ui->Slaveaddr->setText(QStringLiteral("300"));
    QTest::mouseClick(ui->Command8, Qt::LeftButton);
    // The expected text is looked up through the translation itself, so the wording may change
    // freely. On its own this would also pass if nothing were translated, which is why the next
    // check wants an English beginning.
    QCOMPARE(messages.texts(),
             QStringList{Pipeline::tr("站地址须为 0 到 255 之间的整数 (0 为广播地址)")});
    QVERIFY(messages.texts().constFirst().startsWith(QStringLiteral("The station address must")));
    messages.clear();

    // A read that is answered: the monitor's direction words in English, the frames as they are.
    ui->Slaveaddr->setText(QString::number(options.address));
    ui->CHx->setCurrentIndex(0);
    QTest::mouseClick(ui->Command8, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(window).contains(QStringLiteral("Received: ")), kWaitMs);
    const QStringList lines = monitorLines(window);
    // A direction word and its frame are on separate lines, the frame directly below the word.
    const qsizetype sent = lines.indexOf(QStringLiteral("Sent: "));
    QVERIFY(sent >= 0);
    // A read request: station 01, function 03, first register 0028, a count of 0001, then the two
    // checksum bytes. Frames are data and look alike in both languages.
    QCOMPARE(lines.at(sent + 1), QStringLiteral("01 03 00 28 00 01 04 02"));
    QVERIFY(messages.texts().isEmpty());

    // 帮助 → 关于 in English, the default licence too.
    auto *bar = window.findChild<QMenuBar *>();
    QVERIFY(bar);
    QMenu *help = bar->actions().at(2)->menu();
    QCOMPARE(bar->actions().at(2)->text(), QStringLiteral("&Help"));
    // Taken as the menu lists them, separators included, so position 2 counts any separator before
    // it.
    QList<QAction *> helpEntries = help->actions();
    QCOMPARE(helpEntries.at(2)->text(), QStringLiteral("&About"));
    messages.clear();
    helpEntries.at(2)->trigger();
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().constFirst().title, QStringLiteral("About"));
    const QString about = messages.texts().constFirst();
    // The parts are checked separately because the details between them depend on the build. The
    // search for Chinese covers the whole text, the licence included.
    QVERIFY2(about.startsWith(QStringLiteral("TQM5516 Debug Tool V")) &&
                 about.contains(QStringLiteral("\r\nBuilt on Qt ")) &&
                 about.contains(QStringLiteral("\r\nLicence: ")) && !textfit::hasChinese(about),
             qPrintable(about));
    messages.clear();

    // The scan's lines and an exception's meaning.
    QCOMPARE(detectlog::startLine(3, 9600), QStringLiteral("Detecting: COM-3, baud rate = 9600"));
    // The last argument tells whether the port answered; false gives the words for no answer.
    QCOMPARE(detectlog::endLine(3, 9600, false),
             QStringLiteral("Checked: COM-3, baud rate = 9600, no answer"));
    QCOMPARE(detectlog::doneLine(), QStringLiteral("Detection finished!"));
    QCOMPARE(modbus::exceptionMeaning(2), QStringLiteral("illegal data address"));
}

// Codes, names of the code table, rates and channel names are the same in both languages.
void TestTranslations::dataStaysData()
{
    // Builds a complete window in the given language and returns the entries of its lists by
    // object name. The language is declared before the window, so it is still installed while the
    // window is taken down.
    const auto lists = [](i18n::Language inLanguage) {
        LanguageFor language(inLanguage);
        MessageRecorder messages;
        mapPorts({});
        frmMain window;
        QMap<QString, QStringList> items;
        for (QComboBox *list : window.findChildren<QComboBox *>()) {
            for (int i = 0; i < list->count(); ++i)
                items[list->objectName()] << list->itemText(i);
        }
        return items;
    };
    const QMap<QString, QStringList> chinese = lists(i18n::Language::Chinese);
    const QMap<QString, QStringList> english = lists(i18n::Language::English);
    for (const char *name :
         {"Array_type_CH1", "CHx", "Combt", "StopBit", "Parity", "usart_stop", "usart_PS"}) {
        // A name that does not exist gives an empty list in both languages, and the comparison
        // below would pass on two empty lists.
        QVERIFY(!chinese.value(QLatin1String(name)).isEmpty());
        QCOMPARE(english.value(QLatin1String(name)), chinese.value(QLatin1String(name)));
    }
    QCOMPARE(english.value(QStringLiteral("Array_type_CH1")).at(10), QStringLiteral("+-100mV"));
    QCOMPARE(english.value(QStringLiteral("CHx")).at(7), QStringLiteral("CH8"));
    // Words among the module's rates are words.
    QCOMPARE(english.value(QStringLiteral("bt")).mid(0, 3),
             (QStringList{QStringLiteral("n/a"), QStringLiteral("n/a"), QStringLiteral("1200")}));
}

// The third row repeats the first after the English one, to show that Qt's own Chinese texts
// return after a change of language.
void TestTranslations::qtDialogsSpeakTheChosenLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("lookIn");
    // Qt's own texts from its translation qtbase_zh_CN; English is built into Qt.
    QTest::newRow("Chinese") << false
                             << QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"),
                                            QStringLiteral("取消")}
                             << QStringLiteral("查找范围：");
    QTest::newRow("English") << true << QStringList{"&Yes", "&No", "Cancel"} << "Look in:";
    QTest::newRow("Chinese again")
        << false
        << QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"), QStringLiteral("取消")}
        << QStringLiteral("查找范围：");
}

// The buttons of a message box and the labels of a file dialog, which Qt makes itself, are in
// the program's language too.
void TestTranslations::qtDialogsSpeakTheChosenLanguage()
{
    QFETCH(bool, english);
    QFETCH(QStringList, buttons);
    QFETCH(QString, lookIn);
    const LanguageFor language(english ? i18n::Language::English : i18n::Language::Chinese);
    QVERIFY(language.ok);

    // The box is not shown: its buttons exist as soon as it is made, and their texts can be read
    // from them.
    QMessageBox box(QMessageBox::Question, QStringLiteral("-"), QStringLiteral("-"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QStringList shown;
    // The order is given here and matches the column buttons; the order on screen depends on the
    // platform.
    for (const QMessageBox::StandardButton b :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
        shown << box.button(b)->text();
    QCOMPARE(shown, buttons);

    QFileDialog dialog;
    // A native dialog would be drawn by the system without Qt's labels, and there would be nothing
    // to compare.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // This is the name Qt itself gives the label inside its dialog; the next line reports it if
    // the label is not found under that name.
    const auto *label = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), lookIn);
}

// Normally runs the tests. With the child variable set it does just the start-up step, prints
// three lines for startUpUsesTheChoice and ends, without touching the test settings or the screen
// set-up.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TQM_LANGUAGE_CHILD")) {
        // The program's own start-up step, then what it made of the caption and a button.
        QApplication app(argc, argv);
        // The name is set before the language is installed, since it belongs to where the settings
        // are looked for; the parent has written its file under the same name.
        QApplication::setApplicationName(QStringLiteral("tqm5516"));
        const i18n::Language language = i18n::installFromSettings();
        // The order of the three lines is fixed: the parent reads the language code, the caption
        // and the button text by position.
        QTextStream(stdout) << (language == i18n::Language::English ? "en" : "zh_CN") << '\n'
                            << appinfo::mainWindowCaption() << '\n'
                            << QCoreApplication::translate("frmMain", "打开") << '\n';
        return 0;
    }
    // Comes before the application is made and before any test runs, so that nothing reads or
    // clears the user's own settings.
    testsupport::isolateSettings();
    // Without a display, the screens of kScreens side by side, the first the primary one.
    QTemporaryDir screens;
    // Applies only when the plain offscreen platform is asked for. With a real display its own
    // screens are used, and rows that want another size are skipped.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QJsonArray list;
        // The left edge of the next screen: the first lies at 0 and the second at 1366, so the two
        // do not overlap and a window's position tells which one it is on.
        int x = 0;
        for (const QSize size : kScreens) {
            list.append(QJsonObject{{"name", QStringLiteral("screen%1").arg(size.width())},
                                    {"x", x},
                                    {"y", 0},
                                    {"width", size.width()},
                                    {"height", size.height()},
                                    {"logicalDpi", 96}});
            x += size.width();
        }
        QFile file(screens.filePath(QStringLiteral("screens.json")));
        // Ends the program at once, because without this file the size-bound rows would be skipped
        // and the run would look as if it had passed.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QJsonDocument(QJsonObject{{"screens", list}}).toJson()) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        // Closed so that the content is on disk before the platform plugin reads it.
        file.close();
        // Also for the runs of this program as another user.
        QFile::setPermissions(screens.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther);
        // Has to be set before the application below is made, which is when Qt loads the platform
        // and its screens. The directory object lives until main returns, so the file stays there
        // for child processes too.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tqm5516"));
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_translations.moc"
