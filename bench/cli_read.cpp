// One read of CH1's temperature, split where a client's own time lies, on a peer that answers
// the moment a request is whole (bench/wirepeer.h), so that no gap of the peer's hides a
// client's cost. Each tool runs in turn, round after round, and each part is the median:
// - exec to the request's first byte on the line (the parent's stamp before the spawn, the
//   peer's at the byte);
// - the reply's last byte to the value printed (the parent reads the child's output) and to
//   the exit (the parent's stamp when wait4 returns), and the CPU time wait4 reports;
// for tqm5516-cli read temperature 1, mbpoll -1, a C program that only opens the port, sends
// and reads (the floor of any tool), and a bare QCoreApplication (the floor of a Qt program);
// the same bare program linked to the Qt libraries the CLI loads (what they cost unused);
// and the tool's line scheduler in this process (with --also PATH, another build of the CLI in
// the same rounds), from the request handed over to its first
// byte, and from the reply's last byte to the outcome in the sender's hands.
#include "bench/benchsupport.h"
#include "bench/wirepeer.h"
#include "line/linescheduler.h"
#include "modbus/codec.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

constexpr int kStation = 1;
constexpr std::uint16_t kRegister = 0x0028; // CH1's temperature

struct Run {
    bool ok = false;
    double toRequestMs = -1; // exec (or hand-over) to the request's first byte
    double toValueMs = -1;   // reply's last byte to the value printed (or handed over)
    double toExitMs = -1;    // reply's last byte to the exit
    double wholeMs = -1;     // exec to exit
    double cpuMs = -1;       // user + system
    QString output;
};

double ms(std::int64_t ns)
{
    return double(ns) / 1e6;
}

double cpuOf(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Runs program with its output on a pipe; `expect` in the output marks the value printed.
Run spawn(const QString &program, const QStringList &arguments, const QByteArray &expect,
          bench::WirePeer &peer)
{
    Run run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<QByteArray> args{program.toLocal8Bit()};
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    peer.takeExchanges();
    pid_t pid = -1;
    const std::int64_t started = bench::monotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        run.output = QStringLiteral("cannot start %1").arg(program);
        return run;
    }
    QByteArray output;
    std::int64_t valueAt = -1;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buf, n);
        if (valueAt < 0 && output.contains(expect))
            valueAt = bench::monotonicNs();
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    const pid_t waited = wait4(pid, &status, 0, &usage);
    const std::int64_t ended = bench::monotonicNs();
    run.output = QString::fromLocal8Bit(output);
    run.wholeMs = ms(ended - started);
    run.cpuMs = cpuOf(usage);
    const std::vector<bench::WirePeer::Exchange> exchanges = peer.takeExchanges();
    run.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (expect.isEmpty())
        return run; // a program that talks to no port
    run.ok = run.ok && valueAt >= 0 && exchanges.size() == 1;
    if (!run.ok)
        return run;
    run.toRequestMs = ms(exchanges.front().requestFirstByteNs - started);
    run.toValueMs = ms(valueAt - exchanges.back().replyLastByteNs);
    run.toExitMs = ms(ended - exchanges.back().replyLastByteNs);
    return run;
}

// The tool's own path in this process: a transaction handed to the line scheduler of an open
// port, to its outcome.
Run inProcess(modbus::LineScheduler &line, bench::WirePeer &peer)
{
    Run run;
    peer.takeExchanges();
    QEventLoop loop;
    std::int64_t doneAt = -1;
    bool replied = false;
    QByteArray request;
    request.append(char(kStation)).append(char(0x03));
    request.append(char(kRegister >> 8)).append(char(kRegister & 0xFF));
    request.append(char(0)).append(char(1));
    const std::uint16_t crc = codec::crc16(request.constData(), request.size());
    request.append(char(crc & 0xFF)).append(char(crc >> 8));
    modbus::Transaction t;
    t.request = request;
    t.expectedReplyLength = 7;
    t.sender = modbus::Sender::Cli;
    t.done = [&](const modbus::Result &result) {
        doneAt = bench::monotonicNs();
        replied = result.outcome == modbus::Outcome::Reply;
        loop.quit();
    };
    const std::int64_t started = bench::monotonicNs();
    line.submit(std::move(t));
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (doneAt < 0)
        loop.exec();
    const std::vector<bench::WirePeer::Exchange> exchanges = peer.takeExchanges();
    run.ok = replied && exchanges.size() == 1;
    if (!run.ok) {
        run.output = QStringLiteral("outcome %1 after %2 requests")
                         .arg(replied ? QStringLiteral("reply") : QStringLiteral("none"))
                         .arg(exchanges.size());
        return run;
    }
    run.toRequestMs = ms(exchanges.front().requestFirstByteNs - started);
    run.toValueMs = ms(doneAt - exchanges.back().replyLastByteNs);
    return run;
}

struct Sample {
    std::vector<double> toRequest, toValue, toExit, whole, cpu;
    void add(const Run &r)
    {
        toRequest.push_back(r.toRequestMs);
        toValue.push_back(r.toValueMs);
        toExit.push_back(r.toExitMs);
        whole.push_back(r.wholeMs);
        cpu.push_back(r.cpuMs);
    }
};

double median(const std::vector<double> &v)
{
    return bench::percentile(v, 50);
}

QString spread(const std::vector<double> &v)
{
    return QStringLiteral("%1 ms (p10 %2, p90 %3)")
        .arg(median(v), 0, 'f', 2)
        .arg(bench::percentile(v, 10), 0, 'f', 2)
        .arg(bench::percentile(v, 90), 0, 'f', 2);
}

// Instructions of one run as callgrind counts them (the same whatever else the machine does):
// in all, and in main() and what it calls; the rest is the dynamic loader, static
// initialisation and the exit. Empty when valgrind is not there.
struct Instructions {
    qint64 total = -1;
    qint64 inMain = -1;
};

Instructions countInstructions(const QString &valgrind, const QString &outDir,
                               const QString &program, const QStringList &arguments)
{
    Instructions counted;
    for (const bool mainOnly : {false, true}) {
        QProcess run;
        QStringList args{QStringLiteral("--tool=callgrind"),
                         QStringLiteral("--callgrind-out-file=%1/callgrind.out").arg(outDir)};
        if (mainOnly)
            args << QStringLiteral("--toggle-collect=main");
        run.start(valgrind, args + QStringList{program} + arguments);
        if (!run.waitForFinished(120000) || run.exitCode() != 0)
            return {};
        static const QRegularExpression collected(QStringLiteral("Collected : (\\d+)"));
        const QRegularExpressionMatch m =
            collected.match(QString::fromLocal8Bit(run.readAllStandardError()));
        if (!m.hasMatch())
            return {};
        (mainOnly ? counted.inMain : counted.total) = m.captured(1).toLongLong();
    }
    return counted;
}

QString millions(qint64 n)
{
    return QStringLiteral("%1M").arg(double(n) / 1e6, 0, 'f', 2);
}

} // namespace

int main(int argc, char *argv[])
{
    // The children and this process start from an empty settings store of their own: the
    // user's ports and language stay out of the figures.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqm5516"));
    int runs = 50;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = args.at(i + 1).toInt();
    // Another build of the CLI in the same rounds (a before and after).
    QString also;
    if (const qsizetype i = args.indexOf(QStringLiteral("--also")); i > 0 && i + 1 < args.size())
        also = args.at(i + 1);
    if (runs < 5) {
        std::fprintf(stderr, "--runs needs at least 5\n");
        return 2;
    }
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    const QString dirOfBenches = QCoreApplication::applicationDirPath();

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    bench::WirePeer peer;
    QString why;
    if (!peer.start(link, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }

    PortMap ports;
    ports.setExplicit({{1, link}});
    ports.setSystemPortsEnabled(false);
    QTimer pollTimer;
    cComm comm(ports);
    comm.InitObject(&pollTimer);
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened) {
        std::fprintf(stderr, "the port did not open: %s\n", qPrintable(comm.lastOpenError()));
        return 1;
    }
    modbus::LineScheduler line(&comm);

    struct Tool {
        QString name;
        std::function<Run()> run;
        Sample sample;
    };
    std::vector<Tool> tools;
    tools.push_back({QStringLiteral("tqm5516-cli"), [&] {
                         return spawn(QStringLiteral(TQM_CLI_EXECUTABLE),
                                      {"--port", link, "read", "temperature", "1"}, "CH1 ", peer);
                     }});
    if (!also.isEmpty())
        tools.push_back(
            {QStringLiteral("also"), [&] {
                 return spawn(also, {"--port", link, "read", "temperature", "1"}, "CH1 ", peer);
             }});
    tools.push_back({QStringLiteral("C program"), [&] {
                         return spawn(dirOfBenches + QStringLiteral("/bench_c_read"),
                                      {link, QString::number(kStation), QString::number(kRegister)},
                                      "CH1 ", peer);
                     }});
    tools.push_back(
        {QStringLiteral("bare QCoreApplication"),
         [&] { return spawn(dirOfBenches + QStringLiteral("/bench_bare_qcore"), {}, {}, peer); }});
    tools.push_back({QStringLiteral("bare QCoreApplication with the CLI's Qt libraries"), [&] {
                         return spawn(dirOfBenches + QStringLiteral("/bench_bare_qcore_libs"), {},
                                      {}, peer);
                     }});
    // mbpoll counts references from 1 unless told -0.
    if (!mbpoll.isEmpty())
        tools.push_back({QStringLiteral("mbpoll"), [&] {
                             return spawn(mbpoll,
                                          {"-m", "rtu", "-b", "9600", "-P", "none", "-a",
                                           QString::number(kStation), "-0", "-r",
                                           QString::number(kRegister), "-1", link},
                                          "[40]:", peer);
                         }});
    tools.push_back({QStringLiteral("line scheduler"), [&] { return inProcess(line, peer); }});

    // The port is the children's while they run.
    comm.CloseComm();
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < tools.size(); ++k) {
            Tool &tool = tools[(k + std::size_t(round)) % tools.size()];
            const bool ours = tool.name == QStringLiteral("line scheduler");
            if (ours && comm.OpenComm(1, 9600, 0, 0) != cComm::Opened) {
                std::fprintf(stderr, "the port did not open again\n");
                return 1;
            }
            const Run r = tool.run();
            if (ours)
                comm.CloseComm();
            if (!r.ok) {
                std::fprintf(stderr, "%s, round %d failed:\n%s\n", qPrintable(tool.name), round + 1,
                             qUtf8Printable(r.output));
                return 1;
            }
            tool.sample.add(r);
        }
    }
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    Instructions ourCount, bareCount;
    if (!valgrind.isEmpty()) {
        ourCount = countInstructions(valgrind, dir.path(), QStringLiteral(TQM_CLI_EXECUTABLE),
                                     {"--port", link, "read", "temperature", "1"});
        bareCount = countInstructions(valgrind, dir.path(),
                                      dirOfBenches + QStringLiteral("/bench_bare_qcore"), {});
    }
    peer.stop();

    const auto find = [&](const QString &name) -> const Sample * {
        for (const Tool &t : tools)
            if (t.name == name)
                return &t.sample;
        return nullptr;
    };
    const Sample &cli = *find(QStringLiteral("tqm5516-cli"));
    const Sample &c = *find(QStringLiteral("C program"));
    const Sample &bare = *find(QStringLiteral("bare QCoreApplication"));
    const Sample &inside = *find(QStringLiteral("line scheduler"));
    const Sample *mb = find(QStringLiteral("mbpoll"));
    const QString mbAbsent = QStringLiteral("mbpoll not installed: not measured");

    const QString method =
        QStringLiteral("median of %1 interleaved runs on a peer at the wire's pace").arg(runs);
    // One figure: ours, the C floor's and mbpoll's, the ratios to both.
    const auto part = [&](const QString &figure, std::vector<double> Sample::*of,
                          const QString &target = {}) {
        const double ourMs = median(cli.*of);
        const double floorMs = median(c.*of);
        QString value = QStringLiteral("tqm5516-cli %1; C program %2")
                            .arg(spread(cli.*of), bench::msText(floorMs, 2));
        QString ratio = QStringLiteral("ours - C %1 ms").arg(ourMs - floorMs, 0, 'f', 2);
        if (mb) {
            const double theirs = median(mb->*of);
            value += QStringLiteral("; mbpoll %1").arg(bench::msText(theirs, 2));
            ratio += QStringLiteral(", ours / mbpoll %1").arg(bench::ratioText(ourMs / theirs));
        } else {
            value += QStringLiteral("; ") + mbAbsent;
        }
        bench::printRow(figure + QStringLiteral(" (%1)").arg(method), value, target, ratio);
    };
    part(QStringLiteral("read temperature 1, exec to the request's first byte"),
         &Sample::toRequest);
    part(QStringLiteral("  reply's last byte to the value printed"), &Sample::toValue);
    part(QStringLiteral("  reply's last byte to the exit"), &Sample::toExit);
    part(QStringLiteral("  whole process, exec to exit"), &Sample::whole,
         QStringLiteral("<= C program + 5 ms"));

    const double cpuOurs = median(cli.cpu);
    const double cpuBare = median(bare.cpu);
    bench::printRow(QStringLiteral("  CPU per run, user + system from wait4 (%1)").arg(method),
                    QStringLiteral("tqm5516-cli %1; bare QCoreApplication %2; C program %3; %4")
                        .arg(spread(cli.cpu), bench::msText(cpuBare, 2),
                             bench::msText(median(c.cpu), 2),
                             mb ? QStringLiteral("mbpoll %1").arg(bench::msText(median(mb->cpu), 2))
                                : mbAbsent),
                    QStringLiteral("<= bare QCoreApplication + 1.5 ms"),
                    QStringLiteral("ours - bare %1 ms, ours / bare %2")
                        .arg(cpuOurs - cpuBare, 0, 'f', 2)
                        .arg(bench::ratioText(cpuOurs / cpuBare)));
    if (ourCount.total > 0 && bareCount.total > 0)
        bench::printRow(
            QStringLiteral("  instructions per run (callgrind, one run each): in all, and in main()"),
            QStringLiteral("tqm5516-cli %1 (main %2, loader, start and exit %3); bare "
                           "QCoreApplication %4 (main %5, the rest %6)")
                .arg(millions(ourCount.total), millions(ourCount.inMain),
                     millions(ourCount.total - ourCount.inMain), millions(bareCount.total),
                     millions(bareCount.inMain), millions(bareCount.total - bareCount.inMain)),
            {},
            QStringLiteral("ours / bare %1; the rest: ours / bare %2")
                .arg(bench::ratioText(double(ourCount.total) / double(bareCount.total)),
                     bench::ratioText(double(ourCount.total - ourCount.inMain) /
                                      double(bareCount.total - bareCount.inMain))));
    else
        bench::printRow(QStringLiteral("  instructions per run (callgrind)"),
                        QStringLiteral("valgrind not installed or the run failed: not measured"),
                        {}, {});
    const Sample &bareLibs =
        *find(QStringLiteral("bare QCoreApplication with the CLI's Qt libraries"));
    bench::printRow(
        QStringLiteral("  CPU of the bare QCoreApplication linked to Qt Serial Port "
                       "as the CLI is (%1)")
            .arg(method),
        spread(bareLibs.cpu), {},
        QStringLiteral("libraries alone: + %1 ms over bare; tqm5516-cli over it + %2 ms")
            .arg(median(bareLibs.cpu) - cpuBare, 0, 'f', 2)
            .arg(cpuOurs - median(bareLibs.cpu), 0, 'f', 2));
    bench::printRow(QStringLiteral("  bare QCoreApplication, exec to exit (%1)").arg(method),
                    spread(bare.whole), {},
                    QStringLiteral("tqm5516-cli / bare %1")
                        .arg(bench::ratioText(median(cli.whole) / median(bare.whole))));
    if (const Sample *other = find(QStringLiteral("also"))) {
        bench::printRow(QStringLiteral("  %1, the same read (%2)").arg(also, method),
                        QStringLiteral("exec to first byte %1; last byte to exit %2; whole %3; "
                                       "CPU %4")
                            .arg(spread(other->toRequest), spread(other->toExit),
                                 spread(other->whole), spread(other->cpu)),
                        {},
                        QStringLiteral("tqm5516-cli / this: whole %1, CPU %2")
                            .arg(bench::ratioText(median(cli.whole) / median(other->whole)),
                                 bench::ratioText(cpuOurs / median(other->cpu))));
    }
    bench::printRow(
        QStringLiteral("line scheduler in this process, request handed over to its first byte "
                       "(%1)")
            .arg(method),
        spread(inside.toRequest), {},
        QStringLiteral("tqm5516-cli's exec to first byte / this %1")
            .arg(bench::ratioText(median(cli.toRequest) / median(inside.toRequest))));
    bench::printRow(
        QStringLiteral("  reply's last byte to the outcome handed to the sender (%1)").arg(method),
        QStringLiteral("%1; C program to its value printed %2")
            .arg(spread(inside.toValue), bench::msText(median(c.toValue), 2)),
        {},
        QStringLiteral("this / C %1")
            .arg(bench::ratioText(median(inside.toValue) / median(c.toValue))));
    return 0;
}
