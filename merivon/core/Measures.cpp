// SPDX-License-Identifier: BSD-3-Clause
#include "Measures.h"

#include "platform/FloatChecks.h"

#include <cmath>
#include <cstdlib>

namespace merivon
{

float Percentage(float measured, float reference)
{
    const long double percent = static_cast<long double>(measured) / reference * 100.0L;
    const auto stored = static_cast<float>(percent);
    platform::CheckFinite(stored); // a reference of 0 or a non-number never reaches a box
    return stored;
}

Extents LineExtents(Point from, Point to)
{
    return {std::llabs(static_cast<std::int64_t>(from.X) - to.X),
            std::llabs(static_cast<std::int64_t>(from.Y) - to.Y)};
}

float LineLength(Extents e)
{
    // The sum of squares exact for any extents of 32-bit points; the root in double precision.
    using Wide = unsigned __int128;
    const Wide squares = static_cast<Wide>(e.X) * static_cast<Wide>(e.X) +
                         static_cast<Wide>(e.Y) * static_cast<Wide>(e.Y);
    return static_cast<float>(std::sqrt(static_cast<double>(squares)));
}

} // namespace merivon
