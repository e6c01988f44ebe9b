// SPDX-License-Identifier: BSD-3-Clause
#include "TextNumbers.h"

#include "testing/CaseNames.h"

#include "PlatformError.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

using platform::PlatformError;

namespace
{

struct ConversionCase
{
    const char* text;
    std::optional<int> integer;   // nothing: "is not a valid integer value"
    std::optional<double> number; // nothing: "is not a valid floating point value"
};

// GoogleTest finds this by the argument's type and names the text in failure messages instead of
// dumping bytes.
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << "'" << c.text << "'";
}

// The last three rows sit on the 32-bit limits. The minimum is written as -2147483647 - 1 because
// 2147483648 does not fit an int literal.
const ConversionCase conversionCases[] = {
    {"10", 10, 10.0},
    {" 7", 7, 7.0},
    {"-3", -3, -3.0},
    {"+4", 4, 4.0},
    {"1e-3", std::nullopt, 1e-3},
    {"2.5", std::nullopt, 2.5},
    {".5", std::nullopt, 0.5},
    {"7 ", std::nullopt, 7.0},
    {"", std::nullopt, std::nullopt},
    {" ", std::nullopt, std::nullopt},
    {"-", std::nullopt, std::nullopt},
    {"abc", std::nullopt, std::nullopt},
    {"1,5", std::nullopt, std::nullopt},
    {"12x", std::nullopt, std::nullopt},
    {"1e", std::nullopt, std::nullopt},
    {"1e400", std::nullopt, std::nullopt},
    {"nan", std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt},
    {"99999999999", std::nullopt, 99999999999.0},
    {"2147483647", 2147483647, 2147483647.0},
    {"-2147483648", -2147483647 - 1, -2147483648.0},
    {"2147483648", std::nullopt, 2147483648.0},
};

class Conversion : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(Conversion, IntegerValueOrExactMessage)
{
    const auto& c = GetParam();
    if (c.integer)
        EXPECT_EQ(platform::TextToInt(c.text), *c.integer);
    else
    {
        // A plain try block rather than EXPECT_THROW, since the message must be compared too. FAIL
        // leaves the test if the call returns.
        try
        {
            platform::TextToInt(c.text);
            FAIL() << "no error for '" << c.text << "'";
        }
        catch (const PlatformError& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

TEST_P(Conversion, FloatValueOrExactMessage)
{
    const auto& c = GetParam();
    // An absent number means refusal, so 0 would remain usable as an expected value.
    if (c.number)
        EXPECT_DOUBLE_EQ(platform::TextToFloat(c.text), *c.number);
    else
    {
        try
        {
            platform::TextToFloat(c.text);
            FAIL() << "no error for '" << c.text << "'";
        }
        catch (const PlatformError& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(c.text) + "' is not a valid floating point value");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Conversion, ::testing::ValuesIn(conversionCases),
                         testdata::PrintedCaseName());

// Restores the separator a test changed.
class WithSeparator : public ::testing::Test
{
protected:
    // Runs even when an expectation in the test failed, so later tests in the same process still
    // see a point.
    ~WithSeparator() override { platform::SetDecimalSeparator('.'); }
};

TEST_F(WithSeparator, CommaLocaleReadsCommaAndRefusesPoint)
{
    platform::SetDecimalSeparator(',');
    EXPECT_DOUBLE_EQ(platform::TextToFloat("1,5"), 1.5);
    // The point is neither a digit, the separator nor an exponent mark, so it is left over and
    // refused.
    EXPECT_THROW(platform::TextToFloat("1.5"), PlatformError);
    EXPECT_EQ(platform::RealText(2.5f), "2,5");
}

struct RealCase
{
    float value;
    const char* text;
};

void PrintTo(const RealCase& c, std::ostream* os)
{
    *os << c.text;
}

// The texts show the float's stored value, not the literal: 1e15f is held as 999999986991104,
// whose exponent is 14, so it stays in fixed notation. Likewise 1e-5f lies just under 0.00001, has
// exponent -6 and switches to E.
const RealCase realCases[] = {
    {100.0f / 3.0f, "33.3333320617676"},
    {100.0f, "100"},
    {0.0f, "0"},
    {-0.0f, "0"},
    {-2.5f, "-2.5"},
    {1.0f, "1"},
    {0.1f, "0.100000001490116"},
    {1e-5f, "9.99999974737875E-6"},
    {2e-5f, "0.0000199999994947575"},
    {1.5e-6f, "1.50000005305628E-6"},
    {1e14f, "100000000376832"},
    {1e15f, "999999986991104"},
    {1125899906842624.0f, "1.12589990684262E15"}, // 2 to the 50th: exponent 15 and exact
    {1e16f, "1.00000002725642E16"},
    {16777216.0f, "16777216"},
    {123456.789f, "123456.7890625"},
};

class Real : public ::testing::TestWithParam<RealCase>
{
};

TEST_P(Real, GeneralFormatOf15Digits)
{
    // Compared as strings, so a stray zero, a padded exponent or a plus sign would fail.
    EXPECT_EQ(platform::RealText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, Real, ::testing::ValuesIn(realCases), testdata::PrintedCaseName());

TEST(RealText, NonNumbersRaiseInsteadOfBeingShown)
{
    EXPECT_THROW(platform::RealText(std::numeric_limits<float>::infinity()), PlatformError);
    EXPECT_THROW(platform::RealText(std::numeric_limits<float>::quiet_NaN()), PlatformError);
}

TEST(IntegerText, DigitsWithMinus)
{
    EXPECT_EQ(platform::IntegerText(-42), "-42");
    EXPECT_EQ(platform::IntegerText(0), "0");
    // 2 to the 24th plus 1 is the first whole number a float cannot hold, so a detour through
    // single precision would show up here.
    EXPECT_EQ(platform::IntegerText(16777217), "16777217");
}

} // namespace
