/*
 * Helpers for the benchmark programs: they measure memory and CPU time, summarise samples, wait
 * while events are served, and stop child processes. msText, ratioText and medianSpread turn
 * figures into text, which printRow can put out as tab-separated rows.
 */
#include "bench/benchsupport.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/types.h>

namespace bench
{
void printRow(const QString &figure, const QString &value, const QString &target,
              const QString &ratio)
{
    const auto field = [](const QString &text) {
        // An empty text becomes "-", so that no column of a row is blank.
        return text.isEmpty() ? QStringLiteral("-") : text;
    };
    const QString line = QStringLiteral("ROW\t%1\t%2\t%3\t%4\n")
                             .arg(field(figure), field(value), field(target), field(ratio));
    std::fputs(line.toUtf8().constData(), stdout);
    // Flushed at once, so that finished rows are not lost in the buffer if the program dies later.
    std::fflush(stdout);
}

// Nearest rank: the result is a value from the sample, never a mean of two. For 5 values and p =
// 50, ceil(2.5) = 3 picks the third smallest. The sample must not be empty.
double percentile(std::vector<double> sample, double p)
{
    std::sort(sample.begin(), sample.end());
    const auto n = static_cast<double>(sample.size());
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * n));
    // p = 0 gives rank 0, which is raised to 1, the smallest value.
    rank = std::clamp<std::size_t>(rank, 1, sample.size());
    return sample[rank - 1];
}

QString ratioText(double ratio)
{
    return QStringLiteral("%1x").arg(ratio, 0, 'f', 2);
}

QString msText(double ms, int decimals)
{
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', decimals);
}

long statusKib(const QString &statusPath, const char *field)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    // A /proc file tells no size, so it is read whole rather than line by line to its end.
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The colon in the key keeps a longer field name from matching. Of "VmRSS:  1234 kB" the
        // first word after the key is taken, 1234. A missing field gives 0, as does an unreadable
        // file.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

long residentKib()
{
    return statusKib(QStringLiteral("/proc/self/status"), "VmRSS");
}

double processCpuMs(long pid)
{
    // A pid of 0 means the calling process. Failure gives -1, which no real time can be.
    clockid_t id = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && clock_getcpuclockid(pid_t(pid), &id) != 0)
        return -1;
    timespec t{};
    if (clock_gettime(id, &t) != 0)
        return -1;
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QString medianSpread(const std::vector<double> &sample, int decimals, const QString &unit)
{
    // The sample must not be empty, as both iterators are read below. The unit fills both places
    // marked %4.
    const auto [least, most] = std::minmax_element(sample.begin(), sample.end());
    return QStringLiteral("%1%4 (%2 .. %3%4, %5 runs)")
        .arg(percentile(sample, 50), 0, 'f', decimals)
        .arg(*least, 0, 'f', decimals)
        .arg(*most, 0, 'f', decimals)
        .arg(unit)
        .arg(sample.size());
}

void serveFor(int ms)
{
    // A local event loop rather than a sleep, so that timers, sockets and repaints go on
    // meanwhile.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void defaultToOffscreen()
{
    // Must run before the application object is made, since the platform is chosen there. A
    // platform or display already set is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Asked to end first and killed only after 5 s, so this can block for up to about 10 s.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace bench
