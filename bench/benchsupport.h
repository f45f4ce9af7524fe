#pragma once

#include <QString>
#include <vector>

class QProcess;

// What every measuring program shares: one result line per figure, which scripts/bench gathers
// into its table, and the statistics of a sample.
namespace bench
{
// A figure as "ROW<TAB>figure<TAB>value<TAB>target<TAB>ratio" on standard output; the script
// adds the command that gave it. An empty target or ratio prints as "-".
void printRow(const QString &figure, const QString &value, const QString &target = {},
              const QString &ratio = {});

// Nearest-rank percentile (p in 0..100) of a non-empty sample.
double percentile(std::vector<double> sample, double p);

// "1.23x"
QString ratioText(double ratio);
QString msText(double ms, int decimals = 1);

// Resident memory of this process (VmRSS), in KiB; 0 when unknown.
long residentKib();
long statusKib(const QString &statusPath, const char *field);

// CPU time (user + system) of a process, this one when pid is 0, in ms; -1 when unknown.
double processCpuMs(long pid = 0);

// Median and spread of a sample: "0.095 % (0.090 .. 0.104, 5 runs)", with `unit` after each.
QString medianSpread(const std::vector<double> &sample, int decimals, const QString &unit);

// Runs the event loop for this long: the tool, the simulator and the timers go on meanwhile.
void serveFor(int ms);

// Asks the program to end, and ends it when it does not within a few seconds.
void stopProcess(QProcess &process);

// The window needs a platform; without a display the offscreen one serves.
void defaultToOffscreen();
} // namespace bench
