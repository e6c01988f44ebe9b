// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>

namespace graph3d
{

// A grid index typed by the user, brought into 0..n-1 (0 for an empty grid).
int ClampIndex(int value, int n);

// A limit value as the properties window shows it: fixed with two decimals while it has at most
// eight digits before the point, else in exponent form; the locale's decimal separator.
std::string LimitText(float value);

// The zoom in percent, as the zoom spin edit shows it.
int ZoomPercent(float zoom);

// Where the properties window opens beside the host form: right of it when it fits on the
// screen, else left of it when there is room, else at the right edge of the screen; vertically
// centred on the graph, not above the screen.
struct PagePosition
{
    int Left, Top;
};
struct PagePlacementInput
{
    int FormLeft, FormTop, FormWidth;
    int GraphTop, GraphHeight;
    int PageWidth, PageHeight;
    int ScreenWidth;
};
PagePosition ControlPagePosition(const PagePlacementInput& in);

} // namespace graph3d
