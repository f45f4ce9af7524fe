// The plot's bounded store and the plot widget drawing it, with an injected clock.

#include "app/trendplot.h"
#include "live/trendstore.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>
#include <cmath>

using live::Run;
using live::TrendLimits;
using live::TrendPlot;
using live::TrendStore;
using Values = std::array<std::optional<float>, reg::kChannelCount>;

namespace
{

constexpr qint64 kStart = 1798718400000; // 2027-01-01T00:00:00Z
constexpr qint64 kSecond = 1000;

Values all(float v)
{
    Values values;
    values.fill(v);
    return values;
}

std::size_t pointsIn(const std::vector<Run> &runs)
{
    std::size_t n = 0;
    for (const Run &r : runs)
        n += static_cast<std::size_t>(r.size());
    return n;
}

std::pair<double, double> extremes(const std::vector<Run> &runs)
{
    double low = INFINITY, high = -INFINITY;
    for (const Run &r : runs)
        for (const QPointF &p : r) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
    return {low, high};
}

bool runsGoForward(const std::vector<Run> &runs)
{
    double last = -INFINITY;
    for (const Run &r : runs)
        for (const QPointF &p : r) {
            if (p.x() < last)
                return false;
            last = p.x();
        }
    return true;
}

// The visible series of one channel's colour, in time order.
QList<QLineSeries *> shownSeries(const TrendPlot &plot, int channel)
{
    QList<QLineSeries *> shown;
    for (QAbstractSeries *s : plot.chart()->series()) {
        auto *line = qobject_cast<QLineSeries *>(s);
        if (line && line->isVisible() && line->count() > 0 &&
            line->color() == TrendPlot::channelColour(channel))
            shown << line;
    }
    std::sort(shown.begin(), shown.end(),
              [](QLineSeries *a, QLineSeries *b) { return a->at(0).x() < b->at(0).x(); });
    return shown;
}

// The plot on the screen, 400 pixels high.
bool showPlot(TrendPlot &plot, int width)
{
    plot.resize(width, 400);
    plot.show();
    return QTest::qWaitForWindowExposed(&plot);
}

} // namespace

class TestTrend : public QObject
{
    Q_OBJECT
private slots:
    void sevenDaysStayWithinTheBounds();
    void spikesSurviveDecimation_data();
    void spikesSurviveDecimation();
    void recentValuesAreExact();
    void gapsBreakTheLine_data();
    void gapsBreakTheLine();
    void thinnedToTwoPointsPerColumn();
    void columnOfValuesAndMissesKeepsItsValues_data();
    void columnOfValuesAndMissesKeepsItsValues();
    void clockSetBackKeepsOrder();

    void plotDrawsGapsAsSeparateRuns();
    void valueAxisFitsTheChannelsShown();
    void rangesFollowTheClock_data();
    void rangesFollowTheClock();
    void dateShownOnceItChanges();
    void notDrawnWhileHidden();
    void seriesStayFewWhateverTheGaps();
    void exportsPng();
    void rangeShowsTheValuesThatExist_data();
    void rangeShowsTheValuesThatExist();
    void dragZoomsAndClickGoesBack_data();
    void dragZoomsAndClickGoesBack();
    void readoutNamesTimeAndValue();
    void runStartsAreMarked();
};

void TestTrend::sevenDaysStayWithinTheBounds()
{
    const TrendLimits limits;
    TrendStore store(limits);
    constexpr int kCycles = 7 * 24 * 3600;
    std::size_t mostRaw = 0, mostBuckets = 0;
    for (int i = 0; i < kCycles; ++i) {
        Values v = all(20.0f + float(i % 600) / 100.0f);
        if (i % 97 == 0)
            v[3].reset();
        store.add(kStart + i * kSecond, v);
        if (i % 3600 == 0) {
            mostRaw = std::max(mostRaw, store.rawPoints());
            mostBuckets = std::max(mostBuckets, store.buckets());
        }
    }
    QVERIFY(store.rawPoints() <= 8 * limits.rawCapacity);
    QVERIFY(store.buckets() <= 8 * limits.bucketCapacity);
    QVERIFY(mostRaw <= 8 * limits.rawCapacity);
    QVERIFY(mostBuckets <= 8 * limits.bucketCapacity);
    // The recent hour is held as it came.
    QCOMPARE(store.rawPoints(), std::size_t(8 * 3661));
    QCOMPARE(*store.firstTime(), kStart);
    QCOMPARE(*store.lastTime(), kStart + (kCycles - 1) * kSecond);
}

void TestTrend::spikesSurviveDecimation_data()
{
    QTest::addColumn<int>("at"); // cycle of the spike
    QTest::newRow("on day 1") << 86400 + 1234;
    QTest::newRow("on day 3") << 3 * 86400 + 17;
    QTest::newRow("in the last hour") << 7 * 86400 - 600;
}

void TestTrend::spikesSurviveDecimation()
{
    QFETCH(int, at);
    TrendStore store;
    constexpr int kCycles = 7 * 24 * 3600;
    for (int i = 0; i < kCycles; ++i) {
        Values v = all(20.0f);
        if (i == at) {
            v[1] = 80.0f;
            v[2] = -10.0f;
        }
        store.add(kStart + i * kSecond, v);
    }
    const qint64 end = kStart + (kCycles - 1) * kSecond;
    for (int columns : {1000, 200}) {
        const auto up = store.runs(1, kStart, end, columns);
        const auto down = store.runs(2, kStart, end, columns);
        QCOMPARE(extremes(up), std::make_pair(20.0, 80.0));
        QCOMPARE(extremes(down), std::make_pair(-10.0, 20.0));
        QVERIFY(pointsIn(up) <= std::size_t(2 * columns + 2));
        QVERIFY(runsGoForward(up));
        // At its own time.
        bool found = false;
        for (const Run &r : up)
            for (const QPointF &p : r)
                found = found || (p.y() == 80.0 && qint64(p.x()) == kStart + at * kSecond);
        QVERIFY(found);
    }
}

void TestTrend::recentValuesAreExact()
{
    TrendStore store;
    for (int i = 0; i < 7200; ++i)
        store.add(kStart + i * kSecond, all(float(i % 7) / 10.0f));
    const qint64 end = kStart + 7199 * kSecond;
    const auto runs = store.runs(0, end - 59 * kSecond, end, 1000);
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].size(), 60);
    for (int k = 0; k < 60; ++k) {
        const int i = 7140 + k;
        QCOMPARE(qint64(runs[0][k].x()), kStart + i * kSecond);
        QCOMPARE(float(runs[0][k].y()), float(i % 7) / 10.0f);
    }
}

void TestTrend::gapsBreakTheLine_data()
{
    QTest::addColumn<int>("gapAt");
    QTest::addColumn<int>("gapLength"); // cycles without a value
    QTest::addColumn<bool>("asBreak");  // polling stopped rather than a missing value
    QTest::addColumn<int>("span");      // seconds in view around the gap; 0: the whole week
    QTest::addColumn<bool>("breaks");
    const int recent = 7 * 86400 - 100;
    QTest::newRow("one missed reply, its minute in view") << recent << 1 << false << 60 << true;
    // Older than the recent hour, the history holds minutes in a bucket: one second in one.
    QTest::newRow("one missed reply two days ago, its minute: below the history's resolution")
        << 5 * 86400 << 1 << false << 60 << false;
    QTest::newRow("ten minutes without reply two days ago, their half hour")
        << 5 * 86400 << 600 << false << 1800 << true;
    QTest::newRow("one missed reply, the week in view: the line goes on")
        << 5 * 86400 << 1 << false << 0 << false;
    QTest::newRow("an hour without reply two days ago, the week in view")
        << 5 * 86400 << 3600 << false << 0 << true;
    QTest::newRow("stopped, its minute in view") << recent << 1 << true << 60 << true;
}

void TestTrend::gapsBreakTheLine()
{
    QFETCH(int, gapAt);
    QFETCH(int, gapLength);
    QFETCH(bool, asBreak);
    QFETCH(int, span);
    QFETCH(bool, breaks);
    TrendStore store;
    constexpr int kCycles = 7 * 24 * 3600;
    for (int i = 0; i < kCycles; ++i) {
        const bool inGap = i >= gapAt && i < gapAt + gapLength;
        if (inGap && asBreak) {
            store.addBreak(kStart + i * kSecond);
            continue;
        }
        Values v = all(21.0f);
        if (inGap)
            v[4].reset();
        store.add(kStart + i * kSecond, v);
    }
    const qint64 gap = kStart + gapAt * kSecond;
    const qint64 end = kStart + (kCycles - 1) * kSecond;
    const qint64 middle = gap + gapLength * kSecond / 2;
    const qint64 from = span == 0 ? kStart : middle - span * kSecond / 2;
    const qint64 to = span == 0 ? end : middle + span * kSecond / 2;
    const auto runs = store.runs(4, from, to, 600);
    QVERIFY(runsGoForward(runs));
    QCOMPARE(runs.size() >= 2, breaks);
    if (breaks) {
        // Every point before the gap in one run, every point after it in another.
        bool split = false;
        for (std::size_t i = 1; i < runs.size(); ++i)
            split = split || (runs[i - 1].constLast().x() < double(gap) &&
                              runs[i].constFirst().x() >= double(gap));
        QVERIFY(split);
    }
    // Never a line to zero: the values are all the module's.
    QCOMPARE(extremes(runs), std::make_pair(21.0, 21.0));
    // The other channels go through, unless polling stopped for all.
    QCOMPARE(store.runs(0, from, to, 600).size() >= 2, asBreak);
}

void TestTrend::thinnedToTwoPointsPerColumn()
{
    TrendLimits limits;
    limits.rawCapacity = 200000;
    limits.rawSpanMs = 1000LL * 200000;
    TrendStore store(limits);
    for (int i = 0; i < 100000; ++i)
        store.add(kStart + i * kSecond, all(float(std::sin(i / 50.0) * 10.0)));
    const auto runs = store.runs(0, kStart, kStart + 99999 * kSecond, 800);
    QCOMPARE(runs.size(), std::size_t(1));
    QVERIFY2(pointsIn(runs) <= 1602, qPrintable(QString::number(pointsIn(runs))));
    QVERIFY(pointsIn(runs) >= 800);
    const auto [low, high] = extremes(runs);
    QVERIFY(low < -9.99 && high > 9.99);
}

void TestTrend::columnOfValuesAndMissesKeepsItsValues_data()
{
    QTest::addColumn<int>("misses");   // in every ten cycles of the channel
    QTest::addColumn<bool>("history"); // read from the buckets rather than the recent values
    QTest::newRow("recent, two misses in ten") << 2 << false;
    QTest::newRow("recent, eight misses in ten") << 8 << false;
    QTest::newRow("history, two misses in ten") << 2 << true;
    QTest::newRow("history, eight misses in ten") << 8 << true;
}

// A channel that misses some replies in every ten cycles, with one low and one high among its
// values: whether the misses break the line or not, every column that holds both values and
// misses keeps its values, and the low and the high stay at their own times.
void TestTrend::columnOfValuesAndMissesKeepsItsValues()
{
    QFETCH(int, misses);
    QFETCH(bool, history);
    TrendLimits limits;
    limits.rawSpanMs = 60 * kSecond;
    limits.rawCapacity = 60;
    limits.bucketCapacity = 64;
    TrendStore store(limits);
    constexpr int kCycles = 2000;
    const int low = (history ? 500 : kCycles - 30) + 9; // never a miss: i % 10 == 9
    const int high = low + 10;
    for (int i = 0; i < kCycles; ++i) {
        Values v = all(20.0f);
        if (i == low)
            v[3] = 5.0f;
        else if (i == high)
            v[3] = 40.0f;
        else if (i % 10 < misses)
            v[3].reset();
        store.add(kStart + i * kSecond, v);
    }
    // By now a bucket of the history spans many cycles, values and misses alike.
    QVERIFY(!history || store.bucketMs() >= 16 * kSecond);
    const qint64 end = kStart + (kCycles - 1) * kSecond;
    const qint64 from = history ? kStart : end - 59 * kSecond;
    for (int columns : {1000, 60, 6, 1}) {
        const auto runs = store.runs(3, from, end, columns);
        QVERIFY(runsGoForward(runs));
        QCOMPARE(extremes(runs), std::make_pair(5.0, 40.0));
        bool lowAt = false, highAt = false;
        for (const Run &r : runs)
            for (const QPointF &p : r) {
                lowAt = lowAt || (p.y() == 5.0 && qint64(p.x()) == kStart + low * kSecond);
                highAt = highAt || (p.y() == 40.0 && qint64(p.x()) == kStart + high * kSecond);
            }
        QVERIFY2(lowAt && highAt, qPrintable(QStringLiteral("%1 columns").arg(columns)));
        // Columns of ten cycles or more: mostly misses break the line in each, a few do not.
        if (columns == 6)
            QCOMPARE(runs.size() > 1, misses >= 5);
    }
    // The other channels, with no miss, give the line unbroken.
    QCOMPARE(store.runs(0, from, end, 60).size(), std::size_t(1));
}

void TestTrend::clockSetBackKeepsOrder()
{
    TrendStore store;
    store.add(kStart + 10 * kSecond, all(1));
    store.add(kStart + 5 * kSecond, all(2)); // the machine's clock went back
    store.add(kStart + 11 * kSecond, all(3));
    const auto runs = store.runs(0, kStart, kStart + 20 * kSecond, 1000);
    QVERIFY(runsGoForward(runs));
    QCOMPARE(pointsIn(runs), std::size_t(3));
}

void TestTrend::plotDrawsGapsAsSeparateRuns()
{
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i < 30; ++i) {
        Values v = all(22.0f + float(i) / 10.0f);
        if (i == 10 || i == 20 || i == 21)
            v[2].reset(); // CH3: no value at these
        store.add(now, v);
        now += kSecond;
    }
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.setRange(TrendPlot::Range::Minute);

    const auto ch3 = shownSeries(plot, 2);
    QCOMPARE(ch3.size(), 3);
    QCOMPARE(ch3[0]->count(), 10);
    QCOMPARE(ch3[1]->count(), 9);
    QCOMPARE(ch3[2]->count(), 8);
    QCOMPARE(float(ch3[0]->at(9).y()), 22.0f + 9.0f / 10.0f);
    QCOMPARE(shownSeries(plot, 0).size(), 1);
    QCOMPARE(shownSeries(plot, 0)[0]->count(), 30);
    // Never a line to zero.
    for (QLineSeries *s : ch3)
        for (const QPointF &p : s->points())
            QVERIFY(p.y() > 21.0);
}

void TestTrend::valueAxisFitsTheChannelsShown()
{
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i < 20; ++i) {
        Values v = all(23.0f);
        v[5] = 100.0f;
        v[6] = -5.0f;
        store.add(now, v);
        now += kSecond;
    }
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    auto *axis = qobject_cast<QValueAxis *>(plot.chart()->axes(Qt::Vertical).first());
    QVERIFY(axis->min() <= -5.0 && axis->max() >= 100.0);

    plot.setChannelShown(5, false);
    plot.setChannelShown(6, false);
    QVERIFY(shownSeries(plot, 5).isEmpty());
    QVERIFY2(axis->min() >= 15.0 && axis->min() < 23.0 && axis->max() > 23.0 && axis->max() <= 31.0,
             qPrintable(QStringLiteral("%1..%2").arg(axis->min()).arg(axis->max())));

    // With the check box of the legend, as a user does.
    QTest::mouseClick(plot.channelBox(5), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(plot.channelShown(5));
    QCOMPARE(shownSeries(plot, 5).size(), 1);
    QVERIFY(axis->max() >= 100.0);
}

void TestTrend::rangesFollowTheClock_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<qint64>("span");
    QTest::newRow("最近 1 分钟") << 0 << qint64(60 * kSecond);
    QTest::newRow("最近 10 分钟") << 1 << qint64(600 * kSecond);
    QTest::newRow("最近 1 小时") << 2 << qint64(3600 * kSecond);
    QTest::newRow("全部") << 3 << qint64(7200 * kSecond);
}

void TestTrend::rangesFollowTheClock()
{
    QFETCH(int, range);
    QFETCH(qint64, span);
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i <= 7200; ++i) {
        store.add(now, all(float(i % 100)));
        if (i < 7200)
            now += kSecond;
    }
    now += 3 * kSecond; // the clock runs on after the last value
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.rangeList()->setCurrentIndex(range);
    QCOMPARE(plot.range(), static_cast<TrendPlot::Range>(range));
    auto *axis = qobject_cast<QDateTimeAxis *>(plot.chart()->axes(Qt::Horizontal).first());
    QCOMPARE(axis->max().toMSecsSinceEpoch(), now);
    const qint64 expectedFrom = range == 3 ? kStart : now - span;
    QCOMPARE(axis->min().toMSecsSinceEpoch(), expectedFrom);
    QCOMPARE(axis->format(), QStringLiteral("HH:mm:ss"));
}

void TestTrend::dateShownOnceItChanges()
{
    const qint64 nearMidnight =
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 30)).toMSecsSinceEpoch();
    TrendStore store;
    qint64 now = nearMidnight;
    store.add(now, all(20));
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.setRange(TrendPlot::Range::Minute);
    auto *axis = qobject_cast<QDateTimeAxis *>(plot.chart()->axes(Qt::Horizontal).first());
    QCOMPARE(axis->format(), QStringLiteral("HH:mm:ss"));
    now += 45 * kSecond; // past midnight: the minute in view holds two dates
    store.add(now, all(21));
    plot.refresh();
    QCOMPARE(axis->format(), QStringLiteral("MM-dd HH:mm:ss"));
}

void TestTrend::notDrawnWhileHidden()
{
    TrendStore store;
    qint64 now = kStart;
    store.add(now, all(20));
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.setRange(TrendPlot::Range::Minute);
    QCOMPARE(shownSeries(plot, 0).value(0)->count(), 1);
    plot.hide();
    for (int i = 0; i < 5; ++i) {
        now += kSecond;
        store.add(now, all(20));
        plot.refresh();
    }
    QCOMPARE(shownSeries(plot, 0).value(0)->count(), 1);
    plot.show();
    QCOMPARE(shownSeries(plot, 0).value(0)->count(), 6);
}

void TestTrend::seriesStayFewWhateverTheGaps()
{
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i < 600; ++i) {
        Values v = all(20);
        if (i % 2 == 0)
            v.fill(std::nullopt); // every other reply missing, on every channel
        store.add(now, v);
        now += kSecond;
    }
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 1200));
    plot.setRange(TrendPlot::Range::TenMinutes);
    // Broken everywhere, yet drawn with a bounded number of series.
    QVERIFY(shownSeries(plot, 0).size() >= 10);
    QVERIFY2(plot.chart()->series().size() <= 8 * 42,
             qPrintable(QString::number(plot.chart()->series().size())));
    // Once the line is whole again, the series that are no longer needed go.
    for (int i = 0; i < 120; ++i) {
        store.add(now, all(21));
        now += kSecond;
    }
    plot.setRange(TrendPlot::Range::Minute);
    QCOMPARE(shownSeries(plot, 0).size(), 1);
    QVERIFY2(plot.chart()->series().size() <= 8 * 3,
             qPrintable(QString::number(plot.chart()->series().size())));
}

void TestTrend::exportsPng()
{
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i < 60; ++i) {
        Values v;
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            v[static_cast<std::size_t>(ch)] = float(20 + 3 * ch + i % 5);
        store.add(now, v);
        now += kSecond;
    }
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 800));
    plot.setRange(TrendPlot::Range::Minute);
    plot.setStation(7);
    plot.setChannelShown(5, false);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.png"));
    QString error;
    QVERIFY2(plot.exportPng(path, &error), qPrintable(error));
    QImage image(path);
    QVERIFY(!image.isNull());
    // The plot as drawn, below a heading and a legend.
    const QSize view = plot.chartView()->size() * plot.chartView()->devicePixelRatio();
    QCOMPARE(image.width(), view.width());
    QVERIFY2(image.height() > view.height() + 20, qPrintable(QString::number(image.height())));
    const int top = image.height() - view.height();
    const auto hasColour = [&image](QRgb colour, int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == colour)
                    return true;
        return false;
    };
    // The channel colours are in the plot: the lines were drawn.
    QVERIFY(hasColour(TrendPlot::channelColour(3).rgb(), top, image.height()));
    // The legend names every channel shown, in its colour, and only those.
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        QVERIFY2(hasColour(TrendPlot::channelColour(ch).rgb(), 0, top) == (ch != 5),
                 qPrintable(QStringLiteral("CH%1").arg(ch + 1)));
    // The heading says whose values of when; the file's title field says the same.
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(kStart);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(now);
    const QString title = image.text(QStringLiteral("Title"));
    QVERIFY2(title.contains(QStringLiteral("站 7")) &&
                 title.contains(first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) &&
                 title.contains(last.toString(QStringLiteral("HH:mm:ss"))),
             qPrintable(title));
    QVERIFY(hasColour(qRgb(0, 0, 0), 0, top / 2));

    const QString bad = dir.filePath(QStringLiteral("no/such/folder/plot.png"));
    QVERIFY(!plot.exportPng(bad, &error));
    QVERIFY2(error.contains(bad), qPrintable(error));
}

void TestTrend::rangeShowsTheValuesThatExist_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("seconds"); // of values in the store
    QTest::addColumn<int>("shown");   // seconds the time axis spans
    QTest::newRow("2 of 10 minutes") << 1 << 120 << 120;
    QTest::newRow("30 s of 1 minute") << 0 << 30 << 30;
    QTest::newRow("59 of 60 minutes") << 2 << 3540 << 3540;
    QTest::newRow("10 minutes filled") << 1 << 900 << 600;
    QTest::newRow("one value of 10 minutes") << 1 << 0 << 1;
}

// The first minutes of a run use the whole width, not a sliver at the right of the range.
void TestTrend::rangeShowsTheValuesThatExist()
{
    QFETCH(int, range);
    QFETCH(int, seconds);
    QFETCH(int, shown);
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i <= seconds; ++i) {
        store.add(now, all(20));
        if (i < seconds)
            now += kSecond;
    }
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.setRange(static_cast<TrendPlot::Range>(range));
    auto *axis = qobject_cast<QDateTimeAxis *>(plot.chart()->axes(Qt::Horizontal).first());
    QCOMPARE(axis->max().toMSecsSinceEpoch(), now);
    QCOMPARE(axis->min().toMSecsSinceEpoch(), now - shown * kSecond);
}

void TestTrend::dragZoomsAndClickGoesBack_data()
{
    QTest::addColumn<bool>("tall");  // the drag also spans values
    QTest::addColumn<bool>("twice"); // back by a double-click, else by a right-click
    QTest::newRow("times, double-click back") << false << true;
    QTest::newRow("times and values, right-click back") << true << false;
}

// A drag across the plot shows that part alone and holds it while values come; a double-click
// or a right-click goes back to the range.
void TestTrend::dragZoomsAndClickGoesBack()
{
    QFETCH(bool, tall);
    QFETCH(bool, twice);
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i < 60; ++i) {
        store.add(now, all(float(i % 20)));
        now += kSecond;
    }
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.setRange(TrendPlot::Range::Minute);
    QChart *chart = plot.chart();
    QWidget *viewport = plot.chartView()->viewport();
    auto *timeAxis = qobject_cast<QDateTimeAxis *>(chart->axes(Qt::Horizontal).first());
    auto *valueAxis = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
    const qint64 rangeFrom = timeAxis->min().toMSecsSinceEpoch();
    const double low = valueAxis->min(), high = valueAxis->max();

    const auto onViewport = [&](qint64 t, double v) {
        return plot.chartView()->mapFromScene(chart->mapToScene(
            chart->mapToPosition(QPointF(double(t), v), chart->series().first())));
    };
    const qint64 from = kStart + 20 * kSecond, to = kStart + 40 * kSecond;
    const QPoint a = onViewport(from, tall ? 15.0 : 10.0);
    const QPoint b = onViewport(to, tall ? 5.0 : 10.0);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(viewport, (a + b) / 2);
    QTest::mouseMove(viewport, b);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, b);
    // Within a pixel's time of the drag's ends.
    const qint64 pixel = 60 * kSecond / qint64(chart->plotArea().width()) + 1;
    QVERIFY(std::abs(timeAxis->min().toMSecsSinceEpoch() - from) <= pixel);
    QVERIFY(std::abs(timeAxis->max().toMSecsSinceEpoch() - to) <= pixel);
    if (tall) {
        QVERIFY2(std::abs(valueAxis->min() - 5.0) < 0.5 && std::abs(valueAxis->max() - 15.0) < 0.5,
                 qPrintable(QStringLiteral("%1..%2").arg(valueAxis->min()).arg(valueAxis->max())));
    } else {
        QCOMPARE(valueAxis->min(), low);
        QCOMPARE(valueAxis->max(), high);
    }
    // New values do not move the zoomed part.
    const qint64 zoomedFrom = timeAxis->min().toMSecsSinceEpoch();
    now += kSecond;
    store.add(now, all(50));
    plot.refresh();
    QCOMPARE(timeAxis->min().toMSecsSinceEpoch(), zoomedFrom);

    if (twice)
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, b);
    else
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, b);
    QCOMPARE(timeAxis->max().toMSecsSinceEpoch(), now);
    QCOMPARE(timeAxis->min().toMSecsSinceEpoch(), rangeFrom + kSecond);
    QVERIFY(valueAxis->max() >= 50.0);

    // A click is no drag: nothing zooms.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, a);
    QCOMPARE(timeAxis->max().toMSecsSinceEpoch(), now);
}

// The pointer near a line reads out its channel, time and value; elsewhere in the plot, the
// time and value of the place.
void TestTrend::readoutNamesTimeAndValue()
{
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i < 60; ++i) {
        Values v = all(10);
        v[2] = 30.5f;
        store.add(now, v);
        now += kSecond;
    }
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.setRange(TrendPlot::Range::Minute);
    QChart *chart = plot.chart();
    QWidget *viewport = plot.chartView()->viewport();
    auto *readout = plot.findChild<QLabel *>(QStringLiteral("plotReadout"));
    QVERIFY(readout);
    const auto onViewport = [&](qint64 t, double v) {
        return plot.chartView()->mapFromScene(chart->mapToScene(
            chart->mapToPosition(QPointF(double(t), v), chart->series().first())));
    };
    const qint64 at = kStart + 30 * kSecond;
    QTest::mouseMove(viewport, onViewport(at, 30.5) + QPoint(0, 3));
    const QString time = QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm:ss"));
    QTRY_COMPARE(readout->text(), QStringLiteral("CH3: %1  30.5 ℃").arg(time));

    const qint64 away = kStart + 15 * kSecond;
    QTest::mouseMove(viewport, onViewport(away, 20.0));
    // The place, to a pixel: the time to the second, the value to a few tenths.
    QTRY_VERIFY2(readout->text().startsWith(
                     QDateTime::fromMSecsSinceEpoch(away).toString(QStringLiteral("HH:mm:ss"))),
                 qPrintable(readout->text()));
    const QStringList parts = readout->text().split(u' ', Qt::SkipEmptyParts);
    QCOMPARE(parts.size(), 3);
    QVERIFY2(std::abs(parts.at(1).toDouble() - 20.0) < 0.5, qPrintable(readout->text()));
    QCOMPARE(parts.at(2), QStringLiteral("℃"));
}

// A run that starts after earlier ones is a dashed line with its start time; marks outside
// the range are not drawn, and clearing the plot takes them away.
void TestTrend::runStartsAreMarked()
{
    TrendStore store;
    qint64 now = kStart;
    for (int i = 0; i < 30; ++i) {
        store.add(now, all(20));
        now += kSecond;
    }
    store.addBreak(now);
    now += 5 * kSecond;
    TrendPlot plot(&store, [&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(showPlot(plot, 900));
    plot.setRange(TrendPlot::Range::Minute);
    const qint64 second = now;
    plot.markRunStart(second);
    for (int i = 0; i < 20; ++i) {
        store.add(now, all(22));
        now += kSecond;
    }
    plot.refresh();
    QChart *chart = plot.chart();
    const auto marks = [&] {
        QStringList texts;
        for (QGraphicsItem *item : chart->childItems())
            if (auto *label = dynamic_cast<QGraphicsSimpleTextItem *>(item);
                label && label->isVisible())
                texts << label->text();
        return texts;
    };
    const QString time =
        QDateTime::fromMSecsSinceEpoch(second).toString(QStringLiteral("HH:mm:ss"));
    QCOMPARE(marks(), QStringList{QStringLiteral("开始 %1").arg(time)});
    // The line stands at the run's start, across the plot.
    QGraphicsLineItem *line = nullptr;
    for (QGraphicsItem *item : chart->childItems())
        if (auto *l = dynamic_cast<QGraphicsLineItem *>(item); l && l->isVisible())
            line = l;
    QVERIFY(line);
    const QPointF where =
        chart->mapToPosition(QPointF(double(second), 20.0), chart->series().first());
    QVERIFY2(std::abs(line->line().x1() - where.x()) < 1.5,
             qPrintable(QStringLiteral("%1 %2").arg(line->line().x1()).arg(where.x())));
    QCOMPARE(line->line().y1(), chart->plotArea().top());
    QCOMPARE(line->line().y2(), chart->plotArea().bottom());

    // Out of the last minute: not drawn.
    now += 120 * kSecond;
    plot.refresh();
    QVERIFY(marks().isEmpty());
    now -= 120 * kSecond;
    plot.refresh();
    QCOMPARE(marks().size(), 1);
    plot.clearMarks();
    QVERIFY(marks().isEmpty());
}

QTEST_MAIN(TestTrend)
#include "test_trend.moc"
