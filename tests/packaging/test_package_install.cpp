// What the README's "Installing" does, as a user does it: scripts/package in a folder of its
// own, the package it made installed with dpkg, each installed program and manual page found
// and run, the installed tool's 帮助 → 使用说明 opened on a virtual display; then the package is
// removed again, leaving the machine as it was. Needs root (it installs); skipped otherwise.

#include "app/appinfo.h"
#include "i18n/language.h"
#include "tests/support/pdfread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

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
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(10000);
        result.err = QStringLiteral("timed out after %1 s\n").arg(timeoutMs / 1000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

const QString kPackage = QStringLiteral("tqm5516");

// dpkg with its messages untranslated; while another dpkg holds its lock (a second build of
// this project installing too, or any package tool), it is asked again, for minutes at most.
Result runDpkg(const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Result r = run(QStringLiteral("dpkg"), arguments, 300000, env);
        if (r.exitCode != 2 || !r.err.contains(QLatin1String("locked by another")) ||
            waited.elapsed() > 600000)
            return r;
        QTest::qWait(2000);
    }
}

// One install test on the machine at a time, across every build of this project that runs it:
// one's purge must not remove what another has just installed. Held until the process ends.
class InstallTurn
{
public:
    bool take()
    {
        const QByteArray path = QFile::encodeName(
            QDir::temp().filePath(QStringLiteral("tqm5516-package-install.lock")));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (waited.elapsed() > 1200000)
                return false;
            QTest::qWait(1000);
        }
        return true;
    }
    ~InstallTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

bool packageInstalled()
{
    const Result r = run(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}", kPackage}, 20000);
    return r.exitCode == 0 && r.out == QLatin1String("install ok installed");
}

// A tool's environment without the caller's language and with folders of the test's own.
QProcessEnvironment toolEnvironment(const QString &work, const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work + QStringLiteral("/runtime"));
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    return env;
}

// xwininfo and xdotool convert window names to the caller's character set: a UTF-8 one.
QProcessEnvironment x11ToolEnvironment(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

// The viewable top-level windows of a display by name, with their ids.
QMap<QString, QString> viewableWindows(const QString &display)
{
    static const QRegularExpression line(QStringLiteral(R"re(^\s+(0x[0-9a-f]+) "(.*)": \()re"));
    const QProcessEnvironment env = x11ToolEnvironment(display);
    const Result r = run(QStringLiteral("xwininfo"), {"-root", "-children"}, 10000, env);
    QMap<QString, QString> windows;
    for (const QString &text : r.out.split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const Result state = run(QStringLiteral("xwininfo"), {"-id", m.captured(1)}, 10000, env);
        if (state.out.contains(QLatin1String("Map State: IsViewable")))
            windows.insert(m.captured(2), m.captured(1));
    }
    return windows;
}

QString firstHeading(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("# ")))
            return line.mid(2).trimmed();
    }
    return {};
}

} // namespace

class TestPackageInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void programsRun();
    void installedModulesAreFound();
    void installedCliWritesPdfRecord();
    void manualPagesAreFound();
    void guidePicturesAreInstalled();
    void installedToolShowsItsGuide();

private:
    InstallTurn m_turn;
    QString m_work;
    QStringList m_files; // what dpkg installed, as it lists them
    bool m_installed = false;
};

void TestPackageInstall::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root: installs the package with dpkg and removes it again");
    QVERIFY2(m_turn.take(), "another install test held the machine for 20 minutes");
    if (packageInstalled())
        QSKIP("tqm5516 is installed on this machine already; the test would replace it");
    for (const char *tool : {"dpkg", "dpkg-query", "man", "Xvfb", "xwininfo", "xdotool"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(tool)));
    }

    m_work = QStringLiteral(TQM_WORK_DIR);
    QDir(m_work).removeRecursively();
    QVERIFY(QDir().mkpath(m_work + QStringLiteral("/runtime")));
    QFile::setPermissions(m_work + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The script as the README runs it, building in a folder of its own from nothing.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL")))
        env.insert(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"),
                   QString::number(std::clamp(QThread::idealThreadCount(), 1, 6)));
    const Result package = run(QStringLiteral(TQM_SOURCE_DIR "/scripts/package"),
                               {m_work + QStringLiteral("/build")}, 1500000, env);
    QVERIFY2(package.exitCode == 0, qPrintable(package.err.right(4000)));
    const QString deb = package.out.trimmed().section(u'\n', -1);
    QVERIFY2(deb.endsWith(QLatin1String(".deb")) && QFileInfo::exists(deb),
             qPrintable(QStringLiteral("scripts/package printed '%1'").arg(package.out)));

    // The dependencies are on this machine (it built and runs the programs): dpkg needs no
    // network, and a dependency it finds missing fails here.
    m_installed = true;
    const Result install = runDpkg({"-i", deb});
    QVERIFY2(install.exitCode == 0, qPrintable(install.out + install.err));
    QVERIFY(packageInstalled());

    const Result list = run(QStringLiteral("dpkg"), {"-L", kPackage});
    QCOMPARE(list.exitCode, 0);
    m_files = list.out.split(u'\n', Qt::SkipEmptyParts);
}

void TestPackageInstall::cleanupTestCase()
{
    if (!m_installed)
        return;
    const Result purge = runDpkg({"--purge", kPackage});
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.out + purge.err));
    QVERIFY(!packageInstalled());
    for (const QString &file : std::as_const(m_files)) {
        if (file.startsWith(QLatin1String("/usr/bin/")) ||
            file.startsWith(QLatin1String("/usr/share/doc/tqm5516/")))
            QVERIFY2(!QFileInfo(file).isFile(), qPrintable(file + QStringLiteral(" stayed")));
    }
    QDir(m_work).removeRecursively();
}

// Each installed program says its name and the package's version, also without a display.
void TestPackageInstall::programsRun()
{
    QStringList programs;
    for (const QString &file : std::as_const(m_files)) {
        if (file.startsWith(QLatin1String("/usr/bin/")) && QFileInfo(file).isFile())
            programs << file;
    }
    QCOMPARE(programs.size(), 3);
    QProcessEnvironment env = toolEnvironment(m_work, QString());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &program : std::as_const(programs)) {
        const Result r = run(program, {"--version"}, 20000, env);
        QVERIFY2(r.exitCode == 0, qPrintable(program + QStringLiteral(": ") + r.err));
        QCOMPARE(r.out.trimmed(),
                 QFileInfo(program).fileName() + u' ' + QStringLiteral(TQM_VERSION));
    }
}

// The installed command-line program finds the installed network module: it reads through the
// installed simulator's TCP port.
void TestPackageInstall::installedModulesAreFound()
{
    QProcess sim;
    sim.setProcessEnvironment(toolEnvironment(m_work, QString()));
    sim.start(QStringLiteral("/usr/bin/tqm5516-sim"), {"--tcp", "127.0.0.1:0"});
    const auto stop = qScopeGuard([&sim] {
        sim.terminate();
        if (!sim.waitForFinished(10000))
            sim.kill();
    });
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    static const QRegularExpression serving(QStringLiteral("serving on (tcp://\\S+)"));
    QRegularExpressionMatch found;
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!(found = serving.match(QString::fromUtf8(said))).hasMatch() &&
           waited.elapsed() < 20000) {
        sim.waitForReadyRead(1000);
        said += sim.readAllStandardOutput();
    }
    QVERIFY2(found.hasMatch(), said.constData());
    const Result r = run(QStringLiteral("/usr/bin/tqm5516-cli"),
                         {"--port", found.captured(1), "read", "temperature", "1"}, 30000,
                         toolEnvironment(m_work, QString()));
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("CH1 23.5\n"));
}

// The installed command-line program, on the installed simulator without a display, writes a
// batch's PDF record through the record module in the package's own folder.
void TestPackageInstall::installedCliWritesPdfRecord()
{
    QVERIFY2(std::any_of(m_files.cbegin(), m_files.cend(),
                         [](const QString &file) {
                             return file.endsWith(QLatin1String("/tqm5516/tqm5516-pdf.so"));
                         }),
             qPrintable(m_files.join(u'\n')));
    const QString line = m_work + QStringLiteral("/line");
    QProcess sim;
    sim.start(QStringLiteral("/usr/bin/tqm5516-sim"), {"--link", line});
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    const auto stopSim = qScopeGuard([&] {
        sim.terminate();
        if (!sim.waitForFinished(10000))
            sim.kill();
        sim.waitForFinished(10000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() == QProcess::NotRunning, 30000);
    QVERIFY2(sim.readLine().startsWith("serving on"), qPrintable(sim.readAllStandardError()));

    QProcessEnvironment env = toolEnvironment(m_work, QString());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString cli = QStringLiteral("/usr/bin/tqm5516-cli");
    const QString profile = m_work + QStringLiteral("/cabinet.json");
    const QString pdf = m_work + QStringLiteral("/cabinet.pdf");
    const Result dump = run(cli, {"--port", line, "dump", profile}, 120000, env);
    QVERIFY2(dump.exitCode == 0, qPrintable(dump.err));
    const Result apply = run(
        cli, {"--port", line, "apply", profile, "--stations", "1", "--record", pdf}, 120000, env);
    QVERIFY2(apply.exitCode == 0, qPrintable(apply.out + apply.err));
    const QString text = testsupport::pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("已写入并校验")) &&
                 text.contains(QStringLiteral("cabinet.json")),
             qPrintable(text));
}

// man finds every installed manual page by its name, as `man tqm5516-cli` would.
void TestPackageInstall::manualPagesAreFound()
{
    int pages = 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const QString &file : std::as_const(m_files)) {
        static const QRegularExpression page(
            QStringLiteral(R"(^/usr/share/man/man(\d)/([^/]+)\.\1\.gz$)"));
        const QRegularExpressionMatch m = page.match(file);
        if (!m.hasMatch())
            continue;
        ++pages;
        const Result r = run(QStringLiteral("man"), {"-w", m.captured(2)}, 20000, env);
        QVERIFY2(r.exitCode == 0, qPrintable(m.captured(2) + QStringLiteral(": ") + r.err));
        QCOMPARE(r.out.trimmed(), file);
    }
    QVERIFY2(pages > 0, "the package installed no manual page");
}

// Every picture that an installed guide shows is installed beside it.
void TestPackageInstall::guidePicturesAreInstalled()
{
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\(([^) ]+)\))"));
    int guides = 0;
    for (const QString &file : std::as_const(m_files)) {
        if (!file.startsWith(QLatin1String("/usr/share/doc/tqm5516/guide")) ||
            !file.endsWith(QLatin1String(".md")))
            continue;
        ++guides;
        QFile guide(file);
        QVERIFY2(guide.open(QIODevice::ReadOnly), qPrintable(file));
        const QString text = QString::fromUtf8(guide.readAll());
        int shown = 0;
        for (auto it = picture.globalMatch(text); it.hasNext(); ++shown) {
            const QString path = QFileInfo(file).absolutePath() + u'/' + it.next().captured(1);
            QVERIFY2(m_files.contains(path),
                     qPrintable(QStringLiteral("%1 shows %2, not installed").arg(file, path)));
        }
        QVERIFY2(shown > 0, qPrintable(file + QStringLiteral(" shows no picture")));
    }
    QCOMPARE(guides, 2);
}

// The installed tool, started as from the menu (no language set: Chinese), opens its guide
// from 帮助 → 使用说明 by the keyboard: the window named by the installed guide's heading.
void TestPackageInstall::installedToolShowsItsGuide()
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"});
    QVERIFY2(xvfb.waitForStarted(10000), qPrintable(xvfb.errorString()));
    const auto stopXvfb = qScopeGuard([&] {
        xvfb.terminate();
        xvfb.waitForFinished(10000);
    });
    QString number;
    QTRY_VERIFY_WITH_TIMEOUT((number += QString::fromLatin1(xvfb.readAllStandardOutput()),
                              number.endsWith(u'\n') || xvfb.state() == QProcess::NotRunning),
                             20000);
    number = number.trimmed();
    QVERIFY2(!number.isEmpty(), qPrintable(QString::fromLocal8Bit(xvfb.readAllStandardError())));
    const QString display = u':' + number;

    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment(m_work, display));
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("/usr/bin/tqm5516"));
    QVERIFY2(tool.waitForStarted(10000), qPrintable(tool.errorString()));
    const auto stopTool = qScopeGuard([&] {
        tool.terminate();
        if (!tool.waitForFinished(10000))
            tool.kill();
        tool.waitForFinished(10000);
    });

    QVERIFY(i18n::install(i18n::Language::Chinese));
    const QString caption = appinfo::mainWindowCaption();
    const QString heading = firstHeading(QStringLiteral("/usr/share/doc/tqm5516/guide.md"));
    QVERIFY2(!heading.isEmpty(), "the installed guide.md has no heading");

    // The splash closes 2 s after start; then the main window alone is shown.
    QMap<QString, QString> windows;
    QTRY_VERIFY_WITH_TIMEOUT(
        (windows = viewableWindows(display), (windows.size() == 1 && windows.contains(caption)) ||
                                                 tool.state() == QProcess::NotRunning),
        30000);
    QVERIFY2(tool.state() == QProcess::Running, qPrintable(QString::fromUtf8(tool.readAll())));

    const QProcessEnvironment env = x11ToolEnvironment(display);
    const QString main = windows.value(caption);
    bool shown = false;
    // A key may come before the window takes the focus on a loaded machine: try again, the
    // menu closed first.
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        run(QStringLiteral("xdotool"), {"windowfocus", "--sync", main}, 10000, env);
        run(QStringLiteral("xdotool"), {"key", "Escape", "alt+h"}, 10000, env);
        QTest::qWait(300);
        run(QStringLiteral("xdotool"), {"key", "u"}, 10000, env);
        QElapsedTimer waited;
        waited.start();
        while (!shown && windows.size() == 1 && waited.elapsed() < 5000) {
            QTest::qWait(200);
            windows = viewableWindows(display);
            shown = windows.contains(heading);
        }
        if (!shown && windows.size() > 1)
            break; // another window (the message that no guide is there) came instead
    }
    QVERIFY2(shown, qPrintable(QStringLiteral("windows shown: ") +
                               QStringList(windows.keys()).join(QStringLiteral(" | ")) +
                               QStringLiteral("\n") + QString::fromUtf8(tool.readAll())));
}

QTEST_GUILESS_MAIN(TestPackageInstall)
#include "test_package_install.moc"
