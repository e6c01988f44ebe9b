#include "MatrixToolkit.h"

#include "GeometryTestSupport.h"

#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vistrel
{
namespace
{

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
                      NumberCase{1e12, "1000000000000"}, NumberCase{9.2e14, "920000000000000"}));

TEST(FormatLogNumber, RaisesTheInvalidOperationBeyondTheIntegerRange)
{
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
    for (int i = 0; i < 12; ++i)
        m.at<float>(i / 4, i % 4) = static_cast<float>(i) / 4;
    test::RecordingLog log;
    PrintMatrix(log, m, 1, 2, 2, 2);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"1.5\t1.75\t", "2.5\t2.75\t"}));
    log.Lines.clear();
    PrintMatrix(log, m, 0, 0, 0, 4);
    EXPECT_TRUE(log.Lines.empty());
    PrintMatrix(log, m, 0, 0, 2, 0);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"", ""}));
}

TEST(PrintMatrix, KeepsTheLinesBeforeAValueThatCannotBePrinted)
{
    cv::Mat m = cv::Mat::ones(3, 2, CV_32F);
    m.at<float>(1, 1) = 1e20f;
    test::RecordingLog log;
    EXPECT_THROW(PrintMatrix(log, m, 0, 0, 3, 2), platform::PlatformError);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"1\t1\t"}));
}

TEST(MatrixToolkit, SetsMatricesAndVectorsInReadingOrder)
{
    cv::Mat m(3, 3, CV_32F);
    SetMatrix3(m, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(m.at<float>(0, 2), 3);
    EXPECT_EQ(m.at<float>(2, 0), 7);
    EXPECT_EQ(m.at<float>(1, 1), 5);
    cv::Mat row(1, 3, CV_32F);
    cv::Mat column(3, 1, CV_32F);
    SetVector3(row, 1, 2, 3);
    SetVector3(column, 4, 5, 6);
    EXPECT_EQ(row.at<float>(0, 2), 3);
    EXPECT_EQ(column.at<float>(1, 0), 5);
    EXPECT_EQ(column.at<float>(2, 0), 6);
}

TEST(MatrixToolkit, CrossMatrixMultipliesAsTheCrossProduct)
{
    cv::Mat v(3, 1, CV_32F);
    SetVector3(v, 1, 2, 3);
    cv::Mat m(3, 3, CV_32F);
    CrossMatrix(v, m);
    const cv::Matx33f expected(0, -3, 2, 3, 0, -1, -2, 1, 0);
    EXPECT_EQ(cv::norm(m, cv::Mat(expected), cv::NORM_INF), 0);
    const cv::Vec3f u(-2, 0.5f, 4);
    const cv::Mat product = m * cv::Mat(u);
    const cv::Vec3f cross = cv::Vec3f(1, 2, 3).cross(u);
    EXPECT_LT(cv::norm(product, cv::Mat(cross), cv::NORM_INF), 1e-6);
}

TEST(MatrixToolkit, CopyBlockCopiesOnlyTheBlock)
{
    cv::Mat src(3, 3, CV_32F);
    SetMatrix3(src, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    cv::Mat dst = cv::Mat::zeros(4, 5, CV_32F);
    CopyBlock(dst, 2, 3, src, 1, 1, 2, 2);
    EXPECT_EQ(cv::sum(dst)[0], 5 + 6 + 8 + 9);
    EXPECT_EQ(dst.at<float>(2, 3), 5);
    EXPECT_EQ(dst.at<float>(3, 4), 9);
    CopyBlock(dst, 0, 0, src, 0, 0, 0, 3);
    EXPECT_EQ(dst.at<float>(0, 0), 0);
}

TEST(MatrixToolkitDeathTest, NamesTheViolatedShapeCondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the test main runs a QApplication
    cv::Mat wrong(3, 4, CV_32F);
    EXPECT_DEATH(SetMatrix3(wrong, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                 "\\(amat->cols==3\\)&&\\(amat->rows==3\\)");
    EXPECT_DEATH(SetVector3(wrong, 0, 0, 0), "\\(\\(amat->cols==3\\)&&\\(amat->rows==1\\)\\)\\|\\|"
                                             "\\(\\(amat->cols==1\\)&&\\(amat->rows==3\\)\\)");
    cv::Mat small(2, 2, CV_32F);
    EXPECT_DEATH(CopyBlock(small, 1, 1, wrong, 0, 0, 2, 2), "block inside the matrix");
}

TEST(Quotient, RaisesTheDivisionErrorsAndFloatOverflow)
{
    EXPECT_EQ(Quotient(1, 4), 0.25f);
    const auto message = [](double a, double b)
    {
        try
        {
            Quotient(a, b);
        }
        catch (const platform::PlatformError& error)
        {
            return std::string(error.what());
        }
        return std::string("none");
    };
    EXPECT_EQ(message(1, 0), "Floating point division by zero");
    EXPECT_EQ(message(0, 0), "Invalid floating point operation");
    EXPECT_EQ(message(1e30, 1e-30), "Floating point overflow");
}

} // namespace
} // namespace vistrel
