#pragma once

#include "live/trendstore.h"

#include <QDateTime>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QRubberBand;
class QPushButton;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace live
{

// The live view's trend plot: one line per channel in eight colours, a check box per channel
// as its legend, a time axis of local clock time, the ranges of the list (showing the values
// that exist until the range is filled), the value axis fitted to the channels shown, a
// readout of the time and value under the pointer, zoom by dragging (double-click or
// right-click goes back), a line where each later run started, and export as PNG with its
// legend, station and date. It draws what a TrendStore holds, thinned to about two points per
// pixel column, and only while it can be seen.
class TrendPlot : public QWidget
{
    Q_OBJECT
public:
    enum class Range { Minute, TenMinutes, Hour, All };
    using Clock = std::function<QDateTime()>;

    TrendPlot(const TrendStore *store, Clock clock, QWidget *parent = nullptr);
    ~TrendPlot() override;

    static QColor channelColour(int channel);

    void setRange(Range range);
    Range range() const { return m_range; }
    void setChannelShown(int channel, bool shown);
    bool channelShown(int channel) const;

    // Draws the store's values anew (later, when the plot cannot be seen now).
    void refresh();
    // The station whose values are shown, named in the exported picture.
    void setStation(int station);
    // A run that starts after earlier ones in the same plot is marked where it starts.
    void markRunStart(qint64 timeMs);
    // The store was emptied: its marks go too, and the zoom.
    void clearMarks();
    // The plot as it is drawn, written whole or not at all; the error names the file.
    bool exportPng(const QString &path, QString *error);

    QChart *chart() const { return m_chart; }
    QChartView *chartView() const { return m_view; }
    QComboBox *rangeList() const { return m_rangeList; }
    QCheckBox *channelBox(int channel) const { return m_boxes[static_cast<std::size_t>(channel)]; }
    QPushButton *exportButton() const { return m_export; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Mark {
        QGraphicsLineItem *line;
        QGraphicsSimpleTextItem *label;
    };

    bool canBeSeen() const;
    QString caption() const;
    QImage picture();
    void placeMarks();
    void showReadout(QPoint at);
    void zoomTo(QPoint from, QPoint to);
    void unzoom();
    void draw();
    void fitAxes(qint64 from, qint64 to, double low, double high);
    QLineSeries *seriesFor(int channel, std::size_t index);
    void exportClicked();

    const TrendStore *m_store;
    Clock m_clock;
    Range m_range = Range::TenMinutes;
    bool m_stale = true;
    std::optional<int> m_station;
    // What the last drawing showed.
    qint64 m_from = 0, m_to = 0;
    // A zoom holds the plot still: times, and values when the drag was also tall.
    std::optional<std::pair<qint64, qint64>> m_zoomTimes;
    std::optional<std::pair<double, double>> m_zoomValues;
    QRubberBand *m_band = nullptr;
    std::optional<QPoint> m_dragFrom;
    std::vector<qint64> m_marks;
    std::vector<Mark> m_markItems;
    QLabel *m_readout = nullptr;
    QLabel *m_hint = nullptr;

    QComboBox *m_rangeList = nullptr;
    QPushButton *m_export = nullptr;
    std::array<QCheckBox *, reg::kChannelCount> m_boxes{};
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    // Reused from one drawing to the next: one series per run of a channel's line.
    std::array<std::vector<QLineSeries *>, reg::kChannelCount> m_series;
};

} // namespace live
