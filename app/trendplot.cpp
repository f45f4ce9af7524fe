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
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace live
{

namespace
{

constexpr std::array<QRgb, reg::kChannelCount> kColours{0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728,
                                                        0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
constexpr std::array<qint64, 3> kRangeMs{60 * 1000, 10 * 60 * 1000, 3600 * 1000};
// A line of more runs than this (a gap every few columns) is drawn with wider columns; every
// series costs memory and time, so the pool keeps only a few beyond what the last drawing used.
constexpr std::size_t kMaxRuns = 40;
constexpr std::size_t kSpareSeries = 2;

} // namespace

QColor TrendPlot::channelColour(int channel)
{
    return QColor(kColours[static_cast<std::size_t>(channel) % kColours.size()]);
}

TrendPlot::TrendPlot(const TrendStore *store, Clock clock, QWidget *parent)
    : QWidget(parent), m_store(store), m_clock(std::move(clock))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    m_rangeList = new QComboBox(this);
    m_rangeList->setObjectName(QStringLiteral("plotRange"));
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

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis = new QDateTimeAxis;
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
    m_view->setMinimumSize(400, 220);
    layout->addWidget(m_view, 1);

    connect(m_rangeList, &QComboBox::currentIndexChanged, this,
            [this](int index) { setRange(static_cast<Range>(index)); });
    connect(m_export, &QPushButton::clicked, this, &TrendPlot::exportClicked);
}

TrendPlot::~TrendPlot() = default;

void TrendPlot::setRange(Range range)
{
    m_range = range;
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

bool TrendPlot::canBeSeen() const
{
    return isVisible() && !window()->isMinimized();
}

void TrendPlot::refresh()
{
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
    m_stale = true;
    if (canBeSeen())
        draw();
}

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
    qint64 to = std::max(now, m_store->lastTime().value_or(now));
    qint64 from = 0;
    if (m_range == Range::All)
        from = std::min(m_store->firstTime().value_or(to - kRangeMs[0]), to - 1000);
    else
        from = to - kRangeMs[static_cast<std::size_t>(m_range)];

    // A minimum and a maximum per two pixels: one point per pixel column keeps every spike in
    // sight, and Qt Charts' cost grows with the points (about 0.7 us each to map, more to paint).
    int columns = std::max(50, int(m_chart->plotArea().width()) / 2);
    std::array<std::vector<Run>, reg::kChannelCount> runs;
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

    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const auto &r = runs[static_cast<std::size_t>(ch)];
        auto &pool = m_series[static_cast<std::size_t>(ch)];
        for (std::size_t i = 0; i < r.size(); ++i) {
            QLineSeries *series = seriesFor(ch, i);
            series->replace(r[i]);
            // A lone value between gaps is a dot.
            const bool dot = r[i].size() == 1;
            if (series->pointsVisible() != dot)
                series->setPointsVisible(dot);
            if (!series->isVisible())
                series->setVisible(true);
        }
        for (std::size_t i = r.size(); i < pool.size(); ++i)
            if (pool[i]->isVisible())
                pool[i]->setVisible(false);
        while (pool.size() > std::max<std::size_t>(1, r.size() + kSpareSeries)) {
            m_chart->removeSeries(pool.back());
            delete pool.back();
            pool.pop_back();
        }
    }
}

void TrendPlot::fitAxes(qint64 from, qint64 to, double low, double high)
{
    if (!std::isfinite(low)) {
        low = 0;
        high = 30;
    }
    // Whole ticks of 1, 2 or 5 times a power of ten, about five of them.
    const double middle = (low + high) / 2;
    const double half = std::max(0.5, (high - low) / 2 * 1.08);
    const double raw = 2 * half / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude) {
            step = m * magnitude;
            break;
        }
    const double bottom = std::floor((middle - half) / step) * step;
    const double top = std::ceil((middle + half) / step) * step;
    if (m_valueAxis->min() != bottom || m_valueAxis->max() != top) {
        m_valueAxis->setRange(bottom, top);
        m_valueAxis->setTickCount(int(std::lround((top - bottom) / step)) + 1);
    }

    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from);
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(to);
    const QString format =
        start.date() == end.date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm:ss");
    if (m_timeAxis->format() != format)
        m_timeAxis->setFormat(format);
    m_timeAxis->setRange(start, end);
}

bool TrendPlot::exportPng(const QString &path, QString *error)
{
    if (m_stale)
        draw();
    const QPixmap picture = m_view->grab();
    const base::SaveResult saved =
        base::saveFile(path, [&picture](QIODevice &out) { return picture.save(&out, "PNG"); });
    if (saved)
        return true;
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
    if (path.isEmpty())
        return;
    QString error;
    if (!exportPng(path, &error))
        showMessage(this, error, QMessageBox::Warning);
}

} // namespace live
