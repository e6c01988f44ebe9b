// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "Measurement.h"
#include "PictureLevels.h"

#include <string>
#include <vector>

namespace merivon
{

// The marked picture on the shown one: the regions' borders in the window's blue, with the pen
// and brush the window has after a completed region (copy mode, clear brush), then the counted
// pixels of each region red over them, as the window's MarkBand paints them.
void MarkRegions(MeasuredPicture& picture, const std::vector<Measurement>& measured);

// Where the marked picture of a file goes: the folder, the file's name without its extension,
// "-marked.png" (a name that says it is marked, and so is no picture of the same name).
std::string MarkedPath(const std::string& folder, const std::string& file);

} // namespace merivon
