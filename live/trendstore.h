#pragma once

#include "device/registers.h"

#include <QList>
#include <QPointF>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The values behind the live view's plot, in bounded memory: per channel the recent values as
// they came, and the whole history as min/max buckets whose width doubles when they are too
// many, so that a spike stays visible however old. Times are milliseconds since the epoch.
namespace live
{

struct TrendLimits {
    // Recent values kept as they came: this long, at most this many per channel.
    qint64 rawSpanMs = 3600 * 1000 + 60 * 1000;
    std::size_t rawCapacity = 8192;
    // History buckets per channel; the first bucket width.
    std::size_t bucketCapacity = 4096;
    qint64 firstBucketMs = 1000;
};

// A visible part of one channel's line: consecutive points without a gap.
using Run = QList<QPointF>; // x: milliseconds since the epoch, y: degrees

class TrendStore
{
public:
    explicit TrendStore(TrendLimits limits = {});

    // One value per channel at this time; none where there was no value (a gap).
    void add(qint64 timeMs, const std::array<std::optional<float>, reg::kChannelCount> &values);
    // A gap in every channel (polling stopped).
    void addBreak(qint64 timeMs);
    void clear();

    bool isEmpty() const { return !m_first; }
    std::optional<qint64> firstTime() const { return m_first; }
    std::optional<qint64> lastTime() const { return m_last; }

    // The line of a channel between two times, thinned to at most a minimum and a maximum per
    // column of (to - from) / columns milliseconds. A column breaks the line where at least
    // half of what it holds is gaps: at the resolution of the view, so that one missed reply
    // in a day does not cut a week's line into pieces, while in a short range every one does.
    std::vector<Run> runs(int channel, qint64 from, qint64 to, int columns) const;

    // What is held, for the bounds: raw points and buckets of all channels.
    std::size_t rawPoints() const;
    std::size_t buckets() const;
    qint64 bucketMs() const { return m_bucketMs; }

private:
    struct Point {
        qint64 t;
        float v; // NaN: a gap
    };
    struct Bucket {
        qint64 start = 0; // a multiple of the width
        qint64 tMin = 0, tMax = 0;
        float min = 0, max = 0;
        std::uint32_t values = 0; // how many values and gaps it holds
        std::uint32_t gaps = 0;
    };
    struct Channel {
        std::deque<Point> raw;
        std::vector<Bucket> buckets;
    };

    void addPoint(Channel &channel, qint64 t, float v);
    void widenBuckets();

    TrendLimits m_limits;
    qint64 m_bucketMs;
    std::array<Channel, reg::kChannelCount> m_channels;
    std::optional<qint64> m_first, m_last;
};

} // namespace live
