// SPDX-License-Identifier: BSD-3-Clause
#include "MatrixToolkit.h"

#include "platform/FloatChecks.h"
#include "platform/PlatformError.h"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vistrel
{

void GeometryAssert(bool holds, const char* condition)
{
    if (holds)
        return;
    std::fprintf(stderr, "Assertion failed: %s\n", condition);
    std::abort();
}

void AssertFloatMatrix(const cv::Mat& m)
{
    // CV_32F is the single-channel type code, so multi-channel float matrices fail here as well.
    GeometryAssert(m.type() == CV_32F, "matrix of 32-bit floats");
}

void AssertBlock(const cv::Mat& m, int row, int col, int rows, int cols)
{
    // Ends are exclusive, so an empty block may start right at the matrix's edge.
    GeometryAssert(row >= 0 && col >= 0 && rows >= 0 && cols >= 0 && row + rows <= m.rows &&
                       col + cols <= m.cols,
                   "block inside the matrix");
}

void SetMatrix3(cv::Mat& m, double a00, double a01, double a02, double a10, double a11, double a12,
                double a20, double a21, double a22)
{
    GeometryAssert(m.cols == 3 && m.rows == 3, "(amat->cols==3)&&(amat->rows==3)");
    AssertFloatMatrix(m);
    const double values[9] = {a00, a01, a02, a10, a11, a12, a20, a21, a22};
    for (int i = 0; i < 9; ++i)
        m.at<float>(i / 3, i % 3) = static_cast<float>(values[i]);
}

void SetVector3(cv::Mat& v, double x, double y, double z)
{
    GeometryAssert((v.cols == 3 && v.rows == 1) || (v.cols == 1 && v.rows == 3),
                   "((amat->cols==3)&&(amat->rows==1))||((amat->cols==1)&&(amat->rows==3))");
    AssertFloatMatrix(v);
    auto* data = v.ptr<float>(0);
    // Neighbours in a column lie one matrix row apart. step1() gives that distance in floats, so a
    // column view into a 4-wide matrix steps by 4.
    const auto step = v.rows == 1 ? 1 : static_cast<int>(v.step1());
    data[0] = static_cast<float>(x);
    data[step] = static_cast<float>(y);
    data[2 * step] = static_cast<float>(z);
}

void CrossMatrix(const cv::Mat& v, cv::Mat& m)
{
    GeometryAssert(v.rows == 3 && v.cols == 1, "cross-product vector is 3x1");
    const double x = v.at<float>(0, 0);
    const double y = v.at<float>(1, 0);
    const double z = v.at<float>(2, 0);
    SetMatrix3(m, 0, -z, y, z, 0, -x, -y, x, 0);
}

void CopyBlock(cv::Mat& dst, int dstRow, int dstCol, const cv::Mat& src, int srcRow, int srcCol,
               int rows, int cols)
{
    AssertFloatMatrix(dst);
    AssertFloatMatrix(src);
    AssertBlock(dst, dstRow, dstCol, rows, cols);
    AssertBlock(src, srcRow, srcCol, rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            dst.at<float>(dstRow + i, dstCol + j) = src.at<float>(srcRow + i, srcCol + j);
}

// Zeros and NaN add nothing, so the result lies between -count and count; -2, 0, 5, 7 give 1.
int SignVote(const cv::Mat& m, int row, int count)
{
    int vote = 0;
    for (int k = 0; k < count; ++k)
    {
        const float value = m.at<float>(row, k);
        vote += value < 0 ? -1 : (value > 0 ? 1 : 0);
    }
    return vote;
}

float Quotient(double a, double b)
{
    const double q = platform::Divide(a, b);
    // Checked in double before the cast, because converting an out-of-range value to float is
    // undefined.
    if (std::fabs(q) > std::numeric_limits<float>::max())
        throw platform::PlatformError(platform::OverflowMessage);
    return static_cast<float>(q);
}

namespace
{

// A plain running total without synchronisation, so the timed calls belong on one thread at a
// time.
std::chrono::nanoseconds openCvTime{0};

// Adds the lifetime of the scope to the OpenCV time.
class OpenCvClock
{
public:
    OpenCvClock() : start(std::chrono::steady_clock::now()) {}
    // Runs on every exit from the scope, so a call that throws is timed too.
    ~OpenCvClock() { openCvTime += std::chrono::steady_clock::now() - start; }

private:
    std::chrono::steady_clock::time_point start;
};

} // namespace

void Svd(const cv::Mat& a, cv::Mat& w, cv::Mat& u, cv::Mat& vt)
{
    OpenCvClock clock;
    // Eight points give an 8x9 matrix, whose compact vt has only eight rows; EstimateFundamental
    // reads the ninth, row 8, as its null vector.
    cv::SVD::compute(a, w, u, vt, a.rows < a.cols ? cv::SVD::FULL_UV : 0);
}

void Gemm(const cv::Mat& a, const cv::Mat& b, cv::Mat& d, int flags, double alpha)
{
    OpenCvClock clock;
    cv::gemm(a, b, alpha, cv::noArray(), 0, d, flags);
}

void InvertLU(const cv::Mat& a, cv::Mat& inverse)
{
    OpenCvClock clock;
    // A singular matrix raises nothing here: cv::invert fills the inverse with zeros, and its
    // return value is not passed on.
    cv::invert(a, inverse, cv::DECOMP_LU);
}

void SolveSvd(const cv::Mat& a, const cv::Mat& b, cv::Mat& x)
{
    OpenCvClock clock;
    // The SVD method also takes overdetermined or singular systems, giving a least-squares
    // solution.
    cv::solve(a, b, x, cv::DECOMP_SVD);
}

void EpipolarLines(const std::vector<cv::Point2f>& points, int whichImage, const cv::Mat& F,
                   std::vector<cv::Vec3f>& lines)
{
    OpenCvClock clock;
    cv::computeCorrespondEpilines(points, whichImage, F, lines);
}

std::chrono::nanoseconds OpenCvCallTime()
{
    return openCvTime;
}

void ResetOpenCvCallTime()
{
    openCvTime = std::chrono::nanoseconds{0};
}

} // namespace vistrel
