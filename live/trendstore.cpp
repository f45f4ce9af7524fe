/*
 * Each added value goes into two stores per channel: a queue of recent points and a list of
 * min/max buckets over the whole history. When the buckets exceed their capacity, widenBuckets()
 * doubles their width and merges them in all channels together. runs() reads old times from the
 * buckets and recent ones from the points, and passes both in time order through a Thinner, which
 * reduces them to plot columns and cuts the line at gaps. All of this rests on times that do not
 * run backwards, which add() enforces.
 */
#include "live/trendstore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace live
{

namespace
{

constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

// Milliseconds to a multiple of width at or below, also before 1970.
qint64 floorTo(qint64 t, qint64 width)
{
    // Division truncates toward zero, so negative times need the correction: -1500 with width 1000
    // gives q = -1, but -1000 lies above -1500, so the result is -2000.
    const qint64 q = t / width;
    return (q * width > t ? q - 1 : q) * width;
}

// Gathers min and max per column and turns them into runs.
class Thinner
{
public:
    // An hour over 800 columns gives columns of 4500 ms. The width is at least 1 ms, and a column
    // count of 0 or less counts as 1.
    Thinner(qint64 from, qint64 to, int columns)
        : m_from(from), m_width(std::max<double>(1.0, double(to - from) / std::max(1, columns)))
    {
    }

    void value(qint64 t, float v) { value(t, v, t, v, 1); }
    // Both extremes go into the column of the earlier one, so a bucket is not split between
    // columns even where it is wider than they are.
    void value(qint64 tMin, float min, qint64 tMax, float max, std::uint32_t count)
    {
        column(std::min(tMin, tMax));
        m_values += count;
        // m_has guards against the extremes left over from the previous column; flush() does not
        // reset them.
        if (!m_has || min < m_min) {
            m_min = min;
            m_tMin = tMin;
        }
        if (!m_has || max > m_max) {
            m_max = max;
            m_tMax = tMax;
        }
        m_has = true;
    }
    void gap(qint64 t, std::uint32_t count = 1)
    {
        column(t);
        m_gaps += count;
    }
    std::vector<Run> finish()
    {
        flush();
        endRun();
        return std::move(m_runs);
    }

private:
    void column(qint64 t)
    {
        // Floor rather than truncation: a bucket that straddles the start of the range can have
        // its extreme before m_from, which belongs in column -1, not in column 0.
        const auto c = static_cast<qint64>(std::floor(double(t - m_from) / m_width));
        if (c != m_column) {
            flush();
            m_column = c;
        }
    }
    void flush()
    {
        // One gap beside one value breaks the line, one gap beside three values does not. A column
        // of gaps alone emits no point and only ends the run.
        if (m_gaps > 0 && m_gaps >= m_values) {
            // The column's own values stand alone, apart from both neighbours.
            endRun();
            emitValues();
            endRun();
        } else {
            emitValues();
        }
        m_has = false;
        m_values = 0;
        m_gaps = 0;
    }
    void emitValues()
    {
        if (!m_has)
            return;
        // A single value or a flat column needs one point; otherwise the two extremes are emitted
        // in the order they occurred, so x does not run backwards within the column.
        if (m_min == m_max) {
            m_run.append(QPointF(double(m_tMin), m_min));
        } else if (m_tMin <= m_tMax) {
            m_run.append(QPointF(double(m_tMin), m_min));
            m_run.append(QPointF(double(m_tMax), m_max));
        } else {
            m_run.append(QPointF(double(m_tMax), m_max));
            m_run.append(QPointF(double(m_tMin), m_min));
        }
    }
    void endRun()
    {
        if (!m_run.isEmpty())
            m_runs.push_back(std::exchange(m_run, {}));
    }

    qint64 m_from;
    double m_width;
    // A start value that no real column reaches, so the first point opens a column; the flush
    // before it finds nothing to emit.
    qint64 m_column = std::numeric_limits<qint64>::min();
    bool m_has = false;
    std::uint32_t m_values = 0, m_gaps = 0;
    float m_min = 0, m_max = 0;
    qint64 m_tMin = 0, m_tMax = 0;
    Run m_run;
    std::vector<Run> m_runs;
};

} // namespace

TrendStore::TrendStore(TrendLimits limits) : m_limits(limits), m_bucketMs(limits.firstBucketMs) {}

void TrendStore::clear()
{
    for (Channel &c : m_channels) {
        // clear() alone may keep the capacity; shrink_to_fit() asks for the memory back.
        c.raw.clear();
        c.raw.shrink_to_fit();
        c.buckets.clear();
        c.buckets.shrink_to_fit();
    }
    m_bucketMs = m_limits.firstBucketMs;
    m_first.reset();
    m_last.reset();
}

void TrendStore::add(qint64 timeMs,
                     const std::array<std::optional<float>, reg::kChannelCount> &values)
{
    // A clock set back must not disorder the history.
    const qint64 t = m_last ? std::max(timeMs, *m_last) : timeMs;
    if (!m_first)
        m_first = t;
    m_last = t;
    // Every channel gets an entry at each time, a NaN where it has no value. This keeps the bucket
    // starts the same in all channels, which widenBuckets() relies on.
    for (std::size_t ch = 0; ch < m_channels.size(); ++ch)
        addPoint(m_channels[ch], t, values[ch].value_or(kGap));
    // Only after the loop: widening between two channels would leave them with different bucket
    // widths. Channel 0 stands for all.
    if (m_channels[0].buckets.size() > m_limits.bucketCapacity)
        widenBuckets();
}

void TrendStore::addBreak(qint64 timeMs)
{
    // Before the first value there is no line to break, and the store stays empty.
    if (m_first)
        add(timeMs, {});
}

void TrendStore::addPoint(Channel &channel, qint64 t, float v)
{
    channel.raw.push_back({t, v});
    // With the default limits, one value per second is trimmed by age, after 3660 s; at one per
    // 400 ms the span would hold about 9150 points, so the capacity of 8192 trims first.
    while (channel.raw.size() > m_limits.rawCapacity ||
           (channel.raw.size() > 1 && t - channel.raw.front().t > m_limits.rawSpanMs))
        channel.raw.pop_front();

    const qint64 start = floorTo(t, m_bucketMs);
    // Comparing with the last bucket is enough because times do not decrease. Stretches without
    // any entry get no bucket.
    if (channel.buckets.empty() || channel.buckets.back().start != start)
        channel.buckets.push_back({start});
    Bucket &b = channel.buckets.back();
    // NaN must stay out of the comparisons below: as the first value of a bucket it would become
    // min and max, and no later value compares below or above it.
    if (std::isnan(v)) {
        ++b.gaps;
        return;
    }
    if (b.values == 0 || v < b.min) {
        b.min = v;
        b.tMin = t;
    }
    if (b.values == 0 || v > b.max) {
        b.max = v;
        b.tMax = t;
    }
    ++b.values;
}

// Merges down to half the capacity, so that the next widening is a long way off. With capacity
// 4096, 4097 adjacent buckets of 1 s become 2049 of 2 s, still more than 2048, and then 1025 of 4
// s.
void TrendStore::widenBuckets()
{
    // Every channel gets a bucket at the same times, so one width serves all.
    while (m_channels[0].buckets.size() > m_limits.bucketCapacity / 2) {
        m_bucketMs *= 2;
        for (Channel &c : m_channels) {
            std::vector<Bucket> merged;
            merged.reserve(c.buckets.size() / 2 + 1);
            for (const Bucket &b : c.buckets) {
                // Starts are multiples of the old width, so after doubling each old bucket lies
                // wholly inside one new bucket and no values have to be split.
                const qint64 start = floorTo(b.start, m_bucketMs);
                if (merged.empty() || merged.back().start != start) {
                    Bucket first = b;
                    first.start = start;
                    merged.push_back(first);
                    continue;
                }
                Bucket &m = merged.back();
                m.gaps += b.gaps;
                // A bucket of gaps alone holds 0 as min and max, which are not measurements and
                // must not be merged.
                if (b.values == 0)
                    continue;
                if (m.values == 0 || b.min < m.min) {
                    m.min = b.min;
                    m.tMin = b.tMin;
                }
                if (m.values == 0 || b.max > m.max) {
                    m.max = b.max;
                    m.tMax = b.tMax;
                }
                m.values += b.values;
            }
            c.buckets = std::move(merged);
        }
    }
}

std::vector<Run> TrendStore::runs(int channel, qint64 from, qint64 to, int columns) const
{
    if (channel < 0 || channel >= reg::kChannelCount || to <= from)
        return {};
    const Channel &c = m_channels[static_cast<std::size_t>(channel)];
    Thinner thinner(from, to, columns);
    // The history's buckets up to the end of the one in which the recent values begin, then
    // the recent values, so that nothing counts twice and the line runs forward.
    qint64 rawFrom = std::numeric_limits<qint64>::max();
    // If the oldest recent point is at 12300 and buckets are 4000 wide, the buckets serve up to
    // 16000 and the points from there on. The bucket at 12000 may hold values older than that
    // point, so it is used whole.
    if (!c.raw.empty())
        rawFrom = floorTo(c.raw.front().t, m_bucketMs) + m_bucketMs;
    if (c.raw.empty() || from < c.raw.front().t) {
        // Begins one width early, as a bucket that starts before the range can still reach into
        // it; the check in the loop skips one that ends exactly at from.
        auto it = std::lower_bound(c.buckets.begin(), c.buckets.end(), from - m_bucketMs,
                                   [](const Bucket &b, qint64 t) { return b.start < t; });
        for (; it != c.buckets.end() && it->start <= to && it->start < rawFrom; ++it) {
            if (it->start + m_bucketMs <= from)
                continue;
            if (it->values > 0)
                thinner.value(it->tMin, it->min, it->tMax, it->max, it->values);
            // A bucket knows how many gaps it holds but not when they were, so they are counted at
            // its start.
            if (it->gaps > 0)
                thinner.gap(it->start, it->gaps);
        }
    } else {
        // The recent points cover the whole range here. Without this, those between from and the
        // end of the first point's bucket would be left out.
        rawFrom = from;
    }
    auto it = std::lower_bound(c.raw.begin(), c.raw.end(), std::max(from, rawFrom),
                               [](const Point &p, qint64 t) { return p.t < t; });
    for (; it != c.raw.end() && it->t <= to; ++it) {
        if (std::isnan(it->v))
            thinner.gap(it->t);
        else
            thinner.value(it->t, it->v);
    }
    return thinner.finish();
}

std::size_t TrendStore::rawPoints() const
{
    std::size_t n = 0;
    for (const Channel &c : m_channels)
        n += c.raw.size();
    return n;
}

std::size_t TrendStore::buckets() const
{
    std::size_t n = 0;
    for (const Channel &c : m_channels)
        n += c.buckets.size();
    return n;
}

} // namespace live
