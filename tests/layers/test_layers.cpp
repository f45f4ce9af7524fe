// The folders are layers: a folder includes headers only of the folders below it, and a library
// links only libraries of those folders, so that no two folders depend on each other and the
// command-line program carries nothing of the windows. Read from the tree's own sources and
// CMakeLists.txt files; a planted fault in a tree of the test's own shows that each check sees it.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Each folder and the folders it stands on (directly or not). i18n (the language choice) needs
// only base, and every folder above base may use it.
const QMap<QString, QStringList> &layers()
{
    // Built once, on the first call. The entries are filled from the bottom up because later ones
    // copy earlier ones: operator[] on a folder not yet set would insert an empty list, and
    // everything above it would then lose those layers without an error.
    static const QMap<QString, QStringList> table = [] {
        QMap<QString, QStringList> t;
        // Lists name indirect layers as well, since allowed() looks in one list and follows no
        // chain. So serial is base, i18n, modbus; line adds serial to that.
        const QStringList low{QStringLiteral("base"), QStringLiteral("i18n")};
        t[QStringLiteral("base")] = {};
        t[QStringLiteral("i18n")] = {QStringLiteral("base")};
        t[QStringLiteral("modbus")] = low;
        t[QStringLiteral("serial")] = low + QStringList{QStringLiteral("modbus")};
        t[QStringLiteral("line")] =
            t[QStringLiteral("serial")] + QStringList{QStringLiteral("serial")};
        // Neither serial nor line is listed, and neither of them lists device: the two branches
        // first meet in session, which adds both.
        t[QStringLiteral("device")] = low + QStringList{QStringLiteral("modbus")};
        t[QStringLiteral("session")] =
            t[QStringLiteral("line")] +
            QStringList{QStringLiteral("line"), QStringLiteral("device")};
        t[QStringLiteral("detect")] =
            t[QStringLiteral("session")] + QStringList{QStringLiteral("session")};
        // A copy of detect's list without detect itself, so live and detect stand side by side and
        // neither may include the other.
        t[QStringLiteral("live")] = t[QStringLiteral("detect")];
        // Live values to a broker: above the live poll.
        t[QStringLiteral("publish")] =
            t[QStringLiteral("live")] + QStringList{QStringLiteral("live")};
        // The simulator gets modbus and device but not serial or line, so an include of
        // serial/ccomm.h from sim/ is a fault.
        t[QStringLiteral("sim")] =
            low + QStringList{QStringLiteral("modbus"), QStringLiteral("device")};
        // detect has to be added by name: publish brings in live, but live's list leaves detect
        // out. sim is in neither list, so app and cli may not use it.
        const QStringList top = t[QStringLiteral("publish")] +
                                QStringList{QStringLiteral("publish"), QStringLiteral("detect")};
        // app and cli share one list and neither is in it, so a direct include or link from one to
        // the other is a fault in both directions.
        t[QStringLiteral("app")] = top;
        t[QStringLiteral("cli")] = top;
        return t;
    }();
    return table;
}

// Folders of the tree that are no layer of the programs: they may use every layer.
bool outsideTheLayers(const QString &folder)
{
    // These names must match exactly; the tests below take folders by prefix, so build-debug is
    // left out along with build. A new layer must not have a name that starts with "build", or
    // codeFolders() would pass it over.
    static const QSet<QString> others{QStringLiteral("tests"),  QStringLiteral("bench"),
                                      QStringLiteral("fuzz"),   QStringLiteral("assets"),
                                      QStringLiteral("docs"),   QStringLiteral("packaging"),
                                      QStringLiteral("scripts")};
    return others.contains(folder) || folder.startsWith(QLatin1Char('.')) ||
           folder.startsWith(QStringLiteral("build"));
}

// A folder may use itself and whatever its own list names. A folder without an entry gets an empty
// list from value() and so may use only itself; the callers check that `from` is in the table
// first.
bool allowed(const QString &from, const QString &to)
{
    return from == to || layers().value(from).contains(to);
}

// Gives an empty string when the file cannot be opened. readTargets() counts on that: a folder
// without a CMakeLists.txt simply adds no targets.
QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Looks at the direct subfolders of the root, sorted by name so that faults are told in the same
// order on each run. A root that does not exist gives an empty list, with which every check would
// find nothing wrong.
QStringList codeFolders(const QString &root)
{
    QStringList out;
    for (const QString &d : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (!outsideTheLayers(d))
            out << d;
    return out;
}

// Folders of the programs that the table does not place: each must be given its layer.
QStringList unplaced(const QString &root)
{
    QStringList out;
    for (const QString &d : codeFolders(root))
        if (!layers().contains(d) &&
            QFileInfo::exists(root + QLatin1Char('/') + d + QStringLiteral("/CMakeLists.txt")))
            out << d;
    return out;
}

// "file:line includes folder/header" for each include of a folder that is not below.
QStringList includeFaults(const QString &root)
{
    // MultilineOption lets ^ match at each line start of the whole text. Blanks are taken around
    // the #, and both quotes and angle brackets count. The capture is the first part of the path,
    // so a header named without a folder, such as <QString>, does not match.
    static const QRegularExpression include(
        QStringLiteral("^\\s*#\\s*include\\s*[<\"]([A-Za-z0-9_]+)/[^\">]+[\">]"),
        QRegularExpression::MultilineOption);
    QStringList faults;
    for (const QString &folder : codeFolders(root)) {
        // A folder without an entry has no list to be judged by; unplaced() is the check that
        // tells of it.
        if (!layers().contains(folder))
            continue;
        // Files in deeper folders are read too, and are judged by the layer of the top folder they
        // lie under.
        QDirIterator it(root + QLatin1Char('/') + folder,
                        {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.hpp"),
                         QStringLiteral("*.c")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString text = readAll(path);
            auto matches = include.globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                const QString to = m.captured(1);
                // Qt's own and the system's headers have folders of their own names.
                if (!layers().contains(to) && to != QStringLiteral("tests") &&
                    to != QStringLiteral("bench") && to != QStringLiteral("fuzz"))
                    continue;
                // tests, bench and fuzz come this far although no layer lists them, so an include
                // of one from a layer is a fault: from base, tests/support/x.h asks
                // allowed("base", "tests"), which is false.
                if (allowed(folder, to))
                    continue;
                const int line = int(text.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1;
                // Trimming drops the indentation but keeps the blanks inside, so the text reads "#
                // include <session/y.h>" if it was written that way. The planted rows compare this
                // string exactly.
                faults << QStringLiteral("%1:%2 includes %3")
                              .arg(QDir(root).relativeFilePath(path))
                              .arg(line)
                              .arg(m.captured(0).trimmed());
            }
        }
    }
    return faults;
}

// What readTargets() takes from the CMake files. A target that links nothing of ours has no key in
// `links`, and a linked name need not have a folder, so both maps are read with value() and an
// empty result means "not ours".
struct Targets {
    // A name defined in two folders would keep the later folder in name order, since each
    // definition overwrites the one before.
    QMap<QString, QString> folderOf;  // target → the folder that defines it
    // Names are kept by their prefix alone, repeats included; whether a folder defines them is
    // looked up by the readers.
    QMap<QString, QStringList> links; // target → the targets of ours it links
};

// Reads the CMake text by pattern and does not run CMake, so target names have to be written out:
// one given as a variable, such as ${NAME}, does not match. Definitions and links go into two
// maps, so a link may name a library whose folder is read later.
Targets readTargets(const QString &root)
{
    static const QRegularExpression defines(
        QStringLiteral("\\badd_(?:library|executable)\\s*\\(\\s*([A-Za-z0-9_.-]+)"));
    // The second capture runs to the first closing bracket and passes over line ends, so a call
    // spread over several lines is read whole.
    static const QRegularExpression linking(
        QStringLiteral("\\btarget_link_libraries\\s*\\(\\s*([A-Za-z0-9_.-]+)([^)]*)\\)"));
    // A module loaded at run time (tqm_add_extension) links what it holds through LIBS.
    static const QRegularExpression extension(
        QStringLiteral("\\btqm_add_extension\\s*\\(\\s*([A-Za-z0-9_.-]+)([^)]*)\\)"));
    static const QRegularExpression comment(QStringLiteral("#[^\\n]*"));
    Targets t;
    for (const QString &folder : codeFolders(root)) {
        QString text =
            readAll(root + QLatin1Char('/') + folder + QStringLiteral("/CMakeLists.txt"));
        // Comments must go before any matching: a library named in a comment inside a link call
        // would count as linked, and a closing bracket there would end the call early.
        text.remove(comment);
        for (auto m = defines.globalMatch(text); m.hasNext();)
            t.folderOf[m.next().captured(1)] = folder;
        // Modules are targets as well; without a folder here linkFaults() would skip whatever they
        // link.
        for (auto m = extension.globalMatch(text); m.hasNext();)
            t.folderOf[m.next().captured(1)] = folder;
        for (auto m = linking.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch l = m.next();
            // The words still hold PUBLIC, PRIVATE and outside libraries; the prefix leaves those
            // out. Several calls for one target add up, because words are appended.
            for (const QString &word : l.captured(2).split(
                     QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                if (word.startsWith(QStringLiteral("tqm")))
                    t.links[l.captured(1)] << word;
        }
        for (auto m = extension.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch e = m.next();
            // The whole body is searched, not just the part after LIBS. The underscore in the
            // prefix keeps out names like tqm5516-net. A source called tqm_x.cpp would be taken
            // too, but it has no folder in folderOf, so it gives no fault.
            for (const QString &word : e.captured(2).split(
                     QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                if (word.startsWith(QStringLiteral("tqm_")))
                    t.links[e.captured(1)] << word;
        }
    }
    return t;
}

// "target (folder) links target (folder)" for each link to a folder that is not below.
QStringList linkFaults(const QString &root)
{
    const Targets t = readTargets(root);
    QStringList faults;
    for (auto it = t.links.cbegin(); it != t.links.cend(); ++it) {
        // Empty when a file links a target that none of the folders defines; there is then no
        // layer to judge it from.
        const QString from = t.folderOf.value(it.key());
        if (from.isEmpty() || !layers().contains(from))
            continue;
        for (const QString &lib : it.value()) {
            // Direct links are judged here one by one; a library without a known folder is passed
            // over.
            const QString to = t.folderOf.value(lib);
            if (!to.isEmpty() && !allowed(from, to))
                faults << QStringLiteral("%1 (%2/) links %3 (%4/)").arg(it.key(), from, lib, to);
        }
    }
    return faults;
}

// Every target of ours that a target of `folder` links, directly or through another.
QSet<QString> linkedFrom(const QString &folder, const Targets &t)
{
    // Holds what was reached, not the starting targets, unless one of them is itself linked by
    // another.
    QSet<QString> seen;
    QStringList todo;
    for (auto it = t.folderOf.cbegin(); it != t.folderOf.cend(); ++it)
        if (it.value() == folder)
            todo << it.key();
    while (!todo.isEmpty()) {
        const QString target = todo.takeLast();
        for (const QString &lib : t.links.value(target))
            if (!seen.contains(lib)) {
                // Marked before it is queued, so a library is queued here once at most and two
                // libraries that link each other cannot keep the loop running.
                seen.insert(lib);
                todo << lib;
            }
    }
    return seen;
}

// Finds app/ libraries at any distance from cli/. linkFaults() would name the link at fault, for
// example live to app; this names the window library that the command line ends up with.
QStringList cliLinksWindows(const QString &root)
{
    const Targets t = readTargets(root);
    QStringList faults;
    for (const QString &lib : linkedFrom(QStringLiteral("cli"), t))
        if (t.folderOf.value(lib) == QStringLiteral("app"))
            faults << lib;
    // The set has no fixed order, so the names are sorted to give the same message each time.
    faults.sort();
    return faults;
}

// Makes the parent folders and replaces an existing file. A failed QVERIFY or QCOMPARE in here
// marks the test as failed but returns from this helper only; the caller goes on.
void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(text), qint64(text.size()));
}

} // namespace

// The first four tests read the real tree under TQM_SOURCE_DIR; the last builds small trees in a
// temporary folder, to show that the same functions do report faults.
class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void everyFolderHasItsLayer();
    void includesGoDownOnly();
    void linksGoDownOnly();
    void commandLineLinksNoWindow();
    void plantedFaultsAreSeen_data();
    void plantedFaultsAreSeen();
};

void TestLayers::everyFolderHasItsLayer()
{
    const QString root = QStringLiteral(TQM_SOURCE_DIR);
    // Guards against a wrong root, where no folder would be found and the list of missing layers
    // would be empty for the wrong reason.
    QVERIFY2(QFileInfo::exists(root + QStringLiteral("/line/linescheduler.h")), qPrintable(root));
    const QStringList missing = unplaced(root);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("folders with no layer: ") +
                                           missing.join(QStringLiteral(", "))));
}

void TestLayers::includesGoDownOnly()
{
    const QStringList faults = includeFaults(QStringLiteral(TQM_SOURCE_DIR));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestLayers::linksGoDownOnly()
{
    const QString root = QStringLiteral(TQM_SOURCE_DIR);
    // The check reads the libraries at all: the line's is there and links the port's.
    QVERIFY(readTargets(root)
                .links.value(QStringLiteral("tqm_line"))
                .contains(QStringLiteral("tqm_serial")));
    const QStringList faults = linkFaults(root);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestLayers::commandLineLinksNoWindow()
{
    const QString root = QStringLiteral(TQM_SOURCE_DIR);
    const Targets t = readTargets(root);
    // The closure is followed: the CLI reaches the line through the libraries it names.
    QVERIFY(linkedFrom(QStringLiteral("cli"), t).contains(QStringLiteral("tqm_line")));
    const QStringList faults = cliLinksWindows(root);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(", "))));
}

// A small tree of the test's own, sound but for one planted fault, which the check must name.
void TestLayers::plantedFaultsAreSeen_data()
{
    // `file` is added to the small tree or replaces a file in it; `fault` is the full text
    // expected, and the only one.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("fault");
    QTest::newRow("the port includes the line")
        << "serial/port.cpp" << QByteArray("#include \"serial/port.h\"\n#include \"line/x.h\"\n")
        << "serial/port.cpp:2 includes #include \"line/x.h\"";
    // Covers indentation, blanks after the # and angle brackets in one line.
    QTest::newRow("the register map includes the session")
        << "device/map.h" << QByteArray("#pragma once\n  #  include <session/y.h>\n")
        << "device/map.h:2 includes #  include <session/y.h>";
    QTest::newRow("the live poll includes a window")
        << "live/poll.cpp" << QByteArray("#include \"app/frmmain.h\"\n")
        << "live/poll.cpp:1 includes #include \"app/frmmain.h\"";
    QTest::newRow("the simulator includes the port")
        << "sim/sim.cpp" << QByteArray("#include \"serial/ccomm.h\"\n")
        << "sim/sim.cpp:1 includes #include \"serial/ccomm.h\"";
    QTest::newRow("base includes a test's header")
        << "base/b.cpp" << QByteArray("#include \"tests/support/x.h\"\n")
        << "base/b.cpp:1 includes #include \"tests/support/x.h\"";
    // The call breaks before tqm_app, so a reader of single lines would miss it. tqm_line is below
    // live and must not be reported.
    QTest::newRow("the CLI links the windows through the live poll")
        << "live/CMakeLists.txt"
        << QByteArray("add_library(tqm_live STATIC a.cpp)\n"
                      "target_link_libraries(tqm_live PUBLIC tqm_line\n  tqm_app)\n")
        << "tqm_live (live/) links tqm_app (app/)";
    // The module lies in serial/, so linking tqm_serial is within its own folder and only tqm_line
    // is a fault.
    QTest::newRow("a module of the port links the line")
        << "serial/CMakeLists.txt"
        << QByteArray(
               "add_library(tqm_serial STATIC port.h)\n"
               "tqm_add_extension(tqm5516-net SOURCES net.cpp LIBS tqm_serial\n  tqm_line)\n")
        << "tqm5516-net (serial/) links tqm_line (line/)";
    // The include and link checks skip gadget because it has no entry, so unplaced() alone gives
    // the one fault.
    QTest::newRow("a folder with no layer")
        << "gadget/CMakeLists.txt" << QByteArray("add_library(tqm_gadget STATIC g.cpp)\n")
        << "gadget";
}

void TestLayers::plantedFaultsAreSeen()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    write(root + QStringLiteral("/line/x.h"), "#pragma once\n#include \"serial/port.h\"\n");
    write(root + QStringLiteral("/line/CMakeLists.txt"),
          "# tqm_app is named in a comment only\n"
          "add_library(tqm_line STATIC x.h)\ntarget_link_libraries(tqm_line PUBLIC tqm_serial)\n");
    write(root + QStringLiteral("/serial/port.h"), "#pragma once\n#include <QString>\n");
    write(root + QStringLiteral("/serial/CMakeLists.txt"),
          "add_library(tqm_serial STATIC port.h)\n");
    write(root + QStringLiteral("/app/CMakeLists.txt"),
          "add_library(tqm_app STATIC w.cpp)\ntarget_link_libraries(tqm_app PUBLIC tqm_line)\n");
    // tqm_live is not defined in the small tree, so this link has no folder to be judged against
    // until the row for live/CMakeLists.txt writes one.
    write(root + QStringLiteral("/cli/CMakeLists.txt"),
          "add_library(tqm_cli STATIC c.cpp)\ntarget_link_libraries(tqm_cli PUBLIC tqm_live)\n");
    // A test may include a window: tests/ is outside the layers, so this must give no fault.
    write(root + QStringLiteral("/tests/t.cpp"), "#include \"app/frmmain.h\"\n");
    // The tree has to pass all three checks first; otherwise a fault found later could not be put
    // down to the planted file.
    QVERIFY(includeFaults(root).isEmpty());
    QVERIFY(linkFaults(root).isEmpty());
    QVERIFY(unplaced(root).isEmpty());

    // For serial/CMakeLists.txt this replaces the file written above, which is why that row
    // defines tqm_serial again.
    write(root + QLatin1Char('/') + file, text);
    // All three checks run on each row, so the comparison also shows that the two not concerned
    // stay silent.
    const QStringList found = includeFaults(root) + linkFaults(root) + unplaced(root);
    QCOMPARE(found, QStringList{fault});
    // In this row tqm_cli links tqm_live, which links tqm_app. In the others tqm_live has no links
    // of its own, so the walk from cli/ ends there.
    if (file == QStringLiteral("live/CMakeLists.txt"))
        QCOMPARE(cliLinksWindows(root), QStringList{QStringLiteral("tqm_app")});
    else
        QVERIFY(cliLinksWindows(root).isEmpty());
}

// Runs with a core application, so the test needs no display.
QTEST_GUILESS_MAIN(TestLayers)
#include "test_layers.moc"
