// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// merivon-measure's parts: the options, the measuring, the marked picture and its encoder, the
// CSV; and its progress line.
#include "MarkedPicture.h"
#include "MeasureCsv.h"
#include "MeasureOptions.h"
#include "Measurement.h"
#include "PngEncoder.h"

#include <cstddef>
#include <string>

namespace merivon
{

// The progress line on standard error while picture (counted from 1) of total is measured: shown
// on a terminal for more than ProgressFrom pictures.
inline constexpr std::size_t ProgressFrom = 3;
std::string ProgressText(std::size_t picture, std::size_t total);

} // namespace merivon
