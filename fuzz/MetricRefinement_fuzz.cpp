// SPDX-License-Identifier: BSD-3-Clause
// Any finite tracks of three views through the metric refinement: it refuses with its one line or
// returns a reconstruction in which every number is finite; nothing escapes as an exception. The
// input is the track count's byte, then x, y of views 0, 1 and 2 per track as floats; a track count
// over the floats given reuses them, and a float that is no number becomes 0.
#include "FuzzFloats.h"
#include "vistrel/refinement/MetricRefinement.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

bool Finite(const vistrel::MetricReconstruction& r)
{
    bool finite = std::isfinite(r.Focal) && std::isfinite(r.Radial) &&
                  std::isfinite(r.MeanReprojectionError) && r.Focal > 0;
    for (std::size_t v = 0; v < 3; ++v)
        finite = finite && cv::checkRange(r.Rotations[v]) && cv::checkRange(r.Translations[v]);
    for (const auto& p : r.Points)
        finite = finite && cv::checkRange(p);
    return finite && r.Points.size() == r.Tracks.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int count = 8 + data[0] % 248; // from the least the stage takes to a few hundred
    FuzzFloats floats(data + 1, size - 1);
    auto take = [&] { return floats.Next(); };
    cv::Mat measured(9, count, CV_32F);
    for (int k = 0; k < count; ++k)
        for (int v = 0; v < 3; ++v)
        {
            measured.at<float>(3 * v, k) = take();
            measured.at<float>(3 * v + 1, k) = take();
            measured.at<float>(3 * v + 2, k) = 1;
        }
    const auto outcome = vistrel::RefineMetric(measured, cv::Size(480, 640));
    if (outcome.Result ? !Finite(*outcome.Result)
                       : outcome.Refusal.rfind("Metric refinement refused: ", 0) != 0)
        std::abort();
    return 0;
}
