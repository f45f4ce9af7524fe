// Resident memory of the real tool while it polls: tqm5516 started as a user starts it, on the
// tqm5516-sim program (drifting readings, no open channel, so all eight lines are drawn) as
// COM1, with a settings store of its own. It is driven by its keyboard as a user drives it:
// 打开 (the port), 文件 → 监视全部通信 (every frame to the monitor), Ctrl+L, station 1 and 开始.
// On X the keys go through xdotool; offscreen, where no other program can reach the window,
// through Qt's own evdev keyboard input reading the tool's standard input. Beside it, started a
// second before it and sampled at the same moments, the floor: bench_bare_window. Memory is read
// every --sample-ms for --seconds from the first cycle on; the figures are medians of --rounds.
// Where the tool grows, the mappings of /proc/PID/smaps that grew most are named.
#include "bench/benchsupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <linux/input.h>
#include <optional>
#include <utility>
#include <vector>

namespace
{

double megabytes(long kib)
{
    return double(kib) * 1024.0 / 1e6;
}

QString mbText(long kib)
{
    return QStringLiteral("%1").arg(megabytes(kib), 0, 'f', 1);
}

struct Memory {
    long rss = 0, anon = 0, file = 0, shmem = 0;
};

// Rss and Anonymous from smaps_rollup, which counts the pages themselves (VmRSS is a sum the
// kernel keeps loosely); shmem from status, the rest is file-backed.
Memory memoryOf(qint64 pid)
{
    const QString rollup = QStringLiteral("/proc/%1/smaps_rollup").arg(pid);
    Memory m;
    m.rss = bench::statusKib(rollup, "Rss");
    m.anon = bench::statusKib(rollup, "Anonymous");
    m.shmem = bench::statusKib(QStringLiteral("/proc/%1/status").arg(pid), "RssShmem");
    m.file = m.rss - m.anon - m.shmem;
    return m;
}

// Resident KiB per mapping of /proc/PID/smaps: a file's mappings under its path, the heap and
// the stacks under their names, every unnamed anonymous mapping together.
QMap<QString, long> mappingsOf(qint64 pid)
{
    QMap<QString, long> kib;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return kib;
    static const QRegularExpression header(
        QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+\\s*(.*)$"));
    QString name;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QRegularExpressionMatch m = header.match(QString::fromUtf8(line));
        if (m.hasMatch()) {
            name = m.captured(1).trimmed();
            if (name.isEmpty())
                name = QStringLiteral("anonymous");
        } else if (line.startsWith("Rss:")) {
            kib[name] += line.mid(4).trimmed().split(' ').value(0).toLong();
        }
    }
    return kib;
}

// The mappings that grew most between two readings, largest first.
QString growthText(const QMap<QString, long> &from, const QMap<QString, long> &to)
{
    std::vector<std::pair<long, QString>> grown;
    for (auto it = to.begin(); it != to.end(); ++it) {
        const long by = it.value() - from.value(it.key());
        if (by >= 100)
            grown.emplace_back(by, QFileInfo(it.key()).fileName().isEmpty()
                                       ? it.key()
                                       : QFileInfo(it.key()).fileName());
    }
    std::sort(grown.begin(), grown.end(), std::greater<>());
    QStringList parts;
    for (std::size_t k = 0; k < std::min<std::size_t>(grown.size(), 4); ++k)
        parts << QStringLiteral("%1 +%2 MB").arg(grown[k].second, mbText(grown[k].first));
    return parts.isEmpty() ? QStringLiteral("no mapping grew by 0.1 MB")
                           : parts.join(QStringLiteral(", "));
}

// Runs a program to its end; its output, or nothing when it failed.
std::optional<QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool waitFor(const std::function<bool()> &condition, int ms = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        bench::serveFor(100);
    }
    return true;
}

// The programs started here and their folder: a failure ends them and removes it, so that
// no simulator or window outlives the measurement.
std::vector<QProcess *> g_started;
QString g_folder;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_live_rss: %s\n", qPrintable(why));
    for (QProcess *process : g_started)
        bench::stopProcess(*process);
    if (!g_folder.isEmpty())
        QDir(g_folder).removeRecursively();
    std::exit(1);
}

// Whether the process has the device behind link open.
bool holds(qint64 pid, const QString &link)
{
    const QString device = QFileInfo(link).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device)
            return true;
    return false;
}

// Keys as xdotool names them ("ctrl+l"), typed into the focused window of the tool.
class Keyboard
{
public:
    virtual ~Keyboard() = default;
    virtual void type(const QString &keys) = 0;
};

// Through the X server, as from a keyboard there, to the window that has the focus.
class XKeyboard : public Keyboard
{
public:
    void type(const QString &keys) override
    {
        if (!runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}))
            fail(QStringLiteral("xdotool key %1 failed").arg(keys));
        bench::serveFor(300);
    }
};

// Key events written to the tool's standard input, which it reads as an evdev keyboard
// (QT_QPA_GENERIC_PLUGINS=evdevkeyboard:/dev/stdin): offscreen, Qt's own way in for keys.
class StdinKeyboard : public Keyboard
{
public:
    explicit StdinKeyboard(QProcess &tool) : m_tool(tool) {}

    void type(const QString &keys) override
    {
        std::vector<unsigned short> codes;
        for (const QString &name : keys.split(QLatin1Char('+'))) {
            const unsigned short code = codeOf(name);
            if (code == 0)
                fail(QStringLiteral("no key code for %1").arg(name));
            codes.push_back(code);
        }
        for (unsigned short code : codes)
            send(code, 1);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            send(*it, 0);
        if (!m_tool.waitForBytesWritten(5000) && m_tool.bytesToWrite() > 0)
            fail(QStringLiteral("the key events were not taken"));
        bench::serveFor(300);
    }

private:
    static unsigned short codeOf(const QString &name)
    {
        static const QMap<QString, unsigned short> codes{{QStringLiteral("ctrl"), KEY_LEFTCTRL},
                                                         {QStringLiteral("alt"), KEY_LEFTALT},
                                                         {QStringLiteral("shift"), KEY_LEFTSHIFT},
                                                         {QStringLiteral("Tab"), KEY_TAB},
                                                         {QStringLiteral("space"), KEY_SPACE},
                                                         {QStringLiteral("a"), KEY_A},
                                                         {QStringLiteral("f"), KEY_F},
                                                         {QStringLiteral("l"), KEY_L},
                                                         {QStringLiteral("m"), KEY_M},
                                                         {QStringLiteral("1"), KEY_1}};
        return codes.value(name, 0);
    }

    void send(unsigned short code, int value)
    {
        input_event events[2]{};
        events[0].type = EV_KEY;
        events[0].code = code;
        events[0].value = value;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        m_tool.write(reinterpret_cast<const char *>(events), sizeof events);
    }

    QProcess &m_tool;
};

// The tool's visible windows on X, with their captions.
QStringList visibleWindows(qint64 pid)
{
    const std::optional<QString> ids =
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                 QStringLiteral(".")});
    QStringList windows;
    for (const QString &id : ids.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        windows << id.trimmed();
    return windows;
}

QString captionOf(const QString &id)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id})
        .value_or(QString())
        .trimmed();
}

// Rows of the simulator's log that are a block read of the eight temperatures: one a cycle.
qint64 cyclesIn(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count("RX 01 03 00 28 00 08");
}

struct Round {
    long at10s = 0, atEnd = 0, peak = 0, bare = 0, bareGrowth = 0;
    Memory end, bareEnd;
    qint64 cycles = 0;
    QString grown;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads the resident memory of the tool polling in its live view."));
    parser.addHelpOption();
    const QString bin = QCoreApplication::applicationDirPath();
    const QCommandLineOption toolOption(QStringLiteral("tool"),
                                        QStringLiteral("The tool's executable."),
                                        QStringLiteral("path"), bin + QStringLiteral("/tqm5516"));
    const QCommandLineOption secondsOption(
        QStringLiteral("seconds"), QStringLiteral("Polling in each round, from the first cycle."),
        QStringLiteral("s"), QStringLiteral("120"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption sampleOption(QStringLiteral("sample-ms"),
                                          QStringLiteral("Milliseconds between two readings."),
                                          QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption quietOption(
        QStringLiteral("without-monitor-all"),
        QStringLiteral("Leave 文件 → 监视全部通信 unchecked: the monitor's share of the figures."));
    parser.addOptions({toolOption, secondsOption, roundsOption, sampleOption, quietOption});
    parser.process(app);
    const int seconds = parser.value(secondsOption).toInt();
    const int rounds = parser.value(roundsOption).toInt();
    const int sampleMs = parser.value(sampleOption).toInt();
    const bool monitorAll = !parser.isSet(quietOption);
    if (seconds < 20 || rounds < 1 || sampleMs < 100 || sampleMs > 10000)
        fail(
            QStringLiteral("--seconds at least 20, --rounds at least 1, --sample-ms 100 to 10000"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) &&
        !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString platform = env.contains(QStringLiteral("QT_QPA_PLATFORM"))
                                 ? env.value(QStringLiteral("QT_QPA_PLATFORM"))
                                 : QStringLiteral("xcb");
    const bool onX = platform == QLatin1String("xcb");

    std::vector<Round> results;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir work;
        g_folder = work.path();
        const QString link = work.filePath(QStringLiteral("COM1"));
        const QString simLog = work.filePath(QStringLiteral("sim.log"));
        QProcess sim;
        g_started = {&sim};
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(bin + QStringLiteral("/tqm5516-sim"),
                  {QStringLiteral("--link"), link, QStringLiteral("--seed"), QStringLiteral("1"),
                   QStringLiteral("--open-channel"), QStringLiteral("0"), QStringLiteral("--log"),
                   simLog});
        if (!sim.waitForReadyRead(10000))
            fail(QStringLiteral("tqm5516-sim did not start"));

        // A settings store of its own: only the simulated port, 9600 bit/s chosen.
        const QString config = work.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/tqm5516"));
        QFile settings(config + QStringLiteral("/tqm5516/tqm5516.conf"));
        if (!settings.open(QIODevice::WriteOnly | QIODevice::Text))
            fail(QStringLiteral("cannot write the settings store"));
        settings.write(QStringLiteral("[Config]\nComPort=0\nBaudrate=5\n\n[Ports]\nCOM1=%1\n"
                                      "SystemPorts=false\n")
                           .arg(link)
                           .toUtf8());
        settings.close();
        const QString runtime = work.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        QProcessEnvironment toolEnv = env;
        toolEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        toolEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Offscreen, both read their standard input as a keyboard, so that the floor loads the
        // same input; its input stays open and empty.
        if (!onX)
            toolEnv.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                           QStringLiteral("evdevkeyboard:/dev/stdin"));

        // The floor first, so that on one X display the tool's windows take the focus after it.
        QProcess bare, tool;
        for (auto [process, program] :
             {std::pair{&bare, bin + QStringLiteral("/bench_bare_window")},
              std::pair{&tool, parser.value(toolOption)}}) {
            process->setProcessEnvironment(toolEnv);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(program, {});
            g_started.push_back(process);
            if (!process->waitForStarted(10000))
                fail(QStringLiteral("%1 did not start: %2").arg(program, process->errorString()));
            bench::serveFor(1000);
        }
        std::unique_ptr<Keyboard> keyboard;
        if (onX)
            keyboard = std::make_unique<XKeyboard>();
        else
            keyboard = std::make_unique<StdinKeyboard>(tool);

        // The main window shows at 1.5 s and the splash closes at 2 s.
        QString mainWindow;
        if (onX) {
            if (!waitFor([&] {
                    const QStringList shown = visibleWindows(tool.processId());
                    if (shown.size() != 1 ||
                        !captionOf(shown.front()).startsWith(QStringLiteral("TQM5516 ")))
                        return false;
                    mainWindow = shown.front();
                    return true;
                }))
                fail(QStringLiteral("the main window did not show alone"));
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), mainWindow});
        } else {
            bench::serveFor(4000);
        }
        // The focus is in the monitor, whose Tab is text and whose Ctrl+Tab does nothing:
        // Shift+Tab walks back through the form's controls to 打开 (the closed port's 关闭
        // takes none). The form keeps its layout control for control, so the count holds.
        for (int k = 0; k < 45; ++k)
            keyboard->type(QStringLiteral("shift+Tab"));
        keyboard->type(QStringLiteral("space"));
        if (!waitFor([&] { return holds(tool.processId(), link); }))
            fail(QStringLiteral("the port did not open: tqm5516 holds no %1").arg(link));
        if (monitorAll) {
            keyboard->type(QStringLiteral("alt+f"));
            keyboard->type(QStringLiteral("m"));
        }
        keyboard->type(QStringLiteral("ctrl+l"));
        if (onX && !waitFor([&] { return visibleWindows(tool.processId()).size() == 2; }))
            fail(QStringLiteral("the live view did not show"));
        bench::serveFor(1000);
        // The station box has the focus; then the period, 电阻值 and 开始.
        keyboard->type(QStringLiteral("ctrl+a"));
        keyboard->type(QStringLiteral("1"));
        for (int k = 0; k < 3; ++k)
            keyboard->type(QStringLiteral("Tab"));
        keyboard->type(QStringLiteral("space"));
        if (!waitFor([&] { return cyclesIn(simLog) > 0; }))
            fail(QStringLiteral("the live view does not poll: no block read of the "
                                "temperatures reached the simulator"));
        const qint64 firstCycles = cyclesIn(simLog);

        Round r;
        QMap<QString, long> mappingsAt10s;
        QElapsedTimer wall;
        wall.start();
        const long bareAtStart = memoryOf(bare.processId()).rss;
        for (int at = sampleMs; at <= seconds * 1000; at += sampleMs) {
            bench::serveFor(int(std::max<qint64>(0, at - wall.elapsed())));
            if (tool.state() != QProcess::Running || bare.state() != QProcess::Running)
                fail(QStringLiteral("a measured program ended early"));
            const Memory m = memoryOf(tool.processId());
            const Memory b = memoryOf(bare.processId());
            if (m.rss <= 0 || b.rss <= 0)
                fail(QStringLiteral("no Rss in smaps_rollup"));
            r.peak = std::max(r.peak, m.rss);
            std::fprintf(stderr, "%6.1f s: tool %s MB (anon %s), bare %s MB\n", at / 1000.0,
                         qPrintable(mbText(m.rss)), qPrintable(mbText(m.anon)),
                         qPrintable(mbText(b.rss)));
            if (r.at10s == 0 && at >= 10000) {
                r.at10s = m.rss;
                mappingsAt10s = mappingsOf(tool.processId());
            }
            r.atEnd = m.rss;
            r.end = m;
            r.bareEnd = b;
        }
        r.grown = growthText(mappingsAt10s, mappingsOf(tool.processId()));
        r.bare = r.bareEnd.rss;
        r.bareGrowth = r.bare - bareAtStart;
        r.cycles = cyclesIn(simLog) - firstCycles;
        bench::stopProcess(tool);
        bench::stopProcess(bare);
        bench::stopProcess(sim);
        g_started.clear();
        std::fprintf(
            stderr, "round %d: tool %s MB at 10 s, %s MB at %d s, bare %s MB, %lld cycles; %s\n",
            round + 1, qPrintable(mbText(r.at10s)), qPrintable(mbText(r.atEnd)), seconds,
            qPrintable(mbText(r.bare)), static_cast<long long>(r.cycles), qPrintable(r.grown));
        results.push_back(r);
    }

    // Each figure is the median of its own over the rounds; the mappings are the median round's.
    const auto median = [&](const std::function<long(const Round &)> &of) {
        std::vector<double> v;
        for (const Round &r : results)
            v.push_back(double(of(r)));
        return long(bench::percentile(v, 50));
    };
    const long at10s = median([](const Round &r) { return r.at10s; });
    const long atEnd = median([](const Round &r) { return r.atEnd; });
    const long peak = median([](const Round &r) { return r.peak; });
    const long growth = median([](const Round &r) { return r.atEnd - r.at10s; });
    const long bare = median([](const Round &r) { return r.bare; });
    const long bareGrowth = median([](const Round &r) { return r.bareGrowth; });
    const long anon = median([](const Round &r) { return r.end.anon; });
    const long file = median([](const Round &r) { return r.end.file; });
    const long shmem = median([](const Round &r) { return r.end.shmem; });
    std::vector<Round> byGrowth = results;
    std::sort(byGrowth.begin(), byGrowth.end(),
              [](const Round &a, const Round &b) { return a.atEnd - a.at10s < b.atEnd - b.at10s; });
    const Round &middle = byGrowth[(byGrowth.size() - 1) / 2];
    QStringList growths;
    qint64 cycles = 0;
    for (const Round &r : results) {
        growths << mbText(r.atEnd - r.at10s);
        cycles += r.cycles;
    }

    const QString method =
        QStringLiteral("median of %1 rounds of %2 s polling at 1 s, read every %3 s, side by "
                       "side with the bare window, %4")
            .arg(rounds)
            .arg(seconds)
            .arg(sampleMs / 1000.0, 0, 'f', 1)
            .arg(platform);
    const long target = bare + 10000 * 1000 / 1024; // bare + 10 MB
    bench::printRow(
        QStringLiteral("Resident memory of tqm5516 polling in its live view, 8 channels plotted, "
                       "%1 (%2)")
            .arg(monitorAll ? QStringLiteral("monitor showing every frame")
                            : QStringLiteral("monitor showing the buttons' frames only"),
                 method),
        QStringLiteral("%1 MB at the end (10 s: %2, peak sample %3; anon %4, file %5, shmem %6); "
                       "bare window %7 MB; %8 cycles")
            .arg(mbText(atEnd), mbText(at10s), mbText(peak), mbText(anon), mbText(file),
                 mbText(shmem), mbText(bare))
            .arg(cycles),
        QStringLiteral("<= bare + 10 MB (%1 MB)").arg(mbText(target)),
        QStringLiteral("%1 bare; bare + %2 MB, %3 MB %4 the target")
            .arg(bench::ratioText(double(atEnd) / double(bare)), mbText(atEnd - bare),
                 mbText(std::abs(atEnd - target)),
                 atEnd > target ? QStringLiteral("over") : QStringLiteral("under")));
    bench::printRow(
        QStringLiteral("  growth from 10 s to %1 s of polling (%2)").arg(seconds).arg(method),
        QStringLiteral("%1 MB, %2 kB a cycle at 1 s (rounds: %3 MB); grown most: %4")
            .arg(mbText(growth),
                 QString::number(double(growth) * 1.024 / double(seconds - 10), 'f', 1),
                 growths.join(QStringLiteral(", ")), middle.grown),
        QStringLiteral("flat"), QStringLiteral("bare window %1 MB").arg(mbText(bareGrowth)));
    bench::printRow(
        QStringLiteral("  floor: a bare Qt window with the same CJK face (%1)").arg(method),
        QStringLiteral("%1 MB (anon %2, file %3, shmem %4)")
            .arg(mbText(bare), mbText(median([](const Round &r) { return r.bareEnd.anon; })),
                 mbText(median([](const Round &r) { return r.bareEnd.file; })),
                 mbText(median([](const Round &r) { return r.bareEnd.shmem; }))),
        QStringLiteral("reference"),
        QStringLiteral("tqm5516 - bare %1 MB").arg(mbText(atEnd - bare)));
    return 0;
}
