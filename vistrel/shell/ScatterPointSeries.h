// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "vistrel/geometry/PointSeries.h"

#include <string>
#include <vector>

class QLabel;
class QScatter3DSeries;

namespace vistrel
{

// The reconstruction chart as the geometry writes to it: points of the scatter series, their
// labels (kept in order, the chart shows a label only for the selected point) and the title
// above the chart.
class ScatterPointSeries : public PointSeries
{
public:
    ScatterPointSeries(QScatter3DSeries* series, QLabel* title) : series(series), title(title) {}
    void Clear() override;
    void Add(float x, float y, float z, const std::string& label, platform::TColor color) override;
    void SetTitle(const std::string& text) override;

    int Count() const;
    const std::vector<std::string>& Labels() const { return labels; }

private:
    QScatter3DSeries* series;
    QLabel* title;
    std::vector<std::string> labels;
};

} // namespace vistrel
