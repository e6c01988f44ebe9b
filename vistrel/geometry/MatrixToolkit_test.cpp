// SPDX-License-Identifier: BSD-3-Clause
#include "MatrixToolkit.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel
{
namespace
{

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
    // Small integers are exact in single precision, so the matrix must match with no tolerance.
    const cv::Matx33f expected(0, -3, 2, 3, 0, -1, -2, 1, 0);
    EXPECT_EQ(cv::norm(m, cv::Mat(expected), cv::NORM_INF), 0);
    const cv::Vec3f u(-2, 0.5f, 4);
    const cv::Mat product = m * cv::Mat(u);
    // By hand the product is (6.5, -10, 4.5).
    const cv::Vec3f cross = cv::Vec3f(1, 2, 3).cross(u);
    EXPECT_LT(cv::norm(product, cv::Mat(cross), cv::NORM_INF), 1e-6);
}

TEST(MatrixToolkit, CopyBlockCopiesOnlyTheBlock)
{
    cv::Mat src(3, 3, CV_32F);
    SetMatrix3(src, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    cv::Mat dst = cv::Mat::zeros(4, 5, CV_32F);
    CopyBlock(dst, 2, 3, src, 1, 1, 2, 2);
    // Summing the whole destination shows both that the four entries arrived and that nothing was
    // written outside the block.
    EXPECT_EQ(cv::sum(dst)[0], 5 + 6 + 8 + 9);
    EXPECT_EQ(dst.at<float>(2, 3), 5);
    EXPECT_EQ(dst.at<float>(3, 4), 9);
    // With zero rows nothing is copied, so the corner keeps its 0 instead of taking the source's
    // 1.
    CopyBlock(dst, 0, 0, src, 0, 0, 0, 3);
    EXPECT_EQ(dst.at<float>(0, 0), 0);
}

TEST(MatrixToolkitDeathTest, NamesTheViolatedShapeCondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // OpenCV may have started its threads
    cv::Mat wrong(3, 4, CV_32F);
    // The expected text is a regular expression, hence the escaped brackets and bars.
    EXPECT_DEATH(SetMatrix3(wrong, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                 "\\(amat->cols==3\\)&&\\(amat->rows==3\\)");
    EXPECT_DEATH(SetVector3(wrong, 0, 0, 0), "\\(\\(amat->cols==3\\)&&\\(amat->rows==1\\)\\)\\|\\|"
                                             "\\(\\(amat->cols==1\\)&&\\(amat->rows==3\\)\\)");
    cv::Mat small(2, 2, CV_32F);
    // A 2x2 block at (1, 1) would end at row 3 of a matrix with two.
    EXPECT_DEATH(CopyBlock(small, 1, 1, wrong, 0, 0, 2, 2), "block inside the matrix");
}

TEST(Quotient, RaisesTheDivisionErrorsAndFloatOverflow)
{
    EXPECT_EQ(Quotient(1, 4), 0.25f);
    // Returns the error text, or "none" when the division succeeds, so each case fits on one line.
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
    // The quotient 1e60 is a valid double but far beyond the largest float, about 3.4e38.
    EXPECT_EQ(message(1e30, 1e-30), "Floating point overflow");
}

} // namespace
} // namespace vistrel
