/*
 * Works out the numbers and texts shown while a search runs: the probe and the wait for one
 * station, the progress lines, the time left and its display. The functions keep no state; callers
 * pass in counts, costs and elapsed time. Either form of remainingTime() gives a value that
 * timeText() takes as it is, empty included.
 */
#include "detect/scanprogress.h"

#include "device/registers.h"
#include "session/blockread.h"
#include <QCoreApplication>

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace detect
{

QByteArray stationProbe(std::uint8_t station)
{
    return device::readRequest(station, reg::kId, 1);
}

milliseconds stationWait(int baud, int bitsPerChar, milliseconds margin)
{
    if (baud <= 0)
        return margin;
    // Whole exchange in characters, times bits per character, over the rate. With a 7-byte reply
    // at 9600 baud and 10 bits: 15 * 10 * 1000 / 9600 = 15.6, rounded up to 16 ms; a margin of 50
    // makes 66.
    const double lineMs =
        double(kStationProbeLength + kStationReplyLength) * bitsPerChar * 1000.0 / baud;
    return milliseconds(static_cast<long long>(std::ceil(lineMs))) + margin;
}

QString stationProgressText(int station, int lastStation, int found)
{
    return QCoreApplication::translate("detect", "站 %1 / %2, 已找到 %3")
        .arg(station)
        .arg(lastStation)
        .arg(found);
}

QString portProgressText(int port, int rate, int found)
{
    return QCoreApplication::translate("detect", "COM%1, %2 bit/s, 已找到 %3")
        .arg(port)
        .arg(rate)
        .arg(found);
}

std::optional<milliseconds> remainingTime(int done, int total, milliseconds elapsed)
{
    if (done <= 0 || total <= 0)
        return std::nullopt;
    if (done >= total)
        return milliseconds{0};
    // 10 of 40 steps done in 5000 ms leave 5000 * 30 / 10 = 15000 ms. Multiplying first keeps the
    // integer division from losing the fraction.
    return milliseconds(elapsed.count() * (total - done) / done);
}

std::optional<milliseconds> remainingTime(const std::vector<milliseconds> &costs, int done,
                                          milliseconds elapsed)
{
    // Clamped so that a count outside the list cannot move the iterator past either end.
    const auto split = costs.begin() + std::clamp<std::ptrdiff_t>(done, 0, std::ssize(costs));
    const milliseconds spent = std::accumulate(costs.begin(), split, milliseconds{0});
    const milliseconds left = std::accumulate(split, costs.end(), milliseconds{0});
    if (spent <= milliseconds{0})
        return std::nullopt;
    // Costs 100, 300, 200 with two done in 800 ms: 800 * 200 / 400 = 400 ms left.
    return milliseconds(elapsed.count() * left.count() / spent.count());
}

namespace
{
QString clock(milliseconds time)
{
    // Rounds to the nearest second: 1499 ms shows 0:01, 1500 ms shows 0:02.
    const long long seconds = (time.count() + 500) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString timeText(milliseconds elapsed, std::optional<milliseconds> remaining)
{
    QString text = QCoreApplication::translate("detect", "已用 %1").arg(clock(elapsed));
    if (remaining)
        text += QCoreApplication::translate("detect", ", 剩余约 %1").arg(clock(*remaining));
    return text;
}

} // namespace detect
