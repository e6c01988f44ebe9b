// SPDX-License-Identifier: BSD-3-Clause
#include "LogFormat.h"

#include "testing/CaseNames.h"
#include "testing/GeometryTestSupport.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace vistrel
{
namespace
{

// One input and the exact text expected for it.
struct NumberCase
{
    double Value;
    const char* Text;
};

// Test names show the expected text rather than the case's bytes.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << '"' << c.Text << '"';
}

class FormatLogNumberCases : public ::testing::TestWithParam<NumberCase>
{
};

// Runs once per entry of the table below; a new rounding or sign case needs just another
// NumberCase.
TEST_P(FormatLogNumberCases, WritesFourDecimalsWithoutTrailingZeros)
{
    EXPECT_EQ(FormatLogNumber(GetParam().Value), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatLogNumberCases,
    ::testing::Values(NumberCase{1.5, "1.5"}, NumberCase{2, "2"}, NumberCase{-2.71828, "-2.7183"},
                      NumberCase{0.00004, "0"}, NumberCase{-0.00004, "0"},
                      NumberCase{0.123456, "0.1235"}, NumberCase{0, "0"}, NumberCase{-0.0, "0"},
                      NumberCase{-0.5, "-0.5"}, NumberCase{0.0001, "0.0001"},
                      NumberCase{-0.01, "-0.01"}, NumberCase{123456.789, "123456.789"},
                      // Ties go to the even neighbour (the products are exact halves).
                      NumberCase{0.00025, "0.0002"}, NumberCase{0.00035, "0.0004"},
                      NumberCase{0.00045, "0.0004"}, NumberCase{-0.00025, "-0.0002"},
                      // No exponent, no group separators, even for large values.
                      NumberCase{1e12, "1000000000000"}, NumberCase{9.2e14, "920000000000000"}),
    testdata::PrintedCaseName());

TEST(FormatLogNumber, RaisesTheInvalidOperationBeyondTheIntegerRange)
{
    // The limit applies after scaling by 10000: 9.3e14 becomes 9.3e18, above 2^63 (about 9.22e18),
    // while the table's 9.2e14 still fits. NaN and infinity take the same path.
    for (const double value : {9.3e14, -9.3e14, 1e30, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()})
    {
        try
        {
            FormatLogNumber(value);
            ADD_FAILURE() << value << " formatted";
        }
        catch (const platform::PlatformError& error)
        {
            EXPECT_STREQ(error.what(), "Invalid floating point operation");
        }
    }
}

TEST(FormatLogNumber, UsesTheLocaleDecimalSeparator)
{
    // The separator is a setting outside this test, so it is saved here and put back at the end
    // for the tests that follow.
    const char previous = platform::DecimalSeparator();
    platform::SetDecimalSeparator(',');
    EXPECT_EQ(FormatLogNumber(-1.25), "-1,25");
    EXPECT_EQ(FormatLogNumber(3), "3");
    platform::SetDecimalSeparator(previous);
}

TEST(PrintMatrix, WritesOneLineOfTabTerminatedValuesPerRow)
{
    test::RecordingLog log;
    const cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
    PrintMatrix(log, identity, 0, 0, 3, 3);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"1\t0\t0\t", "0\t1\t0\t", "0\t0\t1\t"}));
}

TEST(PrintMatrix, PrintsTheBlockAndNothingForZeroRows)
{
    cv::Mat m(3, 4, CV_32F);
    // Entry i in reading order holds i / 4, so the block starting at row 1, column 2 begins with 6
    // / 4 = 1.5.
    for (int i = 0; i < 12; ++i)
        m.at<float>(i / 4, i % 4) = static_cast<float>(i) / 4;
    test::RecordingLog log;
    PrintMatrix(log, m, 1, 2, 2, 2);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"1.5\t1.75\t", "2.5\t2.75\t"}));
    log.Lines.clear();
    PrintMatrix(log, m, 0, 0, 0, 4);
    EXPECT_TRUE(log.Lines.empty());
    // Zero columns differ from zero rows: each of the two rows still adds its line, an empty one.
    PrintMatrix(log, m, 0, 0, 2, 0);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"", ""}));
}

TEST(PrintMatrix, KeepsTheLinesBeforeAValueThatCannotBePrinted)
{
    cv::Mat m = cv::Mat::ones(3, 2, CV_32F);
    // 1e20 exceeds the range after scaling. The 1 before it in row 1 is already formatted but is
    // dropped with its unfinished line, and row 2 is not reached.
    m.at<float>(1, 1) = 1e20f;
    test::RecordingLog log;
    EXPECT_THROW(PrintMatrix(log, m, 0, 0, 3, 2), platform::PlatformError);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"1\t1\t"}));
}

} // namespace
} // namespace vistrel
