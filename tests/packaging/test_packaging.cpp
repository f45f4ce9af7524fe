// Packs the built tree with its own CPack configuration into a folder of this test and reads the
// package as dpkg would: control fields, file list, menu entry, and the programs it holds run
// from where it was unpacked. Nothing is installed on the machine.

#include "app/appinfo.h"
#include "app/fonts.h"
#include "i18n/language.h"

#include <QDir>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

namespace
{

// Outcome of one external program. The defaults describe a program that never started: exitCode
// stays -1, so a caller that compares it with 0 sees a failure, and err then holds Qt's own error
// text.
struct Result {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end and collects both output channels, which QProcess buffers meanwhile.
// It reports failure through the Result and asserts nothing itself, so each caller decides whether
// a non-zero exit is an error or an answer, as with dpkg --compare-versions in metHere().
Result run(const QString &program, const QStringList &arguments, int timeoutMs = 60000,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString();
        return result;
    }
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished)
        process.kill();
    // A program ended by a signal has no meaningful exit code; it becomes -1 so that a crash
    // cannot pass for success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Takes the answer of a program that prints one line, without its newline. Empty output gives an
// empty string.
QString firstLine(const Result &r)
{
    return r.out.section(u'\n', 0, 0).trimmed();
}

// One package name of a Depends field with its optional version condition, split so that op and
// version can be passed to dpkg unchanged.
struct Relation {
    QString name;
    QString op; // empty when no version is asked for
    QString version;
};
// One entry of a Depends field: any one of its alternatives satisfies it.
using Alternatives = QList<Relation>;

// Splits a Depends field at commas into entries and each entry at | into alternatives. "a1 (>=
// 2.0) | b1, c1:any" gives two entries: the first holds {a1, >=, 2.0} and {b1, "", ""}, the second
// {c1, "", ""}. An empty field gives an empty list. What cannot be read goes to errors, which must
// not be null.
QList<Alternatives> parseRelations(const QString &field, QStringList *errors)
{
    // The pattern is anchored at both ends, so a relation with anything left over counts as
    // unreadable instead of being half understood. The architecture qualifier after the colon is
    // matched but not captured, because names are compared without it.
    static const QRegularExpression relation(QStringLiteral(
        R"(^([a-z0-9][a-z0-9+.\-]+)(?::[a-z0-9\-]+)?(?:\s*\(\s*(<<|<=|=|>=|>>)\s*([^\s)]+)\s*\))?$)"));
    QList<Alternatives> result;
    for (const QString &entry : field.split(u',', Qt::SkipEmptyParts)) {
        Alternatives alternatives;
        for (const QString &part : entry.split(u'|')) {
            const QRegularExpressionMatch m = relation.match(part.trimmed());
            if (!m.hasMatch()) {
                *errors << part.trimmed();
                continue;
            }
            alternatives.append({m.captured(1), m.captured(2), m.captured(3)});
        }
        result.append(alternatives);
    }
    return result;
}

// The installed version of a package, empty when it is not installed.
QString installedVersion(const QString &package)
{
    const Result r =
        run(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}\t${Version}", package}, 20000);
    // The format string ends without a newline, so the second part is the bare version. The status
    // has to be checked as well as the exit code: dpkg still knows a package that was removed with
    // its configuration files kept, and answers for it with exit code 0.
    const QStringList parts = r.out.split(u'\t');
    if (r.exitCode != 0 || parts.size() != 2 ||
        parts.at(0) != QLatin1String("install ok installed"))
        return {};
    return parts.at(1);
}

// Tells whether an installed package satisfies one relation. A name without a condition is met by
// any installed version; otherwise dpkg compares, since Debian version order (epochs, tildes,
// revisions) is not string order.
bool metHere(const Relation &relation)
{
    const QString have = installedVersion(relation.name);
    if (have.isEmpty())
        return false;
    if (relation.op.isEmpty())
        return true;
    return run(QStringLiteral("dpkg"), {"--compare-versions", have, relation.op, relation.version})
               .exitCode == 0;
}

// The package that owns a file, after the names under which dpkg may know it (a merged /usr
// makes /lib and /usr/lib one folder, but dpkg keeps the name that the package shipped).
QString owningPackage(const QString &path)
{
    // For /lib/x/liba.so.1 that links to liba.so.1.2 under a merged /usr, the list becomes that
    // path, /usr/lib/x/liba.so.1.2 and /usr/lib/x/liba.so.1. The third matters when the link and
    // its target come from different packages: it keeps the link's own name in the real folder.
    QStringList candidates{path};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty()) {
        candidates << canonical
                   << QFileInfo(canonical).absolutePath() + u'/' + QFileInfo(path).fileName();
    }
    // Each name is also tried with /usr added or taken away. The loop walks a copy because it
    // appends to candidates. mid(4) drops "/usr" and keeps the next slash, so /usr/lib/a becomes
    // /lib/a.
    for (const QString &c : QStringList(candidates)) {
        if (c.startsWith(QLatin1String("/usr/")))
            candidates << c.mid(4);
        else
            candidates << QStringLiteral("/usr") + c;
    }
    candidates.removeDuplicates();
    for (const QString &candidate : candidates) {
        const Result r = run(QStringLiteral("dpkg"), {"-S", candidate}, 20000);
        // dpkg -S fails for a name it has no record of, which is expected for some of the
        // candidates; the next one is tried.
        if (r.exitCode != 0)
            continue;
        for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("diversion by")))
                continue;
            // A line reads "liba:amd64: /usr/lib/liba.so.1". Cutting at colon plus space leaves
            // "liba:amd64", and cutting at the colon leaves "liba", the form in which
            // parseRelations() stores names.
            return line.section(QStringLiteral(": "), 0, 0).section(u':', 0, 0);
        }
    }
    return {};
}

// Key and value lines of the [Desktop Entry] group.
QMap<QString, QString> readDesktopEntry(const QString &path)
{
    QFile file(path);
    QMap<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    // Each group header switches this on or off, so keys of other groups, such as the Name of a
    // desktop action, cannot overwrite those of the main entry. A file that cannot be opened gives
    // an empty map, and lookups then return empty strings.
    bool inEntry = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

// One line of xwininfo's window list. An XWindow with an empty id stands for "not found".
struct XWindow {
    QString id;
    QString name;
    QString wmClass;
};

// The top-level windows of an X display, as xwininfo names them. xwininfo converts names to the
// caller's character set and prints nothing useful for a Chinese name in the C locale, so it
// runs in a UTF-8 locale whatever the test's own is.
QList<XWindow> topLevelWindows(const QString &display)
{
    // A matching line looks like: 0x200007 "Title": ("instance" "Class"). The four captures are
    // id, title, instance and class. Windows without a title or class do not fit the pattern and
    // are left out.
    static const QRegularExpression line(
        QStringLiteral(R"re(^\s+(0x[0-9a-f]+) "(.*)": \("([^"]*)" "([^"]*)"\))re"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const Result r =
        run(QStringLiteral("xwininfo"), {"-display", display, "-root", "-children"}, 10000, env);
    QList<XWindow> windows;
    for (const QString &text : r.out.split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        // The third capture, the instance name, is skipped: the menu entry's StartupWMClass is
        // compared with the class.
        if (m.hasMatch())
            windows.append({m.captured(1), m.captured(2), m.captured(4)});
    }
    return windows;
}

} // namespace

// Qt Test calls initTestCase() before anything else and runs no test when it fails. The other
// slots, including the _data ones, therefore rely on the members it fills and do not check again
// that the package was built, read and unpacked.
class TestPackaging : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void controlField_data();
    void controlField();
    void packagedFile_data();
    void packagedFile();
    void nothingElseIsPackaged();
    void iconsMatchTheirSizeFolders();
    void linkedLibrariesAreDeclared_data();
    void linkedLibrariesAreDeclared();
    void loadedLibrariesAreDeclared_data();
    void loadedLibrariesAreDeclared();
    void songFaceIsDeclared();
    void qtTranslationsAreDeclared();
    void guidePicturesArePackaged();
    void dependenciesAreMetOnThisMachine();
    void desktopEntry();
    void packagedSimulatorServes();
    void packagedCliReadsTheSimulator();
    void manualPageRenders();
    void packagedToolShowsMainWindow_data();
    void packagedToolShowsMainWindow();

private:
    bool depends(const QString &package) const;

    // Debian's name for this machine's architecture, part of the package's file name and of its
    // control data.
    QString m_arch;
    // Folder that belongs to this test alone and is emptied at the start. The package, its
    // unpacked tree, the simulator links and the programs' settings all go below it.
    QString m_work;
    QString m_deb;
    // Where the package is unpacked. A key of m_modes joined to it with a slash is the real path
    // of that file.
    QString m_root;
    // Control fields by name. Lines of a multi-line value are joined with newlines, each without
    // its one leading space.
    QMap<QString, QString> m_fields;
    QMap<QString, QString> m_modes; // path in the package ("usr/bin/tqm5516") to mode text
    QList<Alternatives> m_depends;
};

void TestPackaging::initTestCase()
{
    // A missing tool is reported by name here. Otherwise run() would return empty output, and
    // later tests would blame the package for it.
    for (const char *tool : {"dpkg", "dpkg-deb", "dpkg-query", "dpkg-shlibdeps", "readelf", "ldd",
                             "desktop-file-validate", "fc-scan"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(tool)));
    }
    m_arch = firstLine(run(QStringLiteral("dpkg"), {"--print-architecture"}));
    QVERIFY(!m_arch.isEmpty());

    m_work = QStringLiteral(TQM_WORK_DIR);
    // A package left from an earlier run would satisfy the existence check below even if CPack had
    // written nothing this time.
    QDir(m_work).removeRecursively();
    QVERIFY(QDir().mkpath(m_work));

    // The build tree's own configuration, only with the output moved here. Its preinstall step
    // builds what is out of date (nothing, after a full build), in parallel.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A level set by the caller is respected; only without one does the build use all the threads
    // of this machine.
    if (!env.contains(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL")))
        env.insert(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"),
                   QString::number(std::max(1, QThread::idealThreadCount())));
    // Nine minutes instead of the default one, because the preinstall step may have to compile.
    const Result cpack = run(
        QStringLiteral(TQM_CPACK),
        {"-G", "DEB", "--config", QStringLiteral(TQM_BUILD_DIR "/CPackConfig.cmake"), "-B", m_work},
        540000, env);
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));

    // The name is put together from version and architecture instead of searched for, so a package
    // that CPack names differently fails here.
    m_deb = m_work + QStringLiteral("/tqm5516_%1_%2.deb").arg(QStringLiteral(TQM_VERSION), m_arch);
    QVERIFY2(QFileInfo::exists(m_deb),
             qPrintable(QStringLiteral("no %1; cpack said:\n%2").arg(m_deb, cpack.out)));

    // Without field names, -f prints the complete control data.
    const Result fields = run(QStringLiteral("dpkg-deb"), {"-f", m_deb});
    QCOMPARE(fields.exitCode, 0);
    QString key;
    for (const QString &line : fields.out.split(u'\n', Qt::SkipEmptyParts)) {
        // A line that starts with a space continues the field before it. "Description: A", " B", "
        // .", " C" is stored as "A\nB\n.\nC"; the lone dot that stands for a blank line is kept,
        // and controlField looks for it.
        if (line.startsWith(u' ') && !key.isEmpty()) {
            m_fields[key] += u'\n' + line.mid(1);
        } else {
            key = line.section(u':', 0, 0);
            m_fields.insert(key, line.section(u':', 1).trimmed());
        }
    }
    QStringList errors;
    m_depends = parseRelations(m_fields.value(QStringLiteral("Depends")), &errors);
    // Stopping at an unreadable relation keeps the dependency tests from working on a list with
    // holes in it.
    QVERIFY2(errors.isEmpty(), qPrintable(QStringLiteral("unreadable relations: ") +
                                          errors.join(QStringLiteral(", "))));

    const Result contents = run(QStringLiteral("dpkg-deb"), {"-c", m_deb});
    QCOMPARE(contents.exitCode, 0);
    for (const QString &line : contents.out.split(u'\n', Qt::SkipEmptyParts)) {
        // "-rwxr-xr-x root/root 349696 2026-12-31 06:51 ./usr/bin/tqm5516"
        const QStringList columns = line.simplified().split(u' ');
        // Six columns also means that no packaged name contains a space and that no entry is a
        // symbolic link, since "-> target" would add two more columns.
        QVERIFY2(columns.size() == 6 && columns.at(5).startsWith(QLatin1String("./")),
                 qPrintable(line));
        QVERIFY2(columns.at(1) == QLatin1String("root/root"), qPrintable(line));
        // Dropping "./" makes the keys relative to the package root. Directories keep their
        // trailing slash, and the root itself, listed as "./", gets the empty key.
        m_modes.insert(columns.at(5).mid(2), columns.at(0));
    }

    m_root = m_work + QStringLiteral("/root");
    // -x only extracts the files: no maintainer script runs and dpkg's database is not touched.
    const Result unpack = run(QStringLiteral("dpkg-deb"), {"-x", m_deb, m_root});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));
}

// Looks for a package name anywhere in Depends. An alternative counts as much as the first choice,
// and version conditions are ignored; dependenciesAreMetOnThisMachine() looks at those.
bool TestPackaging::depends(const QString &package) const
{
    for (const Alternatives &entry : m_depends) {
        for (const Relation &relation : entry) {
            if (relation.name == package)
                return true;
        }
    }
    return false;
}

void TestPackaging::controlField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");

    // The second column is a regular expression that must match the whole value. Values known
    // exactly are escaped where they can hold special characters, so a dot in the version matches
    // only a dot.
    QTest::newRow("Package") << "Package"
                             << "tqm5516";
    QTest::newRow("Version") << "Version" << QRegularExpression::escape(TQM_VERSION);
    QTest::newRow("Architecture") << "Architecture" << QRegularExpression::escape(m_arch);
    // Something before the angle brackets, then exactly one @ between them with text on both sides
    // and no spaces.
    QTest::newRow("Maintainer: name and address") << "Maintainer"
                                                  << R"([^<>]+ <[^@<>\s]+@[^@<>\s]+>)";
    QTest::newRow("Homepage: the maker's address")
        << "Homepage" << QRegularExpression::escape(appinfo::makerUrl());
    // A summary line, then a long description of its own.
    QTest::newRow("Description") << "Description"
                                 << R"([^\n]*TQM5516[^\n]*\n(.|\n)+)";
    // Both languages of the tool: an English text, then a paragraph in Chinese.
    QTest::newRow("Description in English and Chinese")
        << "Description"
        << R"((.|\n)*Chinese and English(.|\n)*\n ?\.\n(.|\n)*温度变送模块(.|\n)*)";
}

void TestPackaging::controlField()
{
    QFETCH(QString, field);
    QFETCH(QString, pattern);
    const QString value = m_fields.value(field);
    // Without anchoring, a value that merely contains the expected text would pass. A field that
    // is absent reads as an empty value and shows as '' in the message.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    QVERIFY2(whole.match(value).hasMatch(),
             qPrintable(QStringLiteral("%1 is '%2'").arg(field, value)));
}

void TestPackaging::packagedFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");

    // Modes are compared as complete text. The leading dash stands for a regular file, so a
    // directory of the same name fails too. The modules are loaded and not started, so they carry
    // no execute bit.
    QTest::newRow("tool") << "usr/bin/tqm5516"
                          << "-rwxr-xr-x";
    QTest::newRow("simulator") << "usr/bin/tqm5516-sim"
                               << "-rwxr-xr-x";
    QTest::newRow("command-line program") << "usr/bin/tqm5516-cli"
                                          << "-rwxr-xr-x";
    QTest::newRow("network lines module") << "usr/lib/tqm5516/tqm5516-network.so"
                                          << "-rw-r--r--";
    QTest::newRow("its record's PDF module") << "usr/lib/tqm5516/tqm5516-pdf.so"
                                             << "-rw-r--r--";
    QTest::newRow("its manual page") << "usr/share/man/man1/tqm5516-cli.1.gz"
                                     << "-rw-r--r--";
    QTest::newRow("menu entry") << "usr/share/applications/tqm5516.desktop"
                                << "-rw-r--r--";
    QTest::newRow("icon at the program's icon size")
        << "usr/share/icons/hicolor/24x24/apps/tqm5516.png"
        << "-rw-r--r--";
    QTest::newRow("user guide") << "usr/share/doc/tqm5516/guide.md"
                                << "-rw-r--r--";
    QTest::newRow("user guide in English") << "usr/share/doc/tqm5516/guide_en.md"
                                           << "-rw-r--r--";
    QTest::newRow("poller service") << "usr/lib/systemd/system/tqm5516-poll@.service"
                                    << "-rw-r--r--";
    QTest::newRow("poller's user") << "usr/lib/sysusers.d/tqm5516.conf"
                                   << "-rw-r--r--";
    QTest::newRow("poller's configuration example") << "usr/share/doc/tqm5516/poll.conf.example"
                                                    << "-rw-r--r--";
}

void TestPackaging::packagedFile()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    // Checked apart from the mode, so that a missing file is reported as missing and not as a file
    // with an empty mode.
    QVERIFY2(m_modes.contains(path), qPrintable(QStringLiteral("the package lacks /") + path));
    QCOMPARE(m_modes.value(path), mode);
    if (path.startsWith(QLatin1String("usr/bin/")) || path.endsWith(QLatin1String(".so"))) {
        // Stripped: a package with debug information is ten times the size.
        const Result sections = run(QStringLiteral("readelf"), {"-S", m_root + u'/' + path});
        // Needed before the search: if readelf failed, its empty output would contain no
        // .debug_info either.
        QCOMPARE(sections.exitCode, 0);
        QVERIFY2(!sections.out.contains(QLatin1String(".debug_info")),
                 qPrintable(path + QStringLiteral(" is not stripped")));
    }
}

void TestPackaging::nothingElseIsPackaged()
{
    // The counterpart of packagedFile(): that test fails for what is missing, this one for what is
    // extra. The string pieces form one pattern whose outer group opens in the first and closes in
    // the last. Under the doc folder, i18n/main.png fits, while i18n/notes.txt does not. A newly
    // installed file has to be added here.
    static const QRegularExpression allowed(QStringLiteral(
        R"(^usr/(bin/tqm5516|bin/tqm5516-sim|bin/tqm5516-cli|share/man/man1/tqm5516-cli\.1\.gz|)"
        R"(share/applications/tqm5516\.desktop|lib/tqm5516/tqm5516-(network|pdf)\.so|)"
        R"(lib/systemd/system/tqm5516-poll@\.service|lib/sysusers\.d/tqm5516\.conf|)"
        R"(share/doc/tqm5516/poll\.conf\.example|)"
        R"(share/doc/tqm5516/(guide\.md|guide_en\.md|(i18n/)?[A-Za-z0-9_-]+\.png)|)"
        R"(share/icons/hicolor/(\d+x\d+/apps/tqm5516\.png|scalable/apps/tqm5516\.svg))$)"));
    QStringList stray;
    for (auto it = m_modes.cbegin(); it != m_modes.cend(); ++it) {
        const bool directory = it.value().startsWith(u'd');
        // Folders are judged only by place: the root (empty key) or anything from usr/ down. All
        // other entries must match the pattern.
        if (directory ? !(it.key().isEmpty() || it.key().startsWith(QLatin1String("usr/")))
                      : !allowed.match(it.key()).hasMatch())
            stray << it.key();
    }
    QVERIFY2(stray.isEmpty(), qPrintable(QStringLiteral("unexpected in the package: ") +
                                         stray.join(QStringLiteral(", "))));
}

void TestPackaging::iconsMatchTheirSizeFolders()
{
    const QString hicolor = m_root + QStringLiteral("/usr/share/icons/hicolor");
    int icons = 0;
    // The filter takes folders named like 24x24 and passes over "scalable", which has no fixed
    // size. A size folder without this program's icon is skipped.
    for (const QString &folder : QDir(hicolor).entryList({"*x*"}, QDir::Dirs)) {
        const QString png = hicolor + u'/' + folder + QStringLiteral("/apps/tqm5516.png");
        if (!QFileInfo::exists(png))
            continue;
        QImageReader reader(png);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QSize size = reader.size();
        // Compares the picture's real size with the folder name: a 48 by 48 picture in 24x24 gives
        // "48x48" and fails.
        QCOMPARE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), folder);
        ++icons;
    }
    // Without this, a wrong path would leave the loop with nothing to check and the test would
    // pass.
    QVERIFY(icons >= 1);
}

// One row per library that a packaged program links directly: the package that ships it here
// must be among the dependencies, or an install on a machine without it starts nothing.
void TestPackaging::linkedLibrariesAreDeclared_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("path");

    // Two tools are combined because neither is enough alone: readelf -d names the libraries that
    // the binary itself asks for but not where they are, and ldd gives paths but also lists the
    // libraries of those libraries.
    static const QRegularExpression needed(
        QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[(.+)\])"));
    // Only lines with an absolute path after the arrow match, so a library that ldd reports as
    // "not found" gets no entry in paths.
    static const QRegularExpression resolved(QStringLiteral(R"(^\s*(\S+) => (/\S+))"));
    for (const QString program :
         {"bin/tqm5516", "bin/tqm5516-sim", "bin/tqm5516-cli", "lib/tqm5516/tqm5516-network.so",
          "lib/tqm5516/tqm5516-pdf.so"}) {
        const QString binary = m_root + QStringLiteral("/usr/") + program;
        QMap<QString, QString> paths;
        for (const QString &line : run(QStringLiteral("ldd"), {binary}).out.split(u'\n')) {
            const QRegularExpressionMatch m = resolved.match(line);
            if (m.hasMatch())
                paths.insert(m.captured(1), m.captured(2));
        }
        auto it = needed.globalMatch(run(QStringLiteral("readelf"), {"-d", binary}).out);
        while (it.hasNext()) {
            const QString library = it.next().captured(1);
            // A library without a path still gets its row, with an empty path, and fails there by
            // name. The program is part of the row name, which keeps rows apart when several
            // programs link the same library.
            QTest::addRow("%s: %s", qPrintable(QFileInfo(program).fileName()), qPrintable(library))
                << program << library << paths.value(library);
        }
    }
}

void TestPackaging::linkedLibrariesAreDeclared()
{
    QFETCH(QString, library);
    QFETCH(QString, path);
    // The three checks run from cause to effect: the library is found here, a package owns it, and
    // Depends names that package. The first that fails tells which link of the chain is broken.
    QVERIFY2(!path.isEmpty(),
             qPrintable(library + QStringLiteral(" is not found on this machine")));
    const QString package = owningPackage(path);
    QVERIFY2(!package.isEmpty(), qPrintable(path + QStringLiteral(" belongs to no package")));
    QVERIFY2(depends(package),
             qPrintable(QStringLiteral("Depends lacks %1 (for %2): %3")
                            .arg(package, library, m_fields.value(QStringLiteral("Depends")))));
}

// The libraries that the programs load by name when first needed, which no link shows: without
// the package that ships one here, that part of the program fails on an install.
void TestPackaging::loadedLibrariesAreDeclared_data()
{
    QTest::addColumn<QString>("library");
    // publish/mosquittolib.cpp: MQTT publishing (poll --mqtt, the live view's 发布到 MQTT…).
    QTest::newRow("libmosquitto.so.1") << QStringLiteral("libmosquitto.so.1");
}

void TestPackaging::loadedLibrariesAreDeclared()
{
    QFETCH(QString, library);
    // Where dlopen finds it by that name: the loader's cache.
    static const QRegularExpression entry(QStringLiteral(R"(^\s*(\S+) \(([^)]*)\) => (/\S+)$)"),
                                          QRegularExpression::MultilineOption);
    QString path;
    // Called by its full path because /sbin is often not in an ordinary user's PATH.
    const QString cache = run(QStringLiteral("/sbin/ldconfig"), {"-p"}).out;
    // The cache can hold the same name for several architectures. The entry whose flags mention 64
    // is taken exactly when this test is itself a 64-bit program, and the first match ends the
    // search.
    for (auto it = entry.globalMatch(cache); it.hasNext() && path.isEmpty();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == library &&
            m.captured(2).contains(QLatin1String("64")) == (QT_POINTER_SIZE == 8))
            path = m.captured(3);
    }
    QVERIFY2(!path.isEmpty(),
             qPrintable(library + QStringLiteral(" is not found on this machine")));
    const QString package = owningPackage(path);
    QVERIFY2(!package.isEmpty(), qPrintable(path + QStringLiteral(" belongs to no package")));
    QVERIFY2(depends(package),
             qPrintable(QStringLiteral("Depends lacks %1 (for %2): %3")
                            .arg(package, library, m_fields.value(QStringLiteral("Depends")))));
}

// The Chinese texts need a Song face, which no link shows: one dependency must be a font package,
// and what it installs here must hold one of the faces that the program asks for.
void TestPackaging::songFaceIsDeclared()
{
    const QStringList wanted = songFamilies();
    bool declared = false;
    for (const Alternatives &entry : m_depends) {
        // One alternative starting with "fonts-" is enough to make this a font dependency. Each
        // such entry is then checked, not just the first.
        if (!std::any_of(entry.cbegin(), entry.cend(), [](const Relation &r) {
                return r.name.startsWith(QLatin1String("fonts-"));
            }))
            continue;
        declared = true;
        // Records that at least one alternative could really be inspected; with none installed the
        // entry would otherwise pass unseen.
        bool checked = false;
        for (const Relation &relation : entry) {
            if (installedVersion(relation.name).isEmpty())
                continue; // only what is installed can be read here
            checked = true;
            QStringList families;
            const QStringList files =
                run(QStringLiteral("dpkg"), {"-L", relation.name}).out.split(u'\n');
            for (const QString &file : files) {
                if (file.endsWith(QLatin1String(".ttc")) || file.endsWith(QLatin1String(".ttf")) ||
                    file.endsWith(QLatin1String(".otf"))) {
                    // fc-scan prints a line for each face in the file, and a face may have several
                    // family names with commas between them. "A,B" and "C" on two lines become A,
                    // B and C, so a match on any one name counts.
                    families << run(QStringLiteral("fc-scan"), {"--format", "%{family}\n", file})
                                    .out.split(QRegularExpression(QStringLiteral("[,\n]")),
                                               Qt::SkipEmptyParts);
                }
            }
            // Each installed alternative must supply a wanted face by itself, since a user may
            // have only that one. Names are compared exactly.
            const bool hasSong = std::any_of(wanted.cbegin(), wanted.cend(), [&](const QString &f) {
                return families.contains(f);
            });
            QVERIFY2(hasSong,
                     qPrintable(QStringLiteral("%1 has none of %2")
                                    .arg(relation.name, wanted.join(QStringLiteral(", ")))));
        }
        QVERIFY2(checked, "no font package of the dependency is installed here to check");
    }
    QVERIFY2(declared, qPrintable(QStringLiteral("Depends names no font package: ") +
                                  m_fields.value(QStringLiteral("Depends"))));
}

// Qt's own dialogs speak Chinese only with Qt's translation, which no link shows.
void TestPackaging::qtTranslationsAreDeclared()
{
    // The folder comes from the Qt that this test runs with, so the owner found is the package
    // that supplies the translation on this machine.
    const QString qm =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    QVERIFY2(QFileInfo::exists(qm), qPrintable(qm + QStringLiteral(" is missing here")));
    const QString package = owningPackage(qm);
    QVERIFY2(!package.isEmpty(), qPrintable(qm + QStringLiteral(" belongs to no package")));
    QVERIFY2(
        depends(package),
        qPrintable(QStringLiteral("Depends lacks %1: %2").arg(package, m_fields.value("Depends"))));
}

// Every picture that a packaged guide shows is packaged beside it.
void TestPackaging::guidePicturesArePackaged()
{
    // Finds Markdown pictures and captures the target: ![Main](i18n/main.png) gives i18n/main.png,
    // looked up as usr/share/doc/tqm5516/i18n/main.png. Targets are taken as relative to the
    // guide's folder, so a picture given by a web address would fail.
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\(([^) ]+)\))"));
    const QString folder = QStringLiteral("usr/share/doc/tqm5516/");
    int shown = 0;
    for (const char *guide : {"guide.md", "guide_en.md"}) {
        QFile file(m_root + u'/' + folder + QLatin1String(guide));
        QVERIFY2(file.open(QIODevice::ReadOnly), guide);
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = picture.globalMatch(text); it.hasNext();) {
            const QString path = folder + it.next().captured(1);
            ++shown;
            QVERIFY2(m_modes.contains(path),
                     qPrintable(QStringLiteral("%1 shows /%2, which the package lacks")
                                    .arg(QLatin1String(guide), path)));
            // The picture is decoded as well, since a listed file may still be empty or damaged.
            QVERIFY2(!QImageReader(m_root + u'/' + path).read().isNull(), qPrintable(path));
        }
    }
    QVERIFY2(shown > 0, "the guides show no picture");
}

// This machine built and runs the programs, so it meets every dependency; one it cannot meet
// is a misspelt package or a version that Debian does not ship.
void TestPackaging::dependenciesAreMetOnThisMachine()
{
    // An empty list would make the loop below pass without checking anything.
    QVERIFY(!m_depends.isEmpty());
    for (const Alternatives &entry : m_depends) {
        QStringList names;
        bool met = false;
        for (const Relation &relation : entry) {
            names << relation.name +
                         (relation.op.isEmpty()
                              ? QString()
                              : QStringLiteral(" (%1 %2)").arg(relation.op, relation.version));
            // One satisfied alternative settles the entry, and metHere() is not asked again after
            // that. The names are still collected for all of them, so a failure shows the complete
            // entry, such as "a1 (>= 2.0) | b1".
            met = met || metHere(relation);
        }
        QVERIFY2(met,
                 qPrintable(QStringLiteral("not met here: ") + names.join(QStringLiteral(" | "))));
    }
}

void TestPackaging::desktopEntry()
{
    const QString path = m_root + QStringLiteral("/usr/share/applications/tqm5516.desktop");
    const Result validate = run(QStringLiteral("desktop-file-validate"), {path});
    // Silence is required besides exit code 0, so that remarks which the validator does not count
    // as errors fail as well.
    QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty() && validate.err.isEmpty(),
             qPrintable(validate.out + validate.err));

    const QMap<QString, QString> keys = readDesktopEntry(path);
    QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(keys.value(QStringLiteral("Name[zh_CN]")), appinfo::applicationTitle());
    // Every text a menu shows is there in both languages.
    for (const char *key : {"Name", "GenericName", "Comment", "Keywords"}) {
        const QString name = QString::fromLatin1(key);
        // The Chinese text must exist and differ from the unmarked one, which catches an English
        // text copied into the Chinese key.
        QVERIFY2(!keys.value(name).isEmpty() &&
                     keys.value(name + QStringLiteral("[zh_CN]")) != keys.value(name) &&
                     !keys.value(name + QStringLiteral("[zh_CN]")).isEmpty(),
                 key);
    }
    // The unmarked Name is what a menu shows in languages without their own, so it is held to
    // printable ASCII, space to tilde.
    const QString english = keys.value(QStringLiteral("Name"));
    QVERIFY2(english.startsWith(QLatin1String("TQM5516 ")) &&
                 !english.contains(QRegularExpression(QStringLiteral("[^\\x20-\\x7e]"))),
             qPrintable(english));
    // The first word of Exec is the program; arguments and field codes after it are dropped. It
    // must be a bare name: /usr/bin/tqm5516 would be looked up as usr/bin//usr/bin/tqm5516 and
    // fail.
    const QString program = keys.value(QStringLiteral("Exec")).section(u' ', 0, 0);
    QVERIFY2(
        m_modes.contains(QStringLiteral("usr/bin/") + program),
        qPrintable(QStringLiteral("Exec names %1, which the package does not hold").arg(program)));
    const QString icon = keys.value(QStringLiteral("Icon"));
    QVERIFY2(
        m_modes.contains(QStringLiteral("usr/share/icons/hicolor/24x24/apps/%1.png").arg(icon)),
        qPrintable(QStringLiteral("Icon names %1, which hicolor lacks").arg(icon)));
}

void TestPackaging::packagedSimulatorServes()
{
    // Each simulator test has its own link name in the work folder, so a link left by one cannot
    // satisfy the other.
    const QString link = m_work + QStringLiteral("/COM1");
    // A failed check returns from the test at once; the destructor of QProcess then kills the
    // simulator, so it does not stay behind.
    QProcess sim;
    sim.start(m_root + QStringLiteral("/usr/bin/tqm5516-sim"), {"--link", link});
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));

    // The newline is part of the pattern because output can arrive in pieces: "/dev/pts/1" may be
    // the start of "/dev/pts/12".
    static const QRegularExpression serving(QStringLiteral("^serving on (/dev/pts/\\d+)\n"));
    QString out;
    // Each attempt appends what has arrived since the last one. The wait also ends when the
    // simulator stops, so a start that fails is reported at once, with its error output, and not
    // after ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(sim.readAllStandardOutput()),
                              serving.match(out).hasMatch() || sim.state() == QProcess::NotRunning),
                             10000);
    const QRegularExpressionMatch m = serving.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out + QString::fromUtf8(sim.readAllStandardError())));
    // The link must lead to the very device that the simulator announced.
    QCOMPARE(QFileInfo(link).symLinkTarget(), m.captured(1));

    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    // terminate() sends SIGTERM. A process that simply died of it would count as crashed, so these
    // checks require the simulator to handle the signal and end with 0.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // isSymLink() looks at the link itself. exists() would follow it and answer no for a link left
    // dangling after its device is gone.
    QVERIFY2(!QFileInfo(link).isSymLink(), "the link outlived the simulator");
}

// The packaged command-line program reads the packaged simulator's ID through the link.
void TestPackaging::packagedCliReadsTheSimulator()
{
    const QString link = m_work + QStringLiteral("/COM2");
    QProcess sim;
    sim.start(m_root + QStringLiteral("/usr/bin/tqm5516-sim"), {"--link", link});
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(sim.readAllStandardOutput()),
                              out.contains(u'\n') || sim.state() == QProcess::NotRunning),
                             10000);
    // The first line of output is the sign that the simulator is ready; the link must be there by
    // then, because the command-line program opens it next.
    QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(out));

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the user's own settings out of the result, and the program from writing into them.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work + QStringLiteral("/config"));
    cli.setProcessEnvironment(env);
    cli.start(m_root + QStringLiteral("/usr/bin/tqm5516-cli"),
              {"--port", link, "--json", "read", "id"});
    QVERIFY2(cli.waitForFinished(20000), qPrintable(cli.errorString()));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, qPrintable(err));
    // Output that is not JSON gives an empty object, so the comparison of "param" fails rather
    // than the parsing.
    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(result.value(QStringLiteral("param")).toString(), QStringLiteral("id"));
    // The ID must be a JSON number; the same digits in quotes would fail.
    QVERIFY(result.value(QStringLiteral("value")).isDouble());

    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
}

// The manual page is well-formed roff (no warnings) and documents every command.
void TestPackaging::manualPageRenders()
{
    const QString page = m_root + QStringLiteral("/usr/share/man/man1/tqm5516-cli.1.gz");
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed width keeps the line breaks independent of the terminal that the test was started
    // from.
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("100"));
    // A locale the machine has, whatever the caller's: man complains of one it lacks.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    man.setProcessEnvironment(env);
    // -l formats the given file directly, so the page that is checked is the unpacked one and not
    // one installed on the machine.
    man.start(QStringLiteral("man"), {"--warnings", "-l", page});
    QVERIFY2(man.waitForFinished(20000), qPrintable(man.errorString()));
    const QString err = QString::fromUtf8(man.readAllStandardError());
    // Warnings go to the error output and need not change the exit code, so it has to be empty
    // too.
    QVERIFY2(man.exitCode() == 0 && err.isEmpty(), qPrintable(err));
    const QString text = QString::fromUtf8(man.readAllStandardOutput());
    for (const char *command : {"read", "write", "restart", "reset", "dump", "apply", "compare",
                                "poll", "scan", "detect", "ports", "EXIT STATUS"})
        QVERIFY2(text.contains(QLatin1String(command)), command);
}

void TestPackaging::packagedToolShowsMainWindow_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");
    // "C.UTF-8" names no language, so it is expected to give the same as no locale at all:
    // Chinese. Only the English locale switches the caption.
    QTest::newRow("no locale set") << QString() << false;
    QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8") << false;
    QTest::newRow("en_US.UTF-8: in English") << QStringLiteral("en_US.UTF-8") << true;
}

// On a real X display (Xvfb), as on a desktop: the packaged tool finds its platform plugin and
// fonts, shows the main window under its caption and with the class the menu entry names; also
// on a minimal machine where no locale is set.
void TestPackaging::packagedToolShowsMainWindow()
{
    QFETCH(QString, locale);
    QFETCH(bool, english);
    // Checked here and not in initTestCase(), so that a machine without them fails this test
    // alone.
    for (const char *tool : {"Xvfb", "xwininfo"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(tool)));
    }
    // Declared before the tool, so it is destroyed after it: when a check fails, the tool is
    // killed while its display still exists.
    QProcess xvfb;
    // -displayfd picks a free display and writes its number to standard output.
    xvfb.start(QStringLiteral("Xvfb"),
               {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    QVERIFY2(xvfb.waitForStarted(10000), qPrintable(xvfb.errorString()));
    QString number;
    // The closing newline shows that the number is complete; "1" alone could be the start of "12".
    QTRY_VERIFY_WITH_TIMEOUT((number += QString::fromLatin1(xvfb.readAllStandardOutput()),
                              number.endsWith(u'\n') || xvfb.state() == QProcess::NotRunning),
                             20000);
    number = number.trimmed();
    QVERIFY2(!number.isEmpty(), qPrintable(QString::fromLocal8Bit(xvfb.readAllStandardError())));
    const QString display = u':' + number;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // A platform chosen in the caller's environment, such as offscreen, would keep the window off
    // this display, where it is looked for.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work + QStringLiteral("/config"));
    // All of these are cleared, not just LANG, because LC_ALL and LC_MESSAGES outrank LANG and
    // LANGUAGE can override it for messages. After this the row's locale alone decides.
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    if (!locale.isEmpty())
        env.insert(QStringLiteral("LANG"), locale);
    const QString runtime = m_work + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    // The runtime folder has to be private to its owner; Qt complains about one with wider
    // permissions.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    QProcess tool;
    tool.setProcessEnvironment(env);
    // Both channels are merged so that the message for a tool that ended early shows all it
    // printed.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(m_root + QStringLiteral("/usr/bin/tqm5516"));
    QVERIFY2(tool.waitForStarted(10000), qPrintable(tool.errorString()));

    // The caption in the language that the tool chooses by itself (nothing stored) here.
    QVERIFY(i18n::install(english ? i18n::Language::English : i18n::Language::Chinese));
    const QString caption = appinfo::mainWindowCaption();
    QVERIFY(i18n::install(i18n::Language::Chinese));
    // Looks the window up afresh at each call, since it appears some time after the start. No
    // match gives an XWindow with an empty id, which the wait below tests for.
    auto mainWindow = [&]() -> XWindow {
        for (const XWindow &w : topLevelWindows(display)) {
            if (w.name == caption)
                return w;
        }
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow().id.isEmpty() || tool.state() == QProcess::NotRunning,
                             20000);
    // The wait also ends when the tool stops, so this tells a window that appeared from a tool
    // that died.
    QVERIFY2(tool.state() == QProcess::Running,
             qPrintable(QStringLiteral("the tool ended: ") + QString::fromUtf8(tool.readAll())));
    const XWindow window = mainWindow();
    // Desktops use StartupWMClass to match a window to its menu entry. If the two differed, the
    // running window would not be grouped under the entry's icon.
    const QString wmClass =
        readDesktopEntry(m_root + QStringLiteral("/usr/share/applications/tqm5516.desktop"))
            .value(QStringLiteral("StartupWMClass"));
    QCOMPARE(window.wmClass, wmClass);

    // The tool is ended before the X server; in the other order it would lose its display while
    // running.
    tool.terminate();
    QVERIFY(tool.waitForFinished(10000));
    xvfb.terminate();
    QVERIFY(xvfb.waitForFinished(10000));
}

// The test creates no GUI application of its own, so it runs without a display. The only windows
// are those of the packaged tool, on the Xvfb server.
QTEST_GUILESS_MAIN(TestPackaging)
#include "test_packaging.moc"
