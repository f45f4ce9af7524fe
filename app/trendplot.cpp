/*
 * Draws the channels' values from a TrendStore as a line chart with check boxes, a readout, zoom,
 * run marks and PNG export. A change of range, channel, zoom or marks ends in refresh(), which
 * sets m_stale and calls draw() if the plot can be seen; otherwise the next show event or export
 * draws. draw() settles the time window, fetches thinned runs, fits the axes, fills pooled series
 * and then places the marks. The window it leaves in m_from and m_to is what placeMarks() and
 * caption() go by, so they describe the last drawing rather than the present moment. Mouse input
 * reaches the zoom and the readout through an event filter on the chart view's viewport.
 */
#include "app/trendplot.h"

#include "app/messagebox.h"
#include "base/savefile.h"
#include <QCoreApplication>

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace live
{

namespace
{

// QColor(QRgb) ignores the alpha byte, so these values without one still give opaque colours.
constexpr std::array<QRgb, reg::kChannelCount> kColours{0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728,
                                                        0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
// Indexed by Range in its declared order, so TenMinutes (1) gives 600000 ms. Range::All has no
// entry here and must be dealt with before any lookup.
constexpr std::array<qint64, 3> kRangeMs{60 * 1000, 10 * 60 * 1000, 3600 * 1000};
// A line of more runs than this (a gap every few columns) is drawn with wider columns; every
// series costs memory and time, so the pool keeps only a few beyond what the last drawing used.
constexpr std::size_t kMaxRuns = 40;
constexpr std::size_t kSpareSeries = 2;
// The plot keeps the starts of this many runs; a day of 开始 and 停止 needs no more.
constexpr std::size_t kMaxMarks = 100;
// A drag shorter than this is a click, not a zoom; a drag this tall also zooms the values.
constexpr int kLeastDrag = 8;
// A line this near the pointer is the one read out.
constexpr double kNearLine = 12;
const QColor kMarkColour(0x55, 0x55, 0x55);

} // namespace

QColor TrendPlot::channelColour(int channel)
{
    // The remainder keeps the index inside the table: channel 9 would take the colour of channel
    // 1.
    return QColor(kColours[static_cast<std::size_t>(channel) % kColours.size()]);
}

// Controls get their first state before their signals are connected, so building the widget does
// not run setRange() or refresh() while the chart is still half made.
TrendPlot::TrendPlot(const TrendStore *store, Clock clock, QWidget *parent)
    : QWidget(parent), m_store(store), m_clock(std::move(clock))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    m_rangeList = new QComboBox(this);
    m_rangeList->setObjectName(QStringLiteral("plotRange"));
    // The entries stand in the order of Range, because the index is cast to and from it. A new
    // range needs its place in both, and a length in kRangeMs.
    m_rangeList->addItems({QCoreApplication::translate("TrendPlot", "最近 1 分钟"),
                           QCoreApplication::translate("TrendPlot", "最近 10 分钟"),
                           QCoreApplication::translate("TrendPlot", "最近 1 小时"),
                           QCoreApplication::translate("TrendPlot", "全部")});
    m_rangeList->setCurrentIndex(static_cast<int>(m_range));
    bar->addWidget(m_rangeList);
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        auto *box = new QCheckBox(QStringLiteral("CH%1").arg(ch + 1), this);
        box->setObjectName(QStringLiteral("plotCH%1").arg(ch + 1));
        box->setChecked(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, channelColour(ch));
        box->setPalette(palette);
        box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: bold; }")
                               .arg(channelColour(ch).name()));
        m_boxes[static_cast<std::size_t>(ch)] = box;
        bar->addWidget(box);
        // A click and setChannelShown() both arrive here. toggled comes only on a real change, so
        // setting a box to the state it has draws nothing.
        connect(box, &QCheckBox::toggled, this, [this] {
            m_stale = true;
            refresh();
        });
    }
    bar->addStretch(1);
    m_export = new QPushButton(QCoreApplication::translate("TrendPlot", "导出图片…"), this);
    m_export->setObjectName(QStringLiteral("plotExport"));
    bar->addWidget(m_export);
    layout->addLayout(bar);

    // Made without a parent: the view takes ownership of the chart, and the chart that of the axes
    // added to it.
    m_chart = new QChart;
    m_chart->legend()->hide();
    // An animated chart would still be moving when picture() grabs it straight after draw().
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis = new QDateTimeAxis;
    // Seven ticks make six steps: 10 s each over a full minute, 100 s over ten minutes, 10 min
    // over an hour.
    m_timeAxis->setTickCount(7);
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_valueAxis = new QValueAxis;
    m_valueAxis->setTitleText(QCoreApplication::translate("TrendPlot", "℃"));
    m_valueAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    // An axis that has no series when the view first lays it out stays undrawn.
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        seriesFor(ch, 0);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("plotView"));
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_view->setMinimumSize(400, 200);
    // Without tracking, moves arrive only while a button is held, and the readout has to follow a
    // free pointer.
    m_view->viewport()->setMouseTracking(true);
    // A graphics view gets its mouse events on the viewport, so the filter sits there. The rubber
    // band is a child of the same viewport and can use the event positions as they are.
    m_view->viewport()->installEventFilter(this);
    m_band = new QRubberBand(QRubberBand::Rectangle, m_view->viewport());
    layout->addWidget(m_view, 1);

    auto *readoutRow = new QHBoxLayout;
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("plotReadout"));
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("plotHint"));
    m_hint->setText(QCoreApplication::translate("TrendPlot", "拖动可放大，双击或右击复原"));
    readoutRow->addWidget(m_readout, 1);
    readoutRow->addWidget(m_hint);
    layout->addLayout(readoutRow);

    connect(m_rangeList, &QComboBox::currentIndexChanged, this,
            [this](int index) { setRange(static_cast<Range>(index)); });
    // The marks are placed in pixels and are not tied to the axes, so they must move whenever the
    // plot area does, for instance when wider value labels push its left edge.
    connect(m_chart, &QChart::plotAreaChanged, this, &TrendPlot::placeMarks);
    connect(m_export, &QPushButton::clicked, this, &TrendPlot::exportClicked);
}

TrendPlot::~TrendPlot() = default;

// Used by the list and by callers. A zoom would override the new range in draw(), so it is dropped
// first. When a caller changes the range, setCurrentIndex() comes back into this method through
// the list's signal; the index then matches m_range, so the nesting ends after one level.
void TrendPlot::setRange(Range range)
{
    m_range = range;
    m_zoomTimes.reset();
    m_zoomValues.reset();
    if (m_rangeList->currentIndex() != static_cast<int>(range))
        m_rangeList->setCurrentIndex(static_cast<int>(range));
    m_stale = true;
    refresh();
}

void TrendPlot::setChannelShown(int channel, bool shown)
{
    m_boxes[static_cast<std::size_t>(channel)]->setChecked(shown);
}

bool TrendPlot::channelShown(int channel) const
{
    return m_boxes[static_cast<std::size_t>(channel)]->isChecked();
}

void TrendPlot::setStation(int station)
{
    // No redraw: the station appears only in caption(), which is made anew for each picture.
    m_station = station;
}

void TrendPlot::markRunStart(qint64 timeMs)
{
    // The new mark goes in first and the oldest then makes room, so the 101st start pushes out the
    // first.
    m_marks.push_back(timeMs);
    if (m_marks.size() > kMaxMarks)
        m_marks.erase(m_marks.begin());
    refresh();
}

void TrendPlot::clearMarks()
{
    m_marks.clear();
    m_zoomTimes.reset();
    m_zoomValues.reset();
    refresh();
}

// A minimized window still counts as visible to Qt, hence the second test.
bool TrendPlot::canBeSeen() const
{
    return isVisible() && !window()->isMinimized();
}

void TrendPlot::refresh()
{
    // Set even when nothing can be drawn now: any number of calls while hidden then cost one
    // drawing, made by showEvent() or picture().
    m_stale = true;
    if (canBeSeen())
        draw();
}

void TrendPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        draw();
}

void TrendPlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The number of columns follows the plot's width, so a new size needs the store's values
    // thinned again, not just stretched.
    m_stale = true;
    if (canBeSeen())
        draw();
}

// Returns the series for one run of a channel, growing the pool up to that index; with one series
// there, index 2 adds two. The series must join the chart before the axes are attached, since
// attachAxis() fails on a series that is in no chart.
QLineSeries *TrendPlot::seriesFor(int channel, std::size_t index)
{
    auto &pool = m_series[static_cast<std::size_t>(channel)];
    while (pool.size() <= index) {
        auto *series = new QLineSeries;
        QPen pen(channelColour(channel));
        series->setPen(pen);
        series->setColor(channelColour(channel));
        series->setMarkerSize(4);
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_valueAxis);
        pool.push_back(series);
    }
    return pool[index];
}

void TrendPlot::draw()
{
    m_stale = false;
    const qint64 now = m_clock().toMSecsSinceEpoch();
    // The later of the clock and the newest value, so that values stamped ahead of the clock stay
    // in the picture.
    qint64 to = std::max(now, m_store->lastTime().value_or(now));
    // For a fixed range, the start is the later of "range ago" and the first value: with ten
    // minutes chosen and values for two, the window is two minutes wide. An empty store counts as
    // a first time of 0, which gives the whole range; under All it gives the last minute. Without
    // a zoom the window is at least one second wide, even with a single value.
    qint64 from = 0;
    if (m_range == Range::All)
        from = std::min(m_store->firstTime().value_or(to - kRangeMs[0]), to - 1000);
    else
        // Until the range is filled, the values that exist use the whole width.
        from = std::max(to - kRangeMs[static_cast<std::size_t>(m_range)],
                        std::min(m_store->firstTime().value_or(0), to - 1000));
    // Overrides both ends, so a zoomed plot stays put while time goes on and new values come in.
    if (m_zoomTimes)
        std::tie(from, to) = *m_zoomTimes;
    m_from = from;
    m_to = to;

    // A minimum and a maximum per two pixels: one point per pixel column keeps every spike in
    // sight, and Qt Charts' cost grows with the points (about 0.7 us each to map, more to paint).
    int columns = std::max(50, int(m_chart->plotArea().width()) / 2);
    std::array<std::vector<Run>, reg::kChannelCount> runs;
    // Fetches all shown channels at one column width, and again at half as many columns while any
    // has more than kMaxRuns runs. From 400 columns it may go to 200, 100, 50 and 25; at 25 or
    // fewer it takes what it gets, so the loop ends however broken the line is.
    for (;;) {
        bool tooMany = false;
        for (int ch = 0; ch < reg::kChannelCount; ++ch) {
            auto &r = runs[static_cast<std::size_t>(ch)];
            r = channelShown(ch) ? m_store->runs(ch, from, to, columns) : std::vector<Run>{};
            tooMany = tooMany || r.size() > kMaxRuns;
        }
        if (!tooMany || columns <= 25)
            break;
        columns /= 2;
    }

    // Without a single point these stay infinite, which fitAxes() reads as "no values".
    double low = INFINITY, high = -INFINITY;
    for (const auto &r : runs)
        for (const Run &run : r)
            for (const QPointF &p : run) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }

    // Every change of an axis maps every point of every series again: the old points go
    // first, so that the axes change over empty series and the new points are mapped once.
    for (auto &pool : m_series)
        for (QLineSeries *series : pool)
            if (series->count() > 0)
                series->clear();
    fitAxes(from, to, low, high);
    // Goes over the fitted range, so it must come after fitAxes(). The next fit compares with the
    // range set here and puts its own back once the zoom is gone.
    if (m_zoomValues)
        m_valueAxis->setRange(m_zoomValues->first, m_zoomValues->second);

    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const auto &r = runs[static_cast<std::size_t>(ch)];
        auto &pool = m_series[static_cast<std::size_t>(ch)];
        for (std::size_t i = 0; i < r.size(); ++i) {
            QLineSeries *series = seriesFor(ch, i);
            // Replaces the list in one step; appending point by point would have the chart update
            // for each.
            series->replace(r[i]);
            // A lone value between gaps is a dot.
            const bool dot = r[i].size() == 1;
            if (series->pointsVisible() != dot)
                series->setPointsVisible(dot);
            if (!series->isVisible())
                series->setVisible(true);
        }
        // Series left over from a drawing with more runs are already empty; hidden, they wait for
        // reuse.
        for (std::size_t i = r.size(); i < pool.size(); ++i)
            if (pool[i]->isVisible())
                pool[i]->setVisible(false);
        // With 5 runs, 7 series stay; with none, 2. A channel's pool thus never runs empty, which
        // keeps the axes attached and gives mapToValue() a series to work with. removeSeries()
        // hands ownership back, hence the delete.
        while (pool.size() > std::max<std::size_t>(1, r.size() + kSpareSeries)) {
            m_chart->removeSeries(pool.back());
            delete pool.back();
            pool.pop_back();
        }
    }
    // Last, as it needs the new m_from and m_to and the plot area as the new axis labels leave it.
    placeMarks();
    m_hint->setText(m_zoomTimes
                        ? QCoreApplication::translate("TrendPlot", "已放大：双击或右击复原")
                        : QCoreApplication::translate("TrendPlot", "拖动可放大，双击或右击复原"));
}

// Puts a dashed line and a label at each run start inside the drawn window. Also called when the
// plot area changes, which can be before the first drawing.
void TrendPlot::placeMarks()
{
    const QRectF area = m_chart->plotArea();
    std::vector<qint64> shown;
    for (qint64 t : m_marks)
        if (t >= m_from && t <= m_to)
            shown.push_back(t);
    // Items are made when more marks are in view than before and are kept for reuse; the chart
    // owns them. As its children they use its coordinates, the same as plotArea().
    while (m_markItems.size() < shown.size()) {
        auto *line = new QGraphicsLineItem(m_chart);
        line->setPen(QPen(kMarkColour, 1, Qt::DashLine));
        line->setZValue(10);
        auto *label = new QGraphicsSimpleTextItem(m_chart);
        label->setBrush(kMarkColour);
        label->setZValue(10);
        m_markItems.push_back({line, label});
    }
    for (std::size_t i = 0; i < m_markItems.size(); ++i) {
        const Mark &mark = m_markItems[i];
        // Items without a mark are hidden. An empty window, as before the first drawing when both
        // ends are 0, hides them all and keeps the division below from dividing by zero.
        const bool visible = i < shown.size() && m_to > m_from;
        mark.line->setVisible(visible);
        mark.label->setVisible(visible);
        if (!visible)
            continue;
        // Linear from time to pixels: with the area starting at 50 and 600 wide, a mark 5 minutes
        // into a 10 minute window lands at 350.
        const double x =
            area.left() + area.width() * double(shown[i] - m_from) / double(m_to - m_from);
        mark.line->setLine(x, area.top(), x, area.bottom());
        mark.label->setText(QCoreApplication::translate("TrendPlot", "开始 %1")
                                .arg(QDateTime::fromMSecsSinceEpoch(shown[i]).toString(
                                    QStringLiteral("HH:mm:ss"))));
        // Beside the line, inside the plot: left of it near the right edge.
        const double width = mark.label->boundingRect().width();
        // With the right edge at 650 and a label 60 wide, a line at 600 would need room up to 663,
        // so the label starts at 537 instead.
        mark.label->setPos(x + 3 + width > area.right() ? x - 3 - width : x + 3, area.top() + 2);
    }
}

// Presses, moves, releases and double-clicks on the viewport stop here, so the chart view does not
// act on them too. m_dragFrom holds a value exactly while a left drag is under way.
bool TrendPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragFrom = mouse->position().toPoint();
            m_band->setGeometry(QRect(*m_dragFrom, QSize()));
            m_band->show();
        } else if (mouse->button() == Qt::RightButton) {
            unzoom();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragFrom)
            m_band->setGeometry(QRect(*m_dragFrom, mouse->position().toPoint()).normalized());
        showReadout(mouse->position().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_dragFrom) {
            m_band->hide();
            // The drag is ended before zoomTo() runs, so later moves no longer stretch the band.
            const QPoint from = *std::exchange(m_dragFrom, std::nullopt);
            zoomTo(from, mouse->position().toPoint());
        }
        return true;
    }
    // Qt sends press, release, double-click, release. The first pair is a drag of no length, which
    // zoomTo() ignores; clearing m_dragFrom here makes the last release do nothing.
    case QEvent::MouseButtonDblClick:
        m_dragFrom.reset();
        m_band->hide();
        unzoom();
        return true;
    case QEvent::Leave:
        m_readout->clear();
        return false;
    default:
        return false;
    }
}

void TrendPlot::zoomTo(QPoint from, QPoint to)
{
    const QRectF area = m_chart->plotArea();
    // From viewport to scene to chart coordinates, then held inside the plot area: a drag that
    // ends over the labels or beyond zooms up to the edge.
    const auto inChart = [this, &area](QPoint p) {
        const QPointF c = m_chart->mapFromScene(m_view->mapToScene(p));
        return QPointF(std::clamp(c.x(), area.left(), area.right()),
                       std::clamp(c.y(), area.top(), area.bottom()));
    };
    const QPointF a = inChart(from), b = inChart(to);
    // Width alone decides whether to zoom: a tall drag less than 8 pixels wide does nothing.
    if (std::abs(a.x() - b.x()) < kLeastDrag)
        return;
    const QPointF va = m_chart->mapToValue(a), vb = m_chart->mapToValue(b);
    // Sorted, as a drag may go either way, and values grow upwards while pixels grow downwards.
    // The time axis counts in milliseconds since the epoch, which is what draw() and the store
    // take.
    m_zoomTimes = {qint64(std::llround(std::min(va.x(), vb.x()))),
                   qint64(std::llround(std::max(va.x(), vb.x())))};
    // A flat drag also lifts an earlier value zoom, so the value axis is fitted again to what the
    // new times show.
    if (std::abs(a.y() - b.y()) >= kLeastDrag)
        m_zoomValues = {std::min(va.y(), vb.y()), std::max(va.y(), vb.y())};
    else
        m_zoomValues.reset();
    refresh();
}

void TrendPlot::unzoom()
{
    // A value zoom is set only together with a time zoom, so this one test covers both. The way
    // back is a single step to the chosen range, however many zooms were made.
    if (!m_zoomTimes)
        return;
    m_zoomTimes.reset();
    m_zoomValues.reset();
    refresh();
}

void TrendPlot::showReadout(QPoint at)
{
    const QPointF c = m_chart->mapFromScene(m_view->mapToScene(at));
    if (!m_chart->plotArea().contains(c)) {
        m_readout->clear();
        return;
    }
    const QString format = m_timeAxis->format();
    const QString unit = QCoreApplication::translate("TrendPlot", "℃");
    // The nearest point of a line drawn near the pointer, else the pointer's own place.
    int nearest = -1;
    QPointF value;
    // Starts at the limit, not at infinity: a point must be closer than 12 pixels to be taken at
    // all, and each one taken lowers the bar for the rest.
    double best = kNearLine;
    for (int ch = 0; ch < reg::kChannelCount; ++ch)
        for (QLineSeries *series : m_series[static_cast<std::size_t>(ch)]) {
            // Spare and unticked series hold no points and must not be searched.
            if (!series->isVisible() || series->count() == 0)
                continue;
            const QList<QPointF> points = series->points();
            const double t = m_chart->mapToValue(c).x();
            // The binary search relies on the points of a run being in order of time.
            auto it = std::lower_bound(points.cbegin(), points.cend(), t,
                                       [](const QPointF &p, double x) { return p.x() < x; });
            // The neighbours on both sides of the pointer's time: with points at 10, 20 and 30 and
            // the pointer at 24, these are 30 and 20. Before the first point both are the same
            // one; past the last, the end is skipped and the last point is tried.
            for (auto candidate : {it, it == points.cbegin() ? it : it - 1}) {
                if (candidate == points.cend())
                    continue;
                // Compared in pixels, since a distance mixing milliseconds and degrees would mean
                // nothing.
                const QPointF onChart = m_chart->mapToPosition(*candidate, series);
                const double distance = QLineF(onChart, c).length();
                if (distance < best) {
                    best = distance;
                    nearest = ch;
                    value = *candidate;
                }
            }
        }
    // Uses the time axis' own format, so the readout shows the date whenever the axis does.
    const auto text = [&](const QPointF &v) {
        return QStringLiteral("%1  %2 %3")
            .arg(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(v.x()))).toString(format))
            .arg(v.y(), 0, 'f', 1)
            .arg(unit);
    };
    m_readout->setText(nearest >= 0 ? QStringLiteral("CH%1: %2").arg(nearest + 1).arg(text(value))
                                    : text(m_chart->mapToValue(c)));
}

// Sets both axes. For values from 20 to 24: half is 2.16, raw 0.864, magnitude 0.1, so the step
// becomes 1 and the axis runs from 19 to 25 with 7 ticks.
void TrendPlot::fitAxes(qint64 from, qint64 to, double low, double high)
{
    // Without values, 0 to 30 goes through the same rounding and comes out as -10 to 40 in steps
    // of 10.
    if (!std::isfinite(low)) {
        low = 0;
        high = 30;
    }
    // Whole ticks of 1, 2 or 5 times a power of ten, about five of them.
    const double middle = (low + high) / 2;
    // Adds 8 percent to half the span so that lines keep off the edges. The least half of 0.5
    // gives a flat line some height and keeps the logarithm below away from zero.
    const double half = std::max(0.5, (high - low) / 2 * 1.08);
    const double raw = 2 * half / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    // raw is at least one magnitude and less than ten, so the last factor catches what the others
    // leave.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude) {
            step = m * magnitude;
            break;
        }
    const double bottom = std::floor((middle - half) / step) * step;
    const double top = std::ceil((middle + half) / step) * step;
    // Skipped when nothing changes, as setting an axis has a cost even over empty series. The tick
    // count is one more than the steps, which puts each tick on a multiple of the step.
    if (m_valueAxis->min() != bottom || m_valueAxis->max() != top) {
        m_valueAxis->setRange(bottom, top);
        m_valueAxis->setTickCount(int(std::lround((top - bottom) / step)) + 1);
    }

    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from);
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(to);
    // A window that crosses midnight shows the date too, or its times would be ambiguous.
    const QString format =
        start.date() == end.date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm:ss");
    if (m_timeAxis->format() != format)
        m_timeAxis->setFormat(format);
    m_timeAxis->setRange(start, end);
}

QString TrendPlot::caption() const
{
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(m_from);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(m_to);
    const QString start = from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString end =
        to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss")
                                             : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Without a station the caption leaves it out. The end repeats the date only when it differs
    // from the start's.
    return m_station
               ? QCoreApplication::translate("TrendPlot", "TQM5516 站 %1，%2 至 %3")
                     .arg(*m_station)
                     .arg(start, end)
               : QCoreApplication::translate("TrendPlot", "TQM5516，%1 至 %2").arg(start, end);
}

// The plot as drawn, under a heading that says whose values of when, and a legend of the
// channels shown: the picture is mailed without the window around it.
QImage TrendPlot::picture()
{
    // An export from a hidden or minimized window must not show an old drawing, so this draws
    // without asking canBeSeen().
    if (m_stale)
        draw();
    const QPixmap plot = m_view->grab();
    const qreal ratio = plot.devicePixelRatio();
    const QFontMetrics metrics(font());
    const int line = metrics.height() + 6;
    // Heading line, legend line, a gap of 4, then the plot: with lines of 20 and a plot 300 high,
    // 344.
    const QSize size(m_view->width(), 2 * line + 4 + m_view->height());
    // Sized in device pixels so that the grabbed plot keeps its sharpness: at a ratio of 1.5, 800
    // by 344 becomes 1200 by 516. Once the ratio is set, all painting below is in logical units.
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(Qt::black);
    const QString heading = caption();
    painter.drawText(QRect(8, 2, size.width() - 16, line), Qt::AlignVCenter | Qt::AlignLeft,
                     heading);
    int x = 8;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        if (!channelShown(ch))
            continue;
        // Half way down the legend line, so the colour bar, 4 high, sits level with its name. x
        // then moves on by bar, name and gaps; unticked channels take no room.
        const int middle = line + 2 + line / 2;
        painter.fillRect(QRect(x, middle - 2, 18, 4), channelColour(ch));
        x += 22;
        const QString name = QStringLiteral("CH%1").arg(ch + 1);
        painter.setPen(channelColour(ch));
        painter.drawText(QRect(x, line + 2, metrics.horizontalAdvance(name) + 2, line),
                         Qt::AlignVCenter | Qt::AlignLeft, name);
        x += metrics.horizontalAdvance(name) + 14;
    }
    painter.drawPixmap(0, 2 * line + 4, plot);
    painter.end();
    // Also in the file's text fields, for programs that file the pictures.
    image.setText(QStringLiteral("Title"), heading);
    image.setText(QStringLiteral("Creation Time"), m_clock().toString(Qt::ISODate));
    return image;
}

bool TrendPlot::exportPng(const QString &path, QString *error)
{
    const QImage image = picture();
    // The format is named because a bare device has no file suffix to tell it from. The picture is
    // finished before any writing starts.
    const base::SaveResult saved =
        base::saveFile(path, [&image](QIODevice &out) { return image.save(&out, "PNG"); });
    if (saved)
        return true;
    // error may be null, and is filled only on failure.
    if (error)
        *error =
            QCoreApplication::translate("TrendPlot", "无法保存图片 %1：%2").arg(path, saved.reason);
    return false;
}

void TrendPlot::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QCoreApplication::translate("TrendPlot", "导出图片"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
            QStringLiteral("/tqm5516-trend.png"),
        QCoreApplication::translate("TrendPlot", "PNG 图片 (*.png)"));
    // An empty path means the dialog was cancelled, which is no error and gets no message.
    if (path.isEmpty())
        return;
    QString error;
    if (!exportPng(path, &error))
        showMessage(this, error, QMessageBox::Warning);
}

} // namespace live
