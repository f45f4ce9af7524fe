// Resident memory of the real tool: tqm5516 started as a user starts it, its main window shown
// after the splash, with one port (a simulated module, served from here) and nothing else. The
// tool gets a settings store of its own that names only that port, so no device of the machine
// is touched. Beside it, in turn for --rounds rounds, the floor: bench_bare_window, a bare Qt
// window with the same face; the figures are the medians.
#include "bench/benchsupport.h"
#include "sim/module_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace
{

// The kernel's figures are in units of 1024 bytes, the printed ones in millions of bytes: 100000
// KiB is 102.4 MB.
double megabytes(long kib)
{
    return double(kib) * 1024.0 / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reads the resident memory of the tool."));
    parser.addHelpOption();
    const QCommandLineOption toolOption(
        QStringLiteral("tool"), QStringLiteral("The tool's executable."), QStringLiteral("path"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/tqm5516"));
    const QCommandLineOption waitOption(QStringLiteral("wait"),
                                        QStringLiteral("Milliseconds from start to the reading."),
                                        QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Starts of each program."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    // There is no default, so the value is empty unless the option is given, and then no copies
    // are kept.
    const QCommandLineOption smapsOption(
        QStringLiteral("smaps"),
        QStringLiteral("Folder to keep each reading's /proc/PID/smaps in, to see what costs."),
        QStringLiteral("folder"));
    parser.addOption(toolOption);
    parser.addOption(waitOption);
    parser.addOption(smapsOption);
    parser.addOption(roundsOption);
    parser.process(app);
    // Text that is not a number converts to 0 and becomes one round, so the median below always
    // has a reading to pick.
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    QTemporaryDir work;
    // The simulator lives in this thread and depends on its event loop, so waits while a program
    // is running must serve events instead of sleeping.
    sim::ModuleSimulator module;
    if (!module.start(work.filePath(QStringLiteral("COM1"))))
        qFatal("simulator did not start: %s", qPrintable(module.errorString()));

    // Passed on as XDG_CONFIG_HOME below, so the store must lie at tqm5516/tqm5516.conf beneath
    // it.
    const QString config = work.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/tqm5516"));
    QFile settings(config + QStringLiteral("/tqm5516/tqm5516.conf"));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Text))
        qFatal("cannot write the settings store");
    settings.write(QStringLiteral("[Config]\nComPort=0\nBaudrate=5\n\n[Ports]\nCOM1=%1\n"
                                  "SystemPorts=false\n")
                       .arg(module.linkPath())
                       .toUtf8());
    // Closing flushes the buffered text, so the file is complete before the first program starts.
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // With neither variable set there is no display to use, and Qt's offscreen platform stands in.
    // A platform the caller chose is left as it is.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) &&
        !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Used only to label the printed rows. xcb is assumed when DISPLAY is set and no platform was
    // named.
    const QString platform = env.contains(QStringLiteral("QT_QPA_PLATFORM"))
                                 ? env.value(QStringLiteral("QT_QPA_PLATFORM"))
                                 : QStringLiteral("xcb");

    const int waitMs = parser.value(waitOption).toInt();
    struct Reading {
        long rss = 0, peak = 0, anon = 0, file = 0, shmem = 0;
    };
    const QString smapsFolder = parser.value(smapsOption);
    if (!smapsFolder.isEmpty() && !QDir().mkpath(smapsFolder))
        qFatal("cannot make %s", qPrintable(smapsFolder));
    int readings = 0;
    // Starts program, lets it settle and reads its memory.
    const auto residentOf = [&](const QString &program) {
        QProcess process;
        process.setProcessEnvironment(env);
        // Errors of the started program reach this terminal, while its standard output stays in
        // the QProcess and does not mix with the printed rows.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {});
        if (!process.waitForStarted(5000))
            qFatal("%s did not start: %s", qPrintable(program), qPrintable(process.errorString()));
        // The event loop runs during the wait, so the simulator can answer the tool and QProcess
        // can notice an early exit, which the next check relies on.
        bench::serveFor(waitMs);
        if (process.state() != QProcess::Running)
            qFatal("%s ended early", qPrintable(program));
        if (!smapsFolder.isEmpty()) {
            // The number counts readings of both programs together: with the default tool the
            // names run tqm5516-1, bench_bare_window-2, tqm5516-3.
            const QString kept = QStringLiteral("%1/%2-%3.smaps")
                                     .arg(smapsFolder, QFileInfo(program).fileName())
                                     .arg(++readings);
            // A /proc file tells no size, so QFile::copy would copy nothing.
            QFile smaps(QStringLiteral("/proc/%1/smaps").arg(process.processId()));
            QFile out(kept);
            // flush() brings out a write error, such as a full disk, while it can still be
            // reported; the destructor would drop it silently.
            if (!smaps.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
                out.write(smaps.readAll()) < 0 || !out.flush())
                qFatal("cannot keep the smaps in %s", qPrintable(kept));
        }
        const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
        // The values fill Reading in the order of its fields, so the two lists must change
        // together. They are read before terminate(), as the /proc entry goes away with the
        // process.
        Reading r{bench::statusKib(status, "VmRSS"), bench::statusKib(status, "VmHWM"),
                  bench::statusKib(status, "RssAnon"), bench::statusKib(status, "RssFile"),
                  bench::statusKib(status, "RssShmem")};
        // A program that ignores the request for 5 s is killed, so that it does not run on beside
        // the next one measured.
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        // Zero or less counts as not read. This also keeps the bare window's figure, a divisor
        // later, from being zero.
        if (r.rss <= 0)
            qFatal("no VmRSS in %s", qPrintable(status));
        return r;
    };
    const QString bareWindow =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_window");
    std::vector<Reading> tools, bares;
    // Taking turns spreads any drift of the machine during the run, such as a filling page cache,
    // over both programs alike.
    for (int round = 0; round < rounds; ++round) {
        tools.push_back(residentOf(parser.value(toolOption)));
        bares.push_back(residentOf(bareWindow));
    }
    // The reading of median resident size.
    const auto median = [](std::vector<Reading> v) {
        // The vector came by value, so sorting leaves the caller's order of rounds untouched.
        std::sort(v.begin(), v.end(),
                  [](const Reading &a, const Reading &b) { return a.rss < b.rss; });
        // The lower middle for an even count: 4 readings give index 1, the second smallest, and 3
        // give index 1 as well. A whole reading is returned, so peak, anon, file and shmem belong
        // to the same start as the resident size and are not medians of their own.
        return v[(v.size() - 1) / 2];
    };
    const Reading tool = median(tools);
    const Reading bare = median(bares);
    const long rss = tool.rss, peak = tool.peak, anon = tool.anon, file = tool.file,
               shmem = tool.shmem;

    const QString method = QStringLiteral("median of %1 interleaved starts, %2 s after start, %3")
                               .arg(rounds)
                               .arg(waitMs / 1000.0, 0, 'f', 1)
                               .arg(platform);
    // The last column is the plain ratio to the bare window, to be held against 1.15: 110 MB over
    // 100 MB gives 1.1.
    bench::printRow(
        QStringLiteral("Resident memory of tqm5516, main window shown (%1)").arg(method),
        QStringLiteral("%1 MB (peak %2; anon %3, file %4, shmem %5); bare window %6 MB")
            .arg(megabytes(rss), 0, 'f', 1)
            .arg(megabytes(peak), 0, 'f', 1)
            .arg(megabytes(anon), 0, 'f', 1)
            .arg(megabytes(file), 0, 'f', 1)
            .arg(megabytes(shmem), 0, 'f', 1)
            .arg(megabytes(bare.rss), 0, 'f', 1),
        QStringLiteral("<= 1.15x the bare window"),
        bench::ratioText(double(rss) / double(bare.rss)));
    // The same median reading of the bare window that the ratio above divides by. The difference
    // is taken in KiB before conversion and is negative if the tool came out smaller.
    bench::printRow(
        QStringLiteral("  floor: a bare Qt window with the same CJK face (%1)").arg(method),
        QStringLiteral("%1 MB (anon %2, file %3, shmem %4)")
            .arg(megabytes(bare.rss), 0, 'f', 1)
            .arg(megabytes(bare.anon), 0, 'f', 1)
            .arg(megabytes(bare.file), 0, 'f', 1)
            .arg(megabytes(bare.shmem), 0, 'f', 1),
        QStringLiteral("reference"),
        QStringLiteral("tqm5516 - bare %1 MB").arg(megabytes(rss - bare.rss), 0, 'f', 1));
    return 0;
}
