// SPDX-License-Identifier: BSD-3-Clause
#include "ProjectiveRefinement.h"

#include "MatrixToolkit.h"

#include "platform/FloatChecks.h"

#include <cmath>

namespace vistrel
{

namespace
{

// Camera v of the stacks from the 12 entries of the null vector of its resection system.
void ResectView(CalibrationRun& run, int v)
{
    const int count = run.PointCount;
    // Each point gives the rows of [x]x (M X0 + w t) = 0, with M row by row in columns 0 to 8 and
    // t in 9 to 11. Two of the three rows are independent, so at least six points are needed.
    cv::Mat a = cv::Mat::zeros(3 * count, 12, CV_32F);
    for (int k = 0; k < count; ++k)
    {
        const double w = run.InverseDepths.at<float>(0, k);
        const double x = run.NormalizedPoints.at<float>(3 * v, k);
        const double y = run.NormalizedPoints.at<float>(3 * v + 1, k);
        const double z = run.NormalizedPoints.at<float>(3 * v + 2, k);
        auto* r0 = a.ptr<float>(3 * k);
        auto* r1 = a.ptr<float>(3 * k + 1);
        auto* r2 = a.ptr<float>(3 * k + 2);
        for (int i = 0; i < 3; ++i)
        {
            const double x0 = run.NormalizedPoints.at<float>(i, k);
            r0[3 + i] = static_cast<float>(-z * x0);
            r0[6 + i] = static_cast<float>(y * x0);
            r1[0 + i] = static_cast<float>(z * x0);
            r1[6 + i] = static_cast<float>(-x * x0);
            r2[0 + i] = static_cast<float>(-y * x0);
            r2[3 + i] = static_cast<float>(x * x0);
        }
        r0[10] = static_cast<float>(-z * w);
        r0[11] = static_cast<float>(y * w);
        r1[9] = static_cast<float>(z * w);
        r1[11] = static_cast<float>(-x * w);
        r2[9] = static_cast<float>(-y * w);
        r2[10] = static_cast<float>(x * w);
    }
    // The null vector fixes the camera only up to scale and sign; ProjectView settles the sign.
    // Entry 5, for example, lands in row 3v + 1, column 2.
    cv::Mat s, u, vt;
    Svd(a, s, u, vt);
    for (int i = 0; i < 9; ++i)
        run.RotationStack.at<float>(3 * v + i / 3, i % 3) = vt.at<float>(11, i);
    for (int i = 0; i < 3; ++i)
        run.TranslationStack.at<float>(i, v) = vt.at<float>(11, 9 + i);
}

// The least-squares inverse depth of point k: a w + b = 0 over the views after the first, with
// a_v = [x_v]x t_v and b_v = [x_v]x M_v X0.
float InverseDepth(const CalibrationRun& run, int k)
{
    float sum = 0;
    double squares = 0;
    const double x0[3] = {run.NormalizedPoints.at<float>(0, k),
                          run.NormalizedPoints.at<float>(1, k),
                          run.NormalizedPoints.at<float>(2, k)};
    cv::Mat cross(3, 3, CV_32F);
    for (int v = 1; v < run.ViewCount; ++v)
    {
        CrossMatrix(run.NormalizedPoints(cv::Rect(k, 3 * v, 1, 3)), cross);
        float projected[3];
        for (int r = 0; r < 3; ++r)
        {
            double value = 0;
            for (int c = 0; c < 3; ++c)
                value += run.RotationStack.at<float>(3 * v + r, c) * x0[c];
            projected[r] = static_cast<float>(value);
        }
        for (int r = 0; r < 3; ++r)
        {
            double a = 0;
            double b = 0;
            for (int c = 0; c < 3; ++c)
            {
                a += cross.at<float>(r, c) * double(run.TranslationStack.at<float>(c, v));
                b += cross.at<float>(r, c) * double(projected[c]);
            }
            const auto af = static_cast<float>(a);
            const auto bf = static_cast<float>(b);
            sum += -af * bf;
            squares += double(af) * af;
        }
    }
    // Minimising the sum of (a w + b)^2 gives w = -sum(ab) / sum(a^2), here divided by the root
    // twice. With a = 2 and b = -1, sum and norm are both 2 and w is 0.5.
    const double norm = std::sqrt(squares);
    return Quotient(Quotient(sum, norm), norm);
}

// Camera v = [M_v | d0 t_v] after its sign vote, stored in CameraStack; adds the pixel
// reprojection errors of its points to errorSum.
void ProjectView(CalibrationRun& run, int v, float d0, float& errorSum)
{
    const int count = run.PointCount;
    cv::Mat camera(3, 4, CV_32F);
    CopyBlock(camera, 0, 0, run.RotationStack, 3 * v, 0, 3, 3);
    // The inverse depths were divided by d0, so the translation is multiplied by it: w t = (w /
    // d0)(d0 t). TranslationStack keeps the unscaled column.
    for (int i = 0; i < 3; ++i)
        camera.at<float>(i, 3) =
            static_cast<float>(d0 * double(run.TranslationStack.at<float>(i, v)));
    cv::Mat projected;
    Gemm(camera, run.ProjectivePoints, projected);
    if (FacesAway(SignVote(projected, 2, count), count))
    {
        camera.convertTo(camera, CV_32F, -1);
        // Block and column share the stacks' data, and convertTo with unchanged size and type
        // writes in place, so the stacks turn along with camera. Pixel positions are unaffected.
        cv::Mat block = run.RotationStack.rowRange(3 * v, 3 * v + 3);
        block.convertTo(block, CV_32F, -1);
        cv::Mat column = run.TranslationStack.col(v);
        column.convertTo(column, CV_32F, -1);
        Gemm(camera, run.ProjectivePoints, projected);
    }
    CopyBlock(run.CameraStack, 3 * v, 0, camera, 0, 0, 3, 4);
    for (int k = 0; k < count; ++k)
    {
        const double z = projected.at<float>(2, k);
        projected.at<float>(0, k) = Quotient(projected.at<float>(0, k), z);
        projected.at<float>(1, k) = Quotient(projected.at<float>(1, k), z);
        projected.at<float>(2, k) = 1;
    }
    cv::Mat pixels;
    // Rows 0 and 1 are read as pixels without another division, which relies on InitialK ending in
    // the row 0 0 1.
    Gemm(run.InitialK, projected, pixels);
    for (int k = 0; k < count; ++k)
    {
        const double dx = run.MeasuredPoints.at<float>(3 * v, k) - double(pixels.at<float>(0, k));
        const double dy =
            run.MeasuredPoints.at<float>(3 * v + 1, k) - double(pixels.at<float>(1, k));
        errorSum += static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }
}

} // namespace

bool FacesAway(int vote, int count)
{
    // Integer division: with 5 points a vote of -3 flips the camera and -2 does not.
    return vote < -(count / 2);
}

RefinementProgress::RefinementProgress() : history{100} {}

bool RefinementProgress::Continue() const
{
    return meanError > ErrorGoal && m < MaxRefinementIterations && change > ChangeGoal;
}

void RefinementProgress::Record(float error)
{
    m = m + 1;
    history.push_back(error);
    // The entry before the one just pushed, so m must equal the size of history; the seed of 100
    // precedes the first error.
    const float previous = history[static_cast<std::size_t>(m - 2)];
    // A rise is recorded as 1e-10 rather than as its size: 2.0 to 1.5 gives 0.5, but 1.5 to 1.6
    // gives 1e-10.
    change = previous < error ? 1e-10f : std::fabs(previous - error);
    meanError = std::fabs(error);
}

void RefineProjective(GeometryState& geometry, CalibrationRun& run, platform::LogLines& log)
{
    const int count = run.PointCount;
    const int n = run.ViewCount;
    RefinementProgress progress;
    while (progress.Continue())
    {
        for (int v = 1; v < n; ++v)
            ResectView(run, v);
        for (int k = 0; k < count; ++k)
            run.InverseDepths.at<float>(0, k) = InverseDepth(run, k);

        // Saved before the loop overwrites entry 0, because ProjectView needs it to compensate.
        // With d0 = 0.5, an inverse depth of 0.25 becomes 0.5.
        const float d0 = run.InverseDepths.at<float>(0, 0);
        const double rescale = platform::Divide(1, d0);
        for (int k = 0; k < count; ++k)
            run.InverseDepths.at<float>(0, k) =
                static_cast<float>(run.InverseDepths.at<float>(0, k) * rescale);

        for (int k = 0; k < count; ++k)
        {
            const float depth = Quotient(1, run.InverseDepths.at<float>(0, k));
            run.Depths.at<float>(0, k) = depth;
            for (int i = 0; i < 3; ++i)
                run.ProjectivePoints.at<float>(i, k) =
                    static_cast<float>(depth * double(run.NormalizedPoints.at<float>(i, k)));
            run.ProjectivePoints.at<float>(3, k) = 1;
        }

        float errorSum = 0;
        for (int v = 0; v < n; ++v)
            ProjectView(run, v, d0, errorSum);
        // Mean over points and views: a sum of 12 pixels over 2 points and 3 views gives 2.
        const float error =
            static_cast<float>(static_cast<float>(errorSum / double(count)) / double(n));

        progress.Record(error);
    }
    run.ErrorHistory = progress.History();

    log.Add("P1 ");
    PrintMatrix(log, run.CameraStack, 0, 0, 3, 4);
    log.Add("P2 ");
    PrintMatrix(log, run.CameraStack, 3, 0, 3, 4);
    CopyBlock(geometry.ThreeViewPoints, 0, 0, run.ProjectivePoints, 0, 0, 4, count);
}

} // namespace vistrel
