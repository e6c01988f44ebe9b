// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace merivon
{

// The memory that the pictures being measured at once may take together, as MeasuringBytes
// estimates it: the jobs run fewer pictures at once where more would exceed it, so the peak stays
// about this whatever --jobs (a picture estimated over it runs alone: at the pixel limit, a 16-bit
// colour picture with its marked copy takes about 1.8 GB).
inline constexpr std::size_t MeasuringBudget = std::size_t{3} << 29; // 1.5 GiB

// What measuring the picture file at path takes at most, from its header's size: 9 bytes a pixel
// (a 16-bit colour picture as decoded, 6, its levels and the grey being made from them; measured
// 8.3 at 121 Mpx), 4 more with its marked copy (measured 12.2). A file whose header gives no size
// is estimated at the whole budget, so that it runs alone; one that cannot be opened, or whose
// header is damaged or over the pixel limit, at 0, since it is refused before its pixels.
std::size_t MeasuringBytes(const std::string& path, bool marked);

// MeasuringBytes of each of files.
std::vector<std::size_t> MeasuringBytesOfEach(const std::vector<std::string>& files, bool marked);

} // namespace merivon
