// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/FileBytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform
{

// The run-length coded stream of an 8 or 4-bit picture into rows of stride bytes, bottom row
// first in memory order as the windows' decoder lays them out (so that a run longer than its row
// goes on into the next row in memory, as there). False where that decoder would fail.
bool DecodeRuns(FileBytes& in, bool fourBits, int width, int height, std::size_t stride,
                std::vector<std::uint8_t>& rows);

} // namespace platform
