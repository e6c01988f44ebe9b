// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrationPipeline.h"

#include "vistrel/refinement/AffinePatchFit.h"
#include "vistrel/refinement/SiftTracks.h"
#include "vistrel/refinement/TrackMerge.h"

#include <future>

namespace vistrel
{

cv::Mat RefinementTracks(const cv::Mat& cornerTracks, const std::array<cv::Mat, 3>& grey,
                         SiftFeatures* features)
{
    SiftFeatures unused;
    return RefinementTracks(cornerTracks, grey,
                            FindSiftTracks(grey, features ? *features : unused));
}

cv::Mat RefinementTracks(const cv::Mat& cornerTracks, const std::array<cv::Mat, 3>& grey,
                         const cv::Mat& siftTracks)
{
    return MergeTracks({RefineCornerTracks(cornerTracks, grey), siftTracks});
}

CalibrationResult CalibrateThreeViews(GeometryState& geometry, WorkbenchState& workbench,
                                      const CalibrationSettings& settings,
                                      const CalibrationOutputs& outputs,
                                      const std::function<void()>& requestMiddleImage)
{
    CalibrationResult result{workbench.LeftImage.size(), std::nullopt, std::nullopt, {}};
    const auto guess = StartCalibration(workbench, outputs);
    if (!guess)
        return result;
    // The scale-invariant tracks need only the three grey pictures: with a refinement asked for,
    // they are found on a thread of their own from the moment Image 2 is loaded, while the
    // corners are found and tracked and the linear calibration runs. Those read the same
    // pictures and nothing the search writes, so every result is the one of a search after them;
    // an error of the search is raised where its tracks are taken.
    // The search writes every feature it detects here, declared first so that it outlives the
    // search (a future of std::async waits for its thread when it is destroyed).
    SiftFeatures features;
    std::future<cv::Mat> siftTracks;
    const auto loadMiddleImage = [&]
    {
        if (requestMiddleImage)
            requestMiddleImage();
        const std::array<cv::Mat, 3> grey{workbench.LeftImage, workbench.MiddleImage,
                                          workbench.RightImage};
        if (settings.Refine && CorrespondenceRefusal(grey[0], grey[1], grey[2]).empty())
            siftTracks = std::async(std::launch::async,
                                    [grey, &features] { return FindSiftTracks(grey, features); });
    };
    FindCorrespondences(workbench, workbench.LeftImage, workbench.RightImage, 3, settings.Features,
                        outputs.Log, loadMiddleImage, settings.Corners);
    result.Linear = CalibrateFromCorrespondences(geometry, workbench, *guess, outputs);
    if (result.Linear && settings.Refine)
    {
        // Only a block after the calibration's lines: the chart keeps the Euclidean points.
        MetricRefinementOptions options;
        options.KnownFocal = settings.KnownFocal;
        const std::array<cv::Mat, 3> grey{workbench.LeftImage, workbench.MiddleImage,
                                          workbench.RightImage};
        const cv::Mat tracks =
            siftTracks.valid()
                ? RefinementTracks(result.Linear->MeasuredPoints, grey, siftTracks.get())
                : RefinementTracks(result.Linear->MeasuredPoints, grey, &features);
        result.Features = std::move(features);
        result.Refinement = RefineMetric(tracks, result.ImageSize, options);
        LogMetricRefinement(outputs.Log, *result.Refinement);
    }
    return result;
}

} // namespace vistrel
