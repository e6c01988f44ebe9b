// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <vector>

namespace graph3d
{

// A sample grid for the demo and the benchmark: a smooth hill-and-valley surface over
// non-uniformly spaced x and y (denser towards the middle), kept in the layout the graph reads
// in place (row pointers into the host's rows).
struct DemoSurface
{
    std::vector<float> X, Y;
    std::vector<std::vector<float>> Rows;
    std::vector<const float*> RowPointers;
};

DemoSurface MakeDemoSurface(int xCount, int yCount);

} // namespace graph3d
