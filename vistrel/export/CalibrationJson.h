// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "JsonWriter.h"
#include "vistrel/geometry/CalibrationRun.h"
#include "vistrel/geometry/GeometryState.h"
#include "vistrel/refinement/MetricRefinement.h"

#include <functional>
#include <iosfwd>

namespace vistrel
{

// A calibration as JSON, the file vistrel-calibrate --json and the window's export write: F, the
// error history, the focal lengths, the Euclidean cameras and the poses; with a refinement its
// focal length, cameras, inliers and mean reprojection error as well; then what more writes, the
// last members of the document's object (the command line's record of the run).
void WriteJson(std::ostream& out, const GeometryState& geometry, const CalibrationRun& run,
               const MetricReconstruction* refined = nullptr,
               const std::function<void(JsonWriter&)>& more = {});

} // namespace vistrel
