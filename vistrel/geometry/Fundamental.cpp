// SPDX-License-Identifier: BSD-3-Clause
#include "Fundamental.h"

#include "MatrixToolkit.h"

#include "platform/FloatChecks.h"

#include <cmath>

namespace vistrel
{

namespace
{

// The normalising transform of one point set: each axis to mean 0 and root-mean-square 1.
// The statistics are accumulated in single precision, point by point.
cv::Mat NormalisingTransform(const cv::Mat& points, int count)
{
    float sumX = 0;
    float sumY = 0;
    for (int k = 0; k < count; ++k)
    {
        sumX += points.at<float>(0, k);
        sumY += points.at<float>(1, k);
    }
    const float meanX = Quotient(sumX, count);
    const float meanY = Quotient(sumY, count);
    float squaresX = 0;
    float squaresY = 0;
    for (int k = 0; k < count; ++k)
    {
        const float dx = points.at<float>(0, k) - meanX;
        const float dy = points.at<float>(1, k) - meanY;
        squaresX += dx * dx;
        squaresY += dy * dy;
    }
    const float spreadX = std::sqrt(Quotient(squaresX, count));
    const float spreadY = std::sqrt(Quotient(squaresY, count));
    // In sequence, so the first failing division names the error.
    const float scaleX = Quotient(1, spreadX);
    const float shiftX = -Quotient(meanX, spreadX);
    const float scaleY = Quotient(1, spreadY);
    const float shiftY = -Quotient(meanY, spreadY);
    cv::Mat t(3, 3, CV_32F);
    SetMatrix3(t, scaleX, 0, shiftX, 0, scaleY, shiftY, 0, 0, 1);
    return t;
}

// Normalised point k of a set: (x * t00 + t02, y * t11 + t12).
cv::Vec2f Normalised(const cv::Mat& points, const cv::Mat& t, int k)
{
    return {static_cast<float>(points.at<float>(0, k) * double(t.at<float>(0, 0)) +
                               double(t.at<float>(0, 2))),
            static_cast<float>(points.at<float>(1, k) * double(t.at<float>(1, 1)) +
                               double(t.at<float>(1, 2)))};
}

} // namespace

void EstimateFundamental(const cv::Mat& first, const cv::Mat& second, cv::Mat& result,
                         platform::LogLines& log)
{
    GeometryAssert(first.rows >= 2 && second.rows >= 2 && second.cols >= first.cols,
                   "two point sets of at least two rows, the second as long as the first");
    const int count = first.cols;
    const cv::Mat t1 = NormalisingTransform(first, count);
    const cv::Mat t2 = NormalisingTransform(second, count);

    // Row k: entry 3i + j is p1_i * p2_j of the normalised points (x, y, 1).
    cv::Mat a(count, 9, CV_32F);
    for (int k = 0; k < count; ++k)
    {
        const cv::Vec2f n1 = Normalised(first, t1, k);
        const cv::Vec2f n2 = Normalised(second, t2, k);
        const double p1[3] = {n1[0], n1[1], 1};
        const double p2[3] = {n2[0], n2[1], 1};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a.at<float>(k, 3 * i + j) = static_cast<float>(p1[i] * p2[j]);
    }
    cv::Mat w, u, vt;
    Svd(a, w, u, vt);
    // The right singular vector of the smallest singular value, filled column by column.
    cv::Mat normalisedF(3, 3, CV_32F);
    for (int i = 0; i < 9; ++i)
        normalisedF.at<float>(i % 3, i / 3) = vt.at<float>(8, i);

    cv::Mat left, denormalised;
    Gemm(t2, normalisedF, left, cv::GEMM_1_T);
    Gemm(left, t1, denormalised);
    cv::Mat s, fu, fvt;
    Svd(denormalised, s, fu, fvt);
    cv::Mat diagonal = cv::Mat::zeros(3, 3, CV_32F);
    diagonal.at<float>(0, 0) = s.at<float>(0);
    diagonal.at<float>(1, 1) = s.at<float>(1);
    cv::Mat scaled, f;
    Gemm(fu, diagonal, scaled);
    Gemm(scaled, fvt, f);

    for (int r = 0; r < 3; ++r)
    {
        std::string line = " ";
        for (int c = 0; c < 3; ++c)
            line += FormatLogNumber(f.at<float>(r, c)) + " ";
        log.Add(line);
    }
    const double norm = cv::norm(f, cv::NORM_L2);
    const double scale = platform::Divide(1, norm);
    f.convertTo(result, CV_32F, scale);
}

} // namespace vistrel
