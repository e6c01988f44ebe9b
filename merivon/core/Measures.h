// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>

namespace merivon
{

// measured / reference x 100, formed in extended precision and kept in single precision, as the
// read-only boxes show it (1 of 3 is 33.3333320617676). Callers pass a reference above 0.
float Percentage(float measured, float reference);

struct Point
{
    int X = 0;
    int Y = 0;
    bool operator==(const Point&) const = default;
};

// Horizontal and vertical extent of a line; exact for any two 32-bit points.
struct Extents
{
    std::int64_t X = 0;
    std::int64_t Y = 0;
};
Extents LineExtents(Point from, Point to);

// The length of a line with these extents, in single precision.
float LineLength(Extents e);

} // namespace merivon
