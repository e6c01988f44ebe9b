// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/TColor.h"

#include <string>

namespace vistrel
{

// The 3D point series of the reconstruction chart, as the geometry code writes to it; the window
// implements it over its scatter chart, tests record it.
class PointSeries
{
public:
    virtual ~PointSeries() = default;
    virtual void Clear() = 0;
    virtual void Add(float x, float y, float z, const std::string& label,
                     platform::TColor color) = 0;
    // The title shown above the chart.
    virtual void SetTitle(const std::string& title) = 0;
};

} // namespace vistrel
