// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QChartView>

#include <array>
#include <cstdint>

class QBarSeries;
class QBarSet;
class QLineSeries;
class QValueAxis;

namespace merivon
{

// The histogram chart below the picture: the count of each grey level as a green line, and the
// level marker, one red bar of the chart's full height at the chosen level.
class HistogramChart : public QChartView
{
    Q_OBJECT
public:
    explicit HistogramChart(QWidget* parent = nullptr);

    // The counts of grey levels 0..255; the count axis runs up to the largest of them.
    void ShowCounts(const std::array<std::int64_t, 256>& counts);
    void ShowLevelMarker(int level);

    // The marker as the chart shows it: the level it stands at, its height, and how many bars
    // the marker series holds.
    struct Marker
    {
        double Level = 0;
        double Height = 0;
        int Bars = 0;
    };
    Marker ShownMarker() const;

    QLineSeries* Counts;
    QBarSeries* MarkerSeries;

private:
    QBarSet* markerBar;
    QValueAxis* levelAxis;
    QValueAxis* markerAxis;
    QValueAxis* countAxis;
};

} // namespace merivon
