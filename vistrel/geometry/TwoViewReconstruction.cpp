// SPDX-License-Identifier: BSD-3-Clause
#include "TwoViewReconstruction.h"

#include "MatrixToolkit.h"

namespace vistrel
{

void TriangulatePoints(const cv::Mat& first, const cv::Mat& second, const cv::Mat& P1,
                       const cv::Mat& P2, cv::Mat& points, cv::Mat& depths)
{
    const int count = second.cols;
    GeometryAssert(first.cols >= count && points.rows == 4 && points.cols >= count &&
                       depths.cols >= count,
                   "triangulation outputs as long as the point sets");
    cv::Mat a(4, 4, CV_32F);
    cv::Mat w, u, vt;
    for (int k = 0; k < count; ++k)
    {
        const struct
        {
            const cv::Mat& camera;
            double x, y;
        } rays[2] = {{P1, first.at<float>(0, k), first.at<float>(1, k)},
                     {P2, second.at<float>(0, k), second.at<float>(1, k)}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
            {
                // Each camera gives two equations: x times its third row minus the first, and y
                // times its third row minus the second. Both vanish on the point seen at (x, y).
                const double last = rays[r].camera.at<float>(2, c);
                a.at<float>(2 * r, c) =
                    static_cast<float>(rays[r].x * last - rays[r].camera.at<float>(0, c));
                a.at<float>(2 * r + 1, c) =
                    static_cast<float>(rays[r].y * last - rays[r].camera.at<float>(1, c));
            }
        Svd(a, w, u, vt);
        // The last row of vt is the least-squares solution of a X = 0; dividing by its fourth
        // entry makes W = 1.
        const double scale = vt.at<float>(3, 3);
        for (int i = 0; i < 4; ++i)
            points.at<float>(i, k) = Quotient(vt.at<float>(3, i), scale);
        depths.at<float>(0, k) = points.at<float>(2, k);
    }
}

void ReconstructTwoView(const cv::Mat& F, GeometryState& geometry, CalibrationRun& run,
                        platform::LogLines& log)
{
    const int n = run.ViewCount;
    const int last = 3 * n - 3;

    cv::Mat transposed = F.t();
    cv::Mat w, u, vt;
    Svd(transposed, w, u, vt);
    // F was transposed so that this row is its left null vector, e^T F = 0, which is the epipole
    // in the last view.
    cv::Mat e = vt.row(2).t();
    cv::Mat cross(3, 3, CV_32F);
    CrossMatrix(e, cross);
    cv::Mat homography;
    // A transposed cross matrix is its own negative, so the product is -[e]x F.
    Gemm(cross, F, homography, cv::GEMM_1_T);
    homography.copyTo(geometry.EpipolarHomography);
    e.copyTo(geometry.Epipole);

    // With three views the last block starts at row 6, and rows 3 to 5 of the middle view stay
    // zero.
    run.RotationStack.setTo(0);
    cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
    CopyBlock(run.RotationStack, 0, 0, identity, 0, 0, 3, 3);
    CopyBlock(run.RotationStack, last, 0, homography, 0, 0, 3, 3);
    run.TranslationStack.setTo(0);
    CopyBlock(run.TranslationStack, 0, n - 1, e, 0, 0, 3, 1);
    PrintTitled(log, "rotation matrixs ", run.RotationStack);
    PrintTitled(log, "transition vectors ", run.TranslationStack);

    cv::Mat pp1 = cv::Mat::zeros(3, 4, CV_32F);
    CopyBlock(pp1, 0, 0, identity, 0, 0, 3, 3);
    cv::Mat pp2(3, 4, CV_32F);
    CopyBlock(pp2, 0, 0, geometry.EpipolarHomography, 0, 0, 3, 3);
    CopyBlock(pp2, 0, 3, geometry.Epipole, 0, 0, 3, 1);
    PrintTitled(log, "PP1", pp1);
    PrintTitled(log, "PP2", pp2);

    TriangulatePoints(run.MeasuredPoints.rowRange(0, 3),
                      run.MeasuredPoints.rowRange(last, last + 3), pp1, pp2, run.ProjectivePoints,
                      run.Depths);
    CopyBlock(geometry.TwoViewPoints, 0, 0, run.ProjectivePoints, 0, 0, 4, run.PointCount);
    // Depths are taken relative to point 0, whose entry becomes 1: depths 2 and 4 give 1 and 0.5.
    // The points are copied before this loop, so they are kept even when a zero depth raises the
    // error.
    for (int k = 0; k < run.PointCount; ++k)
        run.InverseDepths.at<float>(0, k) =
            Quotient(run.Depths.at<float>(0, 0), run.Depths.at<float>(0, k));
}

} // namespace vistrel
