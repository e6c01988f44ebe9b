// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>

namespace platform
{

// The most pixels a picture may have, checked from its header before anything is decoded:
// 2^27 = 134 217 728 (for instance 16384 x 8192). The largest camera sensors in common use
// (about 100 megapixels, 11648 x 8736) fit; a larger claim is a damaged or hostile file. At the
// limit one grey picture is 128 MiB and its 32-bit display copy 512 MiB; the corner detector's
// derivative, covariance and eigenvalue images of one picture take about 3 GiB more (measured: a
// calibration of three such pictures peaks at 3.6 GB), which a desktop still holds.
inline constexpr std::int64_t MaxPicturePixels = std::int64_t{1} << 27;

} // namespace platform
