// SPDX-License-Identifier: BSD-3-Clause
#include "FloatChecks.h"

#include "PlatformError.h"
#include "testing/CaseNames.h"
#include "testing/ErrorMessage.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

namespace
{

struct DivideCase
{
    double a, b;
    const char* message; // empty: a finite quotient
};

// GoogleTest finds this by its name and prints a failing case as "1 / 0" instead of raw bytes.
void PrintTo(const DivideCase& c, std::ostream* os)
{
    *os << c.a << " / " << c.b;
}

// 1e308 / 1e-308 would be 1e616, beyond a double's largest value of about 1.8e308.
const DivideCase divideCases[] = {
    {1, 0, "Floating point division by zero"},
    {-1, 0, "Floating point division by zero"},
    {0, 0, "Invalid floating point operation"},
    {std::nan(""), 1, "Invalid floating point operation"},
    {1e308, 1e-308, "Floating point overflow"},
    {6, 3, ""},
};

class Divide : public ::testing::TestWithParam<DivideCase>
{
};

TEST_P(Divide, RaisesThePlatformMessage)
{
    const auto& c = GetParam();
    EXPECT_EQ(testdata::MessageOf([&] { platform::Divide(c.a, c.b); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(Operands, Divide, ::testing::ValuesIn(divideCases),
                         testdata::PrintedCaseName());

TEST(Divide, GivesTheQuotient)
{
    EXPECT_DOUBLE_EQ(platform::Divide(6, 3), 2);
}

// volatile keeps the compiler from folding the operations, so the flags are really raised.
TEST(FloatGuard, ReportsWhatOurArithmeticRaised)
{
    volatile double zero = 0;
    volatile double big = 1e308;
    volatile double r = 0;
    {
        platform::FloatGuard guard;
        r = 1 / zero;
        EXPECT_EQ(testdata::MessageOf([&] { guard.Check(); }), "Floating point division by zero");
    }
    {
        platform::FloatGuard guard;
        r = zero / zero;
        EXPECT_EQ(testdata::MessageOf([&] { guard.Check(); }), "Invalid floating point operation");
    }
    {
        // The invalid flag of the block before stays set until this guard clears it; Check looks
        // at that flag first and would report it instead of the overflow.
        platform::FloatGuard guard;
        r = big * big;
        EXPECT_EQ(testdata::MessageOf([&] { guard.Check(); }), "Floating point overflow");
    }
    {
        platform::FloatGuard guard;
        r = big / 2;
        EXPECT_EQ(testdata::MessageOf([&] { guard.Check(); }), "");
    }
    (void)r;
}

TEST(FloatGuard, ForgetsFlagsRaisedBeforeIt)
{
    volatile double zero = 0;
    volatile double r = zero / zero;
    (void)r;
    platform::FloatGuard guard;
    EXPECT_NO_THROW(guard.Check());
}

TEST(CheckFinite, NoNonNumberPasses)
{
    EXPECT_EQ(platform::CheckFinite(2.5), 2.5);
    EXPECT_EQ(testdata::MessageOf([] { platform::CheckFinite(std::nan("")); }),
              "Invalid floating point operation");
    // Infinity of either sign counts as an overflow.
    EXPECT_EQ(testdata::MessageOf(
                  [] { platform::CheckFinite(-std::numeric_limits<double>::infinity()); }),
              "Floating point overflow");
}

} // namespace
