// SPDX-License-Identifier: BSD-3-Clause
#include "DemoSurface.h"

#include <cmath>

namespace graph3d
{

namespace
{

// Positions over -range..range, closer together near 0: a cubic that is monotonic on -1..1.
std::vector<float> Axis(int count, double range)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
    {
        const double u = count > 1 ? 2.0 * k / (count - 1) - 1 : 0;
        values[static_cast<std::size_t>(k)] =
            static_cast<float>(range * (0.4 * u + 0.6 * u * u * u));
    }
    return values;
}

} // namespace

DemoSurface MakeDemoSurface(int xCount, int yCount)
{
    DemoSurface s;
    s.X = Axis(xCount, 3.0);
    s.Y = Axis(yCount, 4.0);
    s.Rows.resize(static_cast<std::size_t>(xCount));
    for (int i = 0; i < xCount; ++i)
    {
        auto& row = s.Rows[static_cast<std::size_t>(i)];
        row.resize(static_cast<std::size_t>(yCount));
        const double x = s.X[static_cast<std::size_t>(i)];
        for (int j = 0; j < yCount; ++j)
        {
            const double y = s.Y[static_cast<std::size_t>(j)];
            row[static_cast<std::size_t>(j)] = static_cast<float>(
                2 * std::exp(-(x * x + y * y) / 6) * std::cos(x) * std::sin(y * 0.8) +
                0.3 * std::sin(x + y));
        }
        s.RowPointers.push_back(row.data());
    }
    return s;
}

} // namespace graph3d
