// SPDX-License-Identifier: BSD-3-Clause
#include "MeasureCommand.h"

namespace merivon
{

// The number is printed as passed, so a caller that counts from 0 has to add 1. The text has no
// line end, which leaves its placing on the terminal to the caller.
std::string ProgressText(std::size_t picture, std::size_t total)
{
    return "merivon-measure: picture " + std::to_string(picture) + " of " + std::to_string(total);
}

} // namespace merivon
