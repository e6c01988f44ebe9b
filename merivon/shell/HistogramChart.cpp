// SPDX-License-Identifier: BSD-3-Clause
#include "HistogramChart.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>

namespace merivon
{

HistogramChart::HistogramChart(QWidget* parent) : QChartView(new QChart, parent)
{
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setPlotAreaBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundVisible(true);

    Counts = new QLineSeries;
    Counts->setObjectName("Series1");
    Counts->setColor(QColor(0, 128, 0));
    MarkerSeries = new QBarSeries;
    MarkerSeries->setObjectName("Series2");
    markerBar = new QBarSet("Bar");
    markerBar->setColor(Qt::red);
    markerBar->setBorderColor(Qt::transparent);
    markerBar->setPen(Qt::NoPen);
    MarkerSeries->append(markerBar);
    // The slot of a lone bar is the whole level axis; 3 % of it.
    MarkerSeries->setBarWidth(0.03 * 256);
    chart->addSeries(Counts);
    chart->addSeries(MarkerSeries);

    levelAxis = new QValueAxis;
    levelAxis->setRange(0, 255);
    levelAxis->setLabelsVisible(false);
    levelAxis->setTickCount(2);
    levelAxis->setGridLineVisible(false);
    // The marker series places its bar at index 0; its own hidden axis shifts index 0 under the
    // level the marker stands for.
    markerAxis = new QValueAxis;
    markerAxis->setRange(0, 255);
    markerAxis->setVisible(false);
    countAxis = new QValueAxis;
    countAxis->setRange(0, 1);
    countAxis->setTitleText("Histogram");
    QFont small = countAxis->titleFont();
    small.setPixelSize(9);
    countAxis->setTitleFont(small);
    countAxis->setLabelsFont(small);
    countAxis->setLabelFormat("%.0f");
    countAxis->setTickCount(2); // 0 to 1 before any picture: a middle tick would read "0" or "1"
    countAxis->setGridLineVisible(false);
    chart->addAxis(levelAxis, Qt::AlignBottom);
    chart->addAxis(markerAxis, Qt::AlignBottom);
    chart->addAxis(countAxis, Qt::AlignLeft);
    Counts->attachAxis(levelAxis);
    Counts->attachAxis(countAxis);
    MarkerSeries->attachAxis(markerAxis);
    MarkerSeries->attachAxis(countAxis);
}

void HistogramChart::ShowCounts(const std::array<std::int64_t, 256>& counts)
{
    QList<QPointF> points;
    points.reserve(256);
    for (int k = 0; k < 256; ++k)
        points.append(QPointF(k, static_cast<double>(counts[k])));
    Counts->replace(points);
    const auto highest = *std::max_element(counts.begin(), counts.end());
    // An empty histogram still gets an axis of 0 to 1, labelled at its ends only.
    countAxis->setRange(0, std::max<double>(static_cast<double>(highest), 1));
    countAxis->setTickCount(highest >= 2 ? 3 : 2);
}

void HistogramChart::ShowLevelMarker(int level)
{
    if (markerBar->count() > 0)
        markerBar->remove(0, markerBar->count());
    double highest = 0; // the chart's largest value; the marker series is empty now
    for (const QPointF& p : Counts->points())
        highest = std::max(highest, p.y());
    markerBar->append(highest);
    markerAxis->setRange(-level, 255 - level);
}

HistogramChart::Marker HistogramChart::ShownMarker() const
{
    return {-markerAxis->min(), markerBar->count() > 0 ? markerBar->at(0) : 0.0,
            markerBar->count()};
}

} // namespace merivon
