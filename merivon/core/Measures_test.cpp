// SPDX-License-Identifier: BSD-3-Clause
#include "Measures.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace merivon
{
namespace
{

TEST(Percentage, ShowsTheSinglePrecisionQuotient)
{
    struct Case
    {
        float measured, reference;
        const char* text;
    };
    const Case cases[] = {
        {1, 3, "33.3333320617676"},  {6, 3, "200"}, {1, 1, "100"},
        {5, 30, "16.6666660308838"}, {0, 7, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::RealText(Percentage(c.measured, c.reference)), c.text)
            << c.measured << " of " << c.reference;
}

TEST(Percentage, NeverLetsAnInfinityOut)
{
    EXPECT_THROW(Percentage(std::numeric_limits<float>::max(), 1e-30f), platform::PlatformError);
}

TEST(LineMeasures, ExtentsAndLength)
{
    const Extents e = LineExtents({10, 10}, {13, 14});
    EXPECT_EQ(e.X, 3);
    EXPECT_EQ(e.Y, 4);
    EXPECT_EQ(LineLength(e), 5.0f);
    const Extents back = LineExtents({40, 10}, {10, 10});
    EXPECT_EQ(back.X, 30);
    EXPECT_EQ(back.Y, 0);
    EXPECT_EQ(LineLength(back), 30.0f);
}

TEST(LineMeasures, ExtremePointsDoNotOverflow)
{
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    const Extents e = LineExtents({lo, lo}, {hi, hi});
    EXPECT_EQ(e.X, 4294967295LL);
    EXPECT_FLOAT_EQ(LineLength(e), 4294967295.0f * 1.41421356f);
}

} // namespace
} // namespace merivon
