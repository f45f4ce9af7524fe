/*
 * Sets up what a window test needs: settings of its own, a simulated module, and a main window
 * connected to it. The usual path is isolateSettings(), then startModule(), then openWindowOn(),
 * which maps port 1 to the module and works the window's controls. The TQM_TEST_LINE variable
 * changes the kind of line, so the same tests can run over echo, TCP or Modbus TCP. Further
 * helpers read the monitor and CPU time and rerun the current test as an unprivileged user.
 */
#include "tests/support/windowfixture.h"

#include "base/settingsstore.h"
#include "i18n/language.h"
#include "tests/support/portentries.h"
#include "ui_frmmain.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <ctime>
#include <unistd.h>

namespace testsupport
{
// Must run before anything looks up the settings location. The directory is static, so it lasts
// until the process exits and repeated calls keep the same one.
void isolateSettings()
{
    static QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
}

void pinChinese()
{
    // Written to the store and read back through installFromSettings(), so the program's own
    // language lookup is used; any other result aborts the test run.
    storeValue(QLatin1String(i18n::kLanguageKey), QLatin1String(i18n::kChinese));
    if (i18n::installFromSettings() != i18n::Language::Chinese)
        qFatal("the stored choice of Chinese was not followed");
}

// Empties the whole store, including the language pinChinese() put there.
void clearSettings()
{
    const auto settings = openAppSettings();
    settings->clear();
    settings->sync();
}

void storeValue(const QString &key, const QString &value)
{
    const auto settings = openAppSettings();
    settings->setValue(key, value);
    settings->sync();
}

QString storedValue(const QString &key)
{
    return openAppSettings()->value(key).toString();
}

void mapPorts(const QMap<int, QString> &ports)
{
    // The window's port map reads these when the window loads.
    storePortEntries(ports);
}

namespace
{
// "echo,tcp" gives two words and an unset variable none. Spaces are not trimmed, so "echo, tcp"
// would not match "tcp".
QStringList lineWords()
{
    return QString::fromLocal8Bit(qgetenv("TQM_TEST_LINE")).split(u',', Qt::SkipEmptyParts);
}
} // namespace

// Works on a copy, so the caller's own options do not show the change. Words combine, and
// modbus-tcp brings a TCP port without needing the word tcp.
sim::ModuleSimulator::Options lineUnderTest(sim::ModuleSimulator::Options options)
{
    const QStringList words = lineWords();
    if (words.contains(QLatin1String("echo")))
        options.echo = true;
    if (words.contains(QLatin1String("tcp")))
        options.tcpPort = 0;
    if (words.contains(QLatin1String("modbus-tcp"))) {
        options.tcpPort = 0;
        options.modbusTcp = true;
    }
    return options;
}

// With both words set this is false, although lineUnderTest() still sets options.echo.
bool echoUnderTest()
{
    return lineWords().contains(QLatin1String("echo")) &&
           !lineWords().contains(QLatin1String("modbus-tcp"));
}

std::unique_ptr<sim::ModuleSimulator> startModule(const QTemporaryDir &dir, const QString &name,
                                                  sim::ModuleSimulator::Options options)
{
    options = lineUnderTest(options);
    // Tests decide when measured values change.
    options.measurementInterval = std::chrono::milliseconds(0);
    auto module = std::make_unique<sim::ModuleSimulator>(options);
    // A TCP module has no link path, so it gets an empty string; otherwise the link is made in
    // `dir`, which must outlive the module's use.
    if (!module->start(options.tcpPort >= 0 ? QString() : dir.filePath(name)))
        qFatal("simulator did not start: %s", qPrintable(module->errorString()));
    return module;
}

std::unique_ptr<frmMain> openWindowOn(const sim::ModuleSimulator &module,
                                      const sim::ModuleSimulator::Options &options)
{
    // The map has to be stored before the window is constructed, or the window would load the
    // earlier entries.
    mapPorts({{1, module.tcpPort() > 0 ? module.endpoint() : module.linkPath()}});
    auto window = std::make_unique<frmMain>();
    window->show();
    auto *ui = window->ui();
    // Speed and stop bits are chosen before the click that opens the port. A baud rate missing
    // from the list gives index -1, which clears the selection.
    ui->Combt->setCurrentIndex(ui->Combt->findText(QString::number(options.baud)));
    ui->StopBit->setCurrentIndex(options.stopBits == 2 ? 1 : 0);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    ui->Slaveaddr->setText(QString::number(options.address));
    return window;
}

// Counts CPU time of all threads, not time spent waiting, so tests compare two readings. 1 s and
// 500000000 ns give 1500.0.
double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

QStringList monitorLines(const frmMain &window)
{
    QStringList lines = window.monitorText().split(QStringLiteral("\r\n"));
    // Text ending in a line break splits into one empty part too many: "a\r\nb\r\n" gives a, b and
    // "", and the last is dropped. Blank lines in between stay.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The variable alone is not enough: the user ID must really have changed from root.
bool isNobodyChild()
{
    return qEnvironmentVariableIsSet("TQM_NOBODY_CHILD") && ::geteuid() != 0;
}

// Starts this same executable again through setpriv, limited to the running test function, which
// uses isNobodyChild() to tell which side it is on. Without root or setpriv it returns -1 and
// leaves `output` untouched.
int runAsNobody(const QMap<QString, QString> &env, QString *output)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        return -1;
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    // QtTest takes "function:tag", so only the current data row is repeated.
    if (const char *tag = QTest::currentDataTag())
        function += u':' + QString::fromLatin1(tag);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TQM_NOBODY_CHILD"), QStringLiteral("1"));
    // nobody has no home: the settings store lives where the child says.
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Applied last, so the caller's values win over the defaults above.
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(QStringLiteral("/"));
    child.start(setpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                          QStringLiteral("--clear-groups"), QStringLiteral("--"),
                          QCoreApplication::applicationFilePath(), function});
    if (!child.waitForFinished(120000))
        child.kill();
    *output = QString::fromUtf8(child.readAll()) + child.errorString();
    // A child that crashed has no meaningful exit code, so 99 marks it as failed.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 99;
}

// Sets exactly 0666, whatever the umask. No execute bit is given, so this suits files and not
// directories, which could then not be entered.
bool openToEveryone(const QString &path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                           QFile::WriteGroup | QFile::ReadOther |
                                           QFile::WriteOther);
}
} // namespace testsupport
