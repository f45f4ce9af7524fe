// One read from a terminal, whole process from start to exit: `tqm5516-cli read temperature 1`
// against mbpoll reading the same register once, both at 9600 bit/s from the simulator program.
// The runs alternate so that a change of the machine's load falls on both alike.
#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace
{

struct Timed {
    double ms = -1;
    bool ok = false;
    QString output;
};

Timed timed(const QString &program, const QStringList &arguments, const QString &expect)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    const bool finished = process.waitForFinished(20000);
    Timed t;
    t.ms = double(clock.nsecsElapsed()) / 1e6;
    t.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    t.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           t.output.contains(expect);
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 30;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = args.at(i + 1).toInt();

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QProcess sim;
    sim.start(QStringLiteral(TQM_SIM_EXECUTABLE), {"--link", link});
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    // Register 0x0028 (CH1's temperature); mbpoll counts references from 1 unless told -0.
    const QStringList ours{"--port", link, "read", "temperature", "1"};
    const QStringList theirs{"-m", "rtu", "-b", "9600", "-P", "none", "-a",
                             "1",  "-0",  "-r", "40",   "-1", link};
    std::vector<double> cliMs;
    std::vector<double> mbpollMs;
    for (int i = 0; i < runs; ++i) {
        const Timed a = timed(QStringLiteral(TQM_CLI_EXECUTABLE), ours, QStringLiteral("CH1 "));
        const Timed b = timed(QStringLiteral("mbpoll"), theirs, QStringLiteral("[40]:"));
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "run %d failed:\n%s\n%s\n", i + 1, qUtf8Printable(a.output),
                         qUtf8Printable(b.output));
            sim.terminate();
            sim.waitForFinished(5000);
            return 1;
        }
        cliMs.push_back(a.ms);
        mbpollMs.push_back(b.ms);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    const double ourMedian = bench::percentile(cliMs, 50);
    const double theirMedian = bench::percentile(mbpollMs, 50);
    const double ratio = ourMedian / theirMedian;
    bench::printRow(QStringLiteral("mbpoll -1 reading CH1's temperature at 9600 bit/s, start to "
                                   "exit (median of %1)")
                        .arg(runs),
                    bench::msText(theirMedian), {}, {});
    bench::printRow(QStringLiteral("tqm5516-cli read temperature 1 at 9600 bit/s, start to exit "
                                   "(median of %1, interleaved)")
                        .arg(runs),
                    bench::msText(ourMedian), QStringLiteral("<= 1.2x mbpoll"),
                    bench::ratioText(ratio));
    return ratio <= 1.2 ? 0 : 1;
}
