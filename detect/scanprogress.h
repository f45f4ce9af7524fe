#pragma once

#include "session/blockread.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// The station scan's plain parts: its probe, the wait per station, and the texts of progress.
namespace detect
{

using std::chrono::milliseconds;

inline constexpr int kFirstStation = 1;
inline constexpr int kLastStation = 247;
// A USB adapter's latency timer alone may hold a reply back by up to 16 ms.
inline constexpr milliseconds kDefaultStationMargin{50};
inline constexpr milliseconds kMaxStationMargin{5000};

// The probe: a read of the ID register of one station; its reply has one register.
QByteArray stationProbe(std::uint8_t station);
inline constexpr int kStationProbeLength = 8;
inline constexpr int kStationReplyLength = device::readReplyLength(1);

// How long to wait for a station: the line time of the probe and of its reply at the rate
// (bitsPerChar: start, data, parity and stop bits of one character), plus the margin.
milliseconds stationWait(int baud, int bitsPerChar, milliseconds margin);

// "站 37 / 247, 已找到 2"
QString stationProgressText(int station, int lastStation, int found);
// "COM3, 9600 bit/s, 已找到 1"
QString portProgressText(int port, int rate, int found);

// What is left, from the mean time of the steps done so far; none before the first step.
std::optional<milliseconds> remainingTime(int done, int total, milliseconds elapsed);
// The same for steps of unequal cost (a port that names no device is passed at once, a probe at
// 300 bit/s waits longer than one at 115200): the expected cost of each step in its order, the
// first `done` of them taken `elapsed`; what is left is its cost at that pace. None before a
// step of any cost is done.
std::optional<milliseconds> remainingTime(const std::vector<milliseconds> &costs, int done,
                                          milliseconds elapsed);
// "已用 0:12, 剩余约 0:04", or without the remaining part when it is not known yet.
QString timeText(milliseconds elapsed, std::optional<milliseconds> remaining);

} // namespace detect
