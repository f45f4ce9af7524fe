// Refresh of the live view's trend plot with 8 x 100,000 values recorded and the whole range in
// view, to the repaint done, the events between them included: the thinned series the plot
// draws, and for reference the same values handed to Qt Charts as they are (its events and
// repaint timed the same way).
#include "app/trendplot.h"
#include "bench/benchsupport.h"
#include "live/trendstore.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCommandLineParser>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QValueAxis>
#include <cmath>

namespace
{

constexpr qint64 kStart = 1798761600000; // 2027-01-01T12:00:00Z
// In pixels, for the trend plot; the reference view further down takes the same width and 40 less
// in height.
constexpr QSize kSize{1200, 600};

double elapsedMs(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

float valueAt(int channel, int i)
{
    // Repeatable without a random source: a base of 22 plus the channel, a slow sine of ±2 and a
    // jitter of ±0.6, since the remainder runs from 0 to 12. Channel 0 at i = 0 gives 22 + 0 - 0.6
    // = 21.4. Channels 0 to 7 stay between 19.4 and 31.6.
    return float(22.0 + channel + 2.0 * std::sin(i / (300.0 + 40.0 * channel)) +
                 0.1 * ((i * 7919 + channel * 104729) % 13 - 6));
}

// The time of a synchronous repaint of the chart view.
double repaintMs(QChartView *view)
{
    QElapsedTimer t;
    t.start();
    // repaint() paints before it returns, where update() would only post an event. The viewport is
    // the widget that the scene is painted on.
    view->viewport()->repaint();
    return elapsedMs(t);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, whose constructor picks the platform.
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times repaints of the trend plot."));
    parser.addHelpOption();
    const QCommandLineOption valuesOption(QStringLiteral("values"),
                                          QStringLiteral("Values recorded per channel."),
                                          QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Repaints timed."), QStringLiteral("n"),
                                          QStringLiteral("50"));
    parser.addOption(valuesOption);
    parser.addOption(roundsOption);
    parser.process(app);
    const int values = parser.value(valuesOption).toInt();
    const int rounds = parser.value(roundsOption).toInt();

    live::TrendStore store;
    for (int i = 0; i < values; ++i) {
        std::array<std::optional<float>, reg::kChannelCount> v;
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            v[static_cast<std::size_t>(ch)] = valueAt(ch, i);
        // One sample a second on every channel, in rising time order.
        store.add(kStart + qint64(i) * 1000, v);
    }
    // One second after the last sample. The plot's clock is frozen here, so each refresh covers
    // the same span and does the same work.
    const qint64 now = kStart + qint64(values) * 1000;
    live::TrendPlot plot(&store, [now] { return QDateTime::fromMSecsSinceEpoch(now); });
    plot.resize(kSize);
    plot.show();
    // The first layout and the switch to the whole range are served before the loop, so neither is
    // in the timings.
    app.processEvents();
    plot.setRange(live::TrendPlot::Range::All);
    app.processEvents();

    // Timed as one span, as a new cycle meets it: the thinning, the events it posts (the chart
    // lays out what changed), the repaint.
    std::vector<double> draw, events, paint, all;
    std::size_t shown = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        plot.refresh();
        const double d = elapsedMs(t);
        app.processEvents();
        // The clock runs on from the refresh, so its share is taken off: 3 ms at the first reading
        // and 5 ms at this one make 2 ms of events.
        const double e = elapsedMs(t) - d;
        const double p = repaintMs(plot.chartView());
        draw.push_back(d);
        events.push_back(e);
        paint.push_back(p);
        all.push_back(elapsedMs(t));
    }
    // Counted once after the loop, over the line series in view only: the points left after
    // thinning, not the values recorded.
    for (QAbstractSeries *s : plot.chart()->series())
        if (auto *line = qobject_cast<QLineSeries *>(s); line && line->isVisible())
            shown += static_cast<std::size_t>(line->count());

    // The median of whole spans, which need not equal the sum of the three medians printed beside
    // it.
    const double median = bench::percentile(all, 50);
    bench::printRow(
        QStringLiteral("Plot refresh to repainted, 8 x %1 values recorded, 全部 in view "
                       "(%2 x %3), median of %4")
            .arg(values)
            .arg(kSize.width())
            .arg(kSize.height())
            .arg(rounds),
        QStringLiteral("median %1 (thinning %2, events %3, paint %4), p95 %5; %6 "
                       "points drawn")
            .arg(bench::msText(median, 2), bench::msText(bench::percentile(draw, 50), 2),
                 bench::msText(bench::percentile(events, 50), 2),
                 bench::msText(bench::percentile(paint, 50), 2),
                 bench::msText(bench::percentile(all, 95), 2))
            .arg(shown),
        QStringLiteral("<= 16 ms"), bench::ratioText(median / 16.0));

    // Reference: every value as a point of one series per channel.
    auto *chart = new QChart;
    chart->legend()->hide();
    // An animation would spread the drawing over later frames, outside the timed span.
    chart->setAnimationOptions(QChart::NoAnimation);
    auto *timeAxis = new QDateTimeAxis;
    auto *valueAxis = new QValueAxis;
    // The chart takes ownership of the axes and the series. Both must belong to it before
    // attachAxis() can join them.
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        QList<QPointF> points;
        points.reserve(values);
        for (int i = 0; i < values; ++i)
            points.append(QPointF(double(kStart + qint64(i) * 1000), valueAt(ch, i)));
        auto *series = new QLineSeries;
        chart->addSeries(series);
        series->attachAxis(timeAxis);
        series->attachAxis(valueAxis);
        // Hands over all the points in one change; appending them one by one would signal each.
        series->replace(points);
    }
    // The same span of time as the trend plot's data, and a fixed value range wide enough for
    // everything valueAt() returns.
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(kStart), QDateTime::fromMSecsSinceEpoch(now));
    valueAxis->setRange(18, 34);
    // The view takes ownership of the chart and deletes it when main returns, while the
    // application still exists.
    QChartView view(chart);
    view.resize(kSize.width(), kSize.height() - 40);
    view.show();
    app.processEvents();
    std::vector<double> full;
    // A tenth of the rounds, as each draws every value, but at least three for a median: 50 gives
    // 5, 20 gives 3.
    for (int r = 0; r < std::max(3, rounds / 10); ++r) {
        QElapsedTimer t;
        t.start();
        // The data does not change between rounds, so the redraw has to be asked for. This stands
        // where refresh() stands in the loop above.
        chart->update();
        app.processEvents();
        // Its own time is not kept: only the whole span is compared.
        repaintMs(&view);
        full.push_back(elapsedMs(t));
    }
    // Divided by the thinned median for the last column: 160 ms against 8 ms would be a factor of
    // 20.
    const double fullMedian = bench::percentile(full, 50);
    bench::printRow(
        QStringLiteral("  reference: the same values unthinned, 8 x %1 points").arg(values),
        QStringLiteral("median %1").arg(bench::msText(fullMedian, 1)), {},
        QStringLiteral("thinned is %1 faster").arg(bench::ratioText(fullMedian / median)));
    return 0;
}
