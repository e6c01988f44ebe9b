// SPDX-License-Identifier: BSD-3-Clause
#include "PropertyValues.h"

#include "platform/TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace graph3d
{

int ClampIndex(int value, int n)
{
    if (value < 0)
        return 0;
    if (value <= n - 1)
        return value;
    return std::max(0, n - 1);
}

std::string LimitText(float value)
{
    char text[48];
    const double v = value;
    if (std::fabs(v) < 1e8)
        std::snprintf(text, sizeof text, "%.2f", v);
    else
        std::snprintf(text, sizeof text, "%.7E", v);
    std::string result(text);
    for (char& c : result)
        if (c == '.' || c == ',')
            c = platform::DecimalSeparator();
    return result;
}

int ZoomPercent(float zoom)
{
    const double percent = static_cast<double>(zoom) * 100 + 0.5;
    // Beyond the integer range the spin edit shows its bound anyway.
    return static_cast<int>(std::clamp(percent, -2147483647.0, 2147483647.0));
}

PagePosition ControlPagePosition(const PagePlacementInput& in)
{
    int left;
    if (in.ScreenWidth > in.FormLeft + in.FormWidth + in.PageWidth)
        left = in.FormLeft + in.FormWidth;
    else if (in.FormLeft >= in.PageWidth)
        left = in.FormLeft - in.PageWidth;
    else
        left = in.ScreenWidth - in.PageWidth;
    const int top = std::max(0, in.FormTop + in.GraphTop + in.GraphHeight / 2 - in.PageHeight / 2);
    return {left, top};
}

} // namespace graph3d
