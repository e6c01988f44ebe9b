// SPDX-License-Identifier: BSD-3-Clause
#include "LinearCalibration.h"

#include "EpilineDrawing.h"

#include "vistrel/geometry/EuclideanUpgrade.h"
#include "vistrel/geometry/Fundamental.h"
#include "vistrel/geometry/MatrixToolkit.h"
#include "vistrel/geometry/ProjectiveRefinement.h"
#include "vistrel/geometry/TwoViewReconstruction.h"

#include <string>
#include <vector>

namespace vistrel
{

namespace
{

constexpr int ViewCount = 3;

// Copies only the first count entries, since the table may be longer than the current matches. A
// count beyond the table size is outside its contract.
std::vector<cv::Point2f> ViewPoints(const WorkbenchState& workbench, int view, int count)
{
    const auto& table = workbench.Points[static_cast<std::size_t>(MatchedTable(view))];
    return {table.begin(), table.begin() + count};
}

} // namespace

cv::Mat InitialK(int width, int height)
{
    cv::Mat k(3, 3, CV_32F);
    // For 641 x 481 the focal entries are 961.5 and 721.5 and the centre is (320, 240).
    SetMatrix3(k, 1.5f * static_cast<float>(width), 0, width / 2, 0,
               1.5f * static_cast<float>(height), height / 2, 0, 0, 1);
    return k;
}

std::optional<InitialGuess> StartCalibration(WorkbenchState& workbench,
                                             const CalibrationOutputs& outputs)
{
    platform::LogLines& log = outputs.Log;
    if (workbench.LeftImage.empty() || workbench.RightImage.empty())
    {
        log.Add("Calibration needs Image 1 and Image 3");
        return std::nullopt;
    }
    if (outputs.Series)
        outputs.Series->Clear();
    workbench.CorrespondenceCount = 0;

    InitialGuess guess{InitialK(workbench.LeftImage.cols, workbench.LeftImage.rows), cv::Mat()};
    InvertLU(guess.K, guess.KInverse);
    PrintMatrix(log, guess.K, 0, 0, 3, 3);
    PrintMatrix(log, guess.KInverse, 0, 0, 3, 3);
    return guess;
}

std::optional<CalibrationRun> CalibrateFromCorrespondences(GeometryState& geometry,
                                                           const WorkbenchState& workbench,
                                                           const InitialGuess& guess,
                                                           const CalibrationOutputs& outputs)
{
    platform::LogLines& log = outputs.Log;
    const int count = workbench.CorrespondenceCount;
    if (count < MinimumCorrespondences)
    {
        log.Add("Calibration needs at least " + std::to_string(MinimumCorrespondences) +
                " correspondences, found " + std::to_string(count));
        return std::nullopt;
    }
    if (count > PointSetCapacity)
    {
        log.Add("Calibration takes at most " + std::to_string(PointSetCapacity) +
                " correspondences, found " + std::to_string(count));
        return std::nullopt;
    }
    guess.KInverse.copyTo(geometry.InitialKInverse);

    cv::Mat measured(3 * ViewCount, count, CV_32F);
    for (int v = 0; v < ViewCount; ++v)
    {
        const auto& table = workbench.Points[static_cast<std::size_t>(MatchedTable(v))];
        for (int k = 0; k < count; ++k)
        {
            const auto point = table[static_cast<std::size_t>(k)];
            measured.at<float>(3 * v, k) = point.x;
            measured.at<float>(3 * v + 1, k) = point.y;
            measured.at<float>(3 * v + 2, k) = 1;
        }
    }
    CalibrationRun run(measured, guess.K, guess.KInverse);

    cv::Mat F;
    EstimateFundamental(run.MeasuredPoints.rowRange(0, 3),
                        run.MeasuredPoints.rowRange(3 * ViewCount - 3, 3 * ViewCount), F, log);
    PrintMatrix(log, F, 0, 0, 3, 3);

    // Each view's lines are those of the other view's points, drawn only where a view shows them.
    std::vector<cv::Vec3f> rightLines, leftLines;
    if (outputs.RightView)
        EpipolarLines(ViewPoints(workbench, 0, count), 1, F, rightLines);
    if (outputs.LeftView)
        EpipolarLines(ViewPoints(workbench, ViewCount - 1, count), 2, F, leftLines);
    for (int k = 0; k < count; ++k)
    {
        if (outputs.RightView)
            DrawEpiline(rightLines[static_cast<std::size_t>(k)], workbench.RightImage.cols,
                        *outputs.RightView);
        if (outputs.LeftView)
            DrawEpiline(leftLines[static_cast<std::size_t>(k)], workbench.LeftImage.cols,
                        *outputs.LeftView);
    }

    ReconstructTwoView(F, geometry, run, log);
    RefineProjective(geometry, run, log);
    UpgradeEuclidean(geometry, run, outputs.Series, log);
    F.copyTo(geometry.FundamentalMatrix);
    return run;
}

} // namespace vistrel
