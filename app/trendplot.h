#pragma once

#include "live/trendstore.h"

#include <QDateTime>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace live
{

// The live view's trend plot: one line per channel in eight colours, a check box per channel
// as its legend, a time axis of local clock time, the ranges of the list, the value axis
// fitted to the channels shown, and export as PNG. It draws what a TrendStore holds, thinned
// to about two points per pixel column, and only while it can be seen.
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

private:
    bool canBeSeen() const;
    void draw();
    void fitAxes(qint64 from, qint64 to, double low, double high);
    QLineSeries *seriesFor(int channel, std::size_t index);
    void exportClicked();

    const TrendStore *m_store;
    Clock m_clock;
    Range m_range = Range::TenMinutes;
    bool m_stale = true;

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
