// SPDX-License-Identifier: BSD-3-Clause
#include "EuclideanUpgrade.h"

#include "MatrixToolkit.h"
#include "ReconstructionPlots.h"

#include <array>
#include <cmath>
#include <string>

namespace vistrel
{

namespace
{

using Coefficients = std::array<double, 5>;

// a' omega b = c(a, b) . x + a2 b2 for the quadric parameterised by x.
Coefficients QuadricCoefficients(const float* a, const float* b)
{
    return {double(a[0]) * b[0] + double(a[1]) * b[1], double(a[0]) * b[3] + double(a[3]) * b[0],
            double(a[1]) * b[3] + double(a[3]) * b[1], double(a[2]) * b[3] + double(a[3]) * b[2],
            double(a[3]) * b[3]};
}

// Divides rows 0 to 2 of every column by its row 3 and sets row 3 to 1.
void Dehomogenise(cv::Mat& points)
{
    for (int k = 0; k < points.cols; ++k)
    {
        // A negative w turns the signs round as well: (2, 4, -6, -2) becomes (-1, -2, 3, 1). Only
        // afterwards does the sign of row 2 tell front from behind.
        const double w = points.at<float>(3, k);
        for (int i = 0; i < 3; ++i)
            points.at<float>(i, k) = Quotient(points.at<float>(i, k), w);
        points.at<float>(3, k) = 1;
    }
}

// The homography that takes the projective frame to the Euclidean one: the focal lengths on its
// diagonal, its last row the plane at infinity that omega's last column gives.
cv::Mat UpgradingHomography(const cv::Mat& omega, float fx, float fy)
{
    const float p0 = -Quotient(omega.at<float>(0, 3), double(fx) * fx);
    const float p1 = -Quotient(omega.at<float>(1, 3), double(fy) * fy);
    const float p2 = -omega.at<float>(2, 3);

    cv::Mat hp = cv::Mat::zeros(4, 4, CV_32F);
    hp.at<float>(0, 0) = fx;
    hp.at<float>(1, 1) = fy;
    hp.at<float>(2, 2) = 1;
    hp.at<float>(3, 0) = static_cast<float>(-double(p0) * fx);
    hp.at<float>(3, 1) = static_cast<float>(-double(p1) * fy);
    hp.at<float>(3, 2) = -p2;
    hp.at<float>(3, 3) = 1;
    return hp;
}

} // namespace

void EstimateOmega(const cv::Mat& cameras, cv::Mat& omega, platform::LogLines& log)
{
    const int n = cameras.rows / 3;
    GeometryAssert(n >= 2 && cameras.cols == 4 && cameras.type() == CV_32F,
                   "a stack of at least two 3x4 cameras");
    // View 0 is taken as [I | 0], for which the four equations read 0 = 0, so the system starts at
    // view 1. Two views give 4 equations for the 5 unknowns, three views give 8.
    cv::Mat d(4 * (n - 1), 5, CV_32F);
    cv::Mat rhs(4 * (n - 1), 1, CV_32F);
    for (int v = 1; v < n; ++v)
    {
        const float* r0 = cameras.ptr<float>(3 * v);
        const float* r1 = cameras.ptr<float>(3 * v + 1);
        const float* r2 = cameras.ptr<float>(3 * v + 2);
        const Coefficients c00 = QuadricCoefficients(r0, r0);
        const Coefficients c11 = QuadricCoefficients(r1, r1);
        Coefficients equalDiagonal;
        for (int i = 0; i < 5; ++i)
            equalDiagonal[i] = c00[i] - c11[i];
        // With zero skew, a centred principal point and equal focal lengths, P omega P' is
        // diagonal and its first two entries are equal. These four conditions hold whatever the
        // scale of the camera.
        const std::array<Coefficients, 4> rows = {QuadricCoefficients(r0, r1),
                                                  QuadricCoefficients(r0, r2),
                                                  QuadricCoefficients(r1, r2), equalDiagonal};
        const std::array<double, 4> values = {-double(r0[2]) * r1[2], -double(r0[2]) * r2[2],
                                              -double(r1[2]) * r2[2],
                                              double(r1[2]) * r1[2] - double(r0[2]) * r0[2]};
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 5; ++j)
                d.at<float>(4 * (v - 1) + i, j) = static_cast<float>(rows[i][j]);
            rhs.at<float>(4 * (v - 1) + i, 0) = static_cast<float>(values[i]);
        }
    }
    log.Add("matrix D");
    PrintMatrix(log, d, 0, 0, 4, 5);

    cv::Mat x;
    SolveSvd(d, rhs, x);
    const auto p = [&](int i) { return double(x.at<float>(i, 0)); };
    cv::Mat quadric = cv::Mat::zeros(4, 4, CV_32F);
    const double values[4][4] = {
        {p(0), 0, 0, p(1)}, {0, p(0), 0, p(2)}, {0, 0, 1, p(3)}, {p(1), p(2), p(3), p(4)}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            quadric.at<float>(r, c) = static_cast<float>(values[r][c]);
    PrintTitled(log, "matrix omega", quadric);

    cv::Mat s, u, vt;
    Svd(quadric, s, u, vt);
    cv::Mat diagonal = cv::Mat::zeros(4, 4, CV_32F);
    // Leaving out the fourth singular value brings the quadric to rank 3. Entry (2, 2), set to 1
    // above, need not be exactly 1 afterwards, so the focal lengths are taken as ratios to it.
    for (int i = 0; i < 3; ++i)
        diagonal.at<float>(i, i) = s.at<float>(i);
    cv::Mat scaled;
    Gemm(u, diagonal, scaled);
    Gemm(scaled, vt, omega);
}

void DecomposeKR(const cv::Mat& M, cv::Mat& K, cv::Mat& R)
{
    GeometryAssert(M.rows == 3 && M.cols == 3 && M.type() == CV_32F, "a 3x3 matrix");
    const cv::Mat m = M.clone();
    // The Givens rotation that zeroes one entry; r, c and s in single precision.
    const auto rotation = [](float along, float across, float& c, float& s)
    {
        // Two zero entries give r = 0 and then 0 / 0 in Quotient, which raises the floating-point
        // error.
        const float r = std::sqrt(along * along + across * across);
        c = Quotient(along, r);
        s = Quotient(across, r);
    };
    float c = 0;
    float s = 0;
    // Entry (2, 1) becomes m21 c + m22 s = 0 and entry (2, 2) becomes -r. The next rotation zeroes
    // (2, 0) without touching column 1, and the last mixes only columns 0 and 1, whose row 2 is
    // zero by then, so no earlier zero is lost.
    rotation(-m.at<float>(2, 2), m.at<float>(2, 1), c, s);
    cv::Mat qx(3, 3, CV_32F);
    SetMatrix3(qx, 1, 0, 0, 0, c, -s, 0, s, c);
    cv::Mat m1;
    Gemm(m, qx, m1);

    rotation(m1.at<float>(2, 2), m1.at<float>(2, 0), c, s);
    cv::Mat qy(3, 3, CV_32F);
    SetMatrix3(qy, c, 0, s, 0, 1, 0, -s, 0, c);
    cv::Mat m2;
    Gemm(m1, qy, m2);

    rotation(-m2.at<float>(1, 1), m2.at<float>(1, 0), c, s);
    cv::Mat qz(3, 3, CV_32F);
    SetMatrix3(qz, c, -s, 0, s, c, 0, 0, 0, 1);
    cv::Mat k;
    Gemm(m2, qz, k);

    cv::Mat qxy, q;
    Gemm(qx, qy, qxy);
    Gemm(qxy, qz, q);
    cv::Mat r = q.t();

    cv::Mat signs(3, 3, CV_32F);
    const auto flip = [&](double d0, double d1, double d2)
    {
        SetMatrix3(signs, d0, 0, 0, 0, d1, 0, 0, 0, d2);
        cv::Mat flippedK, flippedR;
        Gemm(k, signs, flippedK);
        Gemm(signs, r, flippedR);
        k = flippedK;
        r = flippedR;
    };
    // A flip puts signs twice between k and r, where it cancels, and its determinant of 1 keeps r
    // a rotation. For M = diag(3, 2, 1.5) the rotations leave k = diag(-3, -2, 1.5) and r =
    // diag(-1, -1, 1); the first flip then gives K = M and R = I.
    if (k.at<float>(0, 0) < 0 && k.at<float>(1, 1) < 0)
        flip(-1, -1, 1);
    if (k.at<float>(0, 0) > 0 && k.at<float>(1, 1) < 0)
        flip(1, -1, -1);
    if (k.at<float>(0, 0) < 0 && k.at<float>(1, 1) > 0)
        flip(-1, 1, -1);
    k.copyTo(K);
    r.copyTo(R);
}

void UpgradeEuclidean(GeometryState& geometry, CalibrationRun& run, PointSeries* series,
                      platform::LogLines& log)
{
    const int n = run.ViewCount;
    const int count = run.PointCount;

    cv::Mat omega;
    EstimateOmega(run.CameraStack, omega, log);
    if (omega.at<float>(0, 0) < 0)
        omega.convertTo(omega, CV_32F, -1);
    PrintTitled(log, "omega ", omega);
    // [I | 0] omega [I | 0]': the dual image of the absolute conic in view 0.
    const cv::Mat conic = omega(cv::Rect(0, 0, 3, 3)).clone();
    PrintTitled(log, "t ", conic);

    const float fx = std::sqrt(std::fabs(Quotient(conic.at<float>(0, 0), conic.at<float>(2, 2))));
    const float fy = std::sqrt(std::fabs(Quotient(conic.at<float>(1, 1), conic.at<float>(2, 2))));
    run.FocalX = fx;
    run.FocalY = fy;
    cv::Mat hp = UpgradingHomography(omega, fx, fy);
    PrintTitled(log, "Hp ", hp);

    cv::Mat hpInverse, points;
    InvertLU(hp, hpInverse);
    Gemm(hpInverse, run.ProjectivePoints, points);
    PrintTitled(log, "inverse Hp ", hpInverse);
    if (series)
        series->Clear();

    Dehomogenise(points);
    // Every point behind the first camera: the plane at infinity was taken with the wrong sign.
    if (SignVote(points, 2, count) == -count)
    {
        hp.at<float>(3, 3) = -1;
        InvertLU(hp, hpInverse);
        Gemm(hpInverse, run.ProjectivePoints, points);
        log.Add("Warning: change the sign of Hp ");
    }
    hpInverse.copyTo(geometry.HpInverse);
    Dehomogenise(points);

    PrintTitled(log, "Perspective projection ", run.CameraStack);
    Gemm(run.CameraStack, hp, run.EuclideanCameras);
    PrintTitled(log, "Euclidean projection ", run.EuclideanCameras);

    cv::Mat framePoints(4 * n, count, CV_32F);
    run.Poses.clear();
    for (int v = 0; v < n; ++v)
    {
        const cv::Mat camera = run.EuclideanCameras.rowRange(3 * v, 3 * v + 3);
        cv::Mat k, r, kInverse, t;
        DecomposeKR(camera.colRange(0, 3).clone(), k, r);
        InvertLU(k, kInverse);
        Gemm(kInverse, camera.col(3), t);
        cv::Mat pose = cv::Mat::zeros(4, 4, CV_32F);
        CopyBlock(pose, 0, 0, r, 0, 0, 3, 3);
        CopyBlock(pose, 0, 3, t, 0, 0, 3, 1);
        pose.at<float>(3, 3) = 1;
        cv::Mat frame = framePoints.rowRange(4 * v, 4 * v + 4);
        Gemm(pose, points, frame);
        log.Add("Euclidean projection " + std::to_string(v));
        PrintMatrix(log, pose, 0, 0, 4, 4);
        run.Poses.push_back(pose);
    }

    const cv::Mat firstFrame = framePoints.rowRange(0, 4);
    PlotPointSet(series, firstFrame, count, "Euclidean Reconstruction", true);
    CopyBlock(geometry.EuclideanPoints, 0, 0, firstFrame, 0, 0, 4, count);
    CopyBlock(geometry.FirstEuclideanCamera, 0, 0, run.EuclideanCameras, 0, 0, 3, 4);
    CopyBlock(geometry.LastEuclideanCamera, 0, 0, run.EuclideanCameras, 3 * n - 3, 0, 3, 4);
}

} // namespace vistrel
