#include "CalibrationPipeline.h"

#include "vistrel/features/Correspondence.h"
#include "vistrel/refinement/TrackMerge.h"

namespace vistrel
{

cv::Mat RefinementTracks(const cv::Mat& cornerTracks, const std::array<cv::Mat, 3>& grey,
                         SiftFeatures* features)
{
    SiftFeatures unused;
    return MergeTracks({cornerTracks, FindSiftTracks(grey, features ? *features : unused)});
}

CalibrationResult CalibrateThreeViews(GeometryState& geometry, WorkbenchState& workbench,
                                      const CalibrationSettings& settings,
                                      const CalibrationOutputs& outputs,
                                      const std::function<void()>& requestMiddleImage)
{
    CalibrationResult result{workbench.LeftImage.size(), std::nullopt, std::nullopt, {}};
    const auto guess = StartCalibration(workbench, outputs.Series, outputs.Log);
    if (!guess)
        return result;
    FindCorrespondences(workbench, workbench.LeftImage, workbench.RightImage, 3, settings.Features,
                        outputs.Log, requestMiddleImage);
    result.Linear = CalibrateFromCorrespondences(geometry, workbench, *guess, outputs);
    if (result.Linear && settings.Refine)
    {
        // Only a block after the calibration's lines: the chart keeps the Euclidean points.
        MetricRefinementOptions options;
        options.KnownFocal = settings.KnownFocal;
        const cv::Mat tracks = RefinementTracks(
            result.Linear->MeasuredPoints,
            {workbench.LeftImage, workbench.MiddleImage, workbench.RightImage}, &result.Features);
        result.Refinement = RefineMetric(tracks, result.ImageSize, options);
        LogMetricRefinement(outputs.Log, *result.Refinement);
    }
    return result;
}

} // namespace vistrel
