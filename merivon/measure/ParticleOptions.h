// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "MeasureOptions.h"

#include <set>
#include <string>
#include <vector>

namespace merivon
{

// The options of the particle tables and of the ROI files, rows of MeasureOptionTable; each
// raises platform::PlatformError naming the argument it cannot use.
void TakeRoiFile(MeasureOptions& options, const std::vector<std::string>& values);
void TakeParticlesFile(MeasureOptions& options, const std::vector<std::string>& values);
void TakeSummaryFile(MeasureOptions& options, const std::vector<std::string>& values);
void TakeSizeRange(MeasureOptions& options, const std::vector<std::string>& values);
void TakeCircularityRange(MeasureOptions& options, const std::vector<std::string>& values);

// Once every option is read (given: the flags given): the particle rules need a particle table
// (--particles or --particle-summary), and --size-in-units a --pixel-size, whose area per pixel
// it then takes.
void CheckParticleOptions(MeasureOptions& options, const std::set<std::string>& given);

// "MIN-MAX", "MIN-" or "MIN-Infinity": two numbers of 0 or more, MIN not above MAX, MAX
// infinite when left out. Raises platform::PlatformError naming the option.
std::pair<double, double> ParseRange(const std::string& option, const std::string& text);

} // namespace merivon
