// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "../Bitmap.h"

#include <string>

namespace platform
{

// Loads a Windows bitmap file, whatever its name, with Qt's decoder: the header's checks
// (CheckBitmapHeader) first, then a file that is no bitmap or cannot be decoded raises "Bitmap
// image is not valid". ReadBitmapFile gives the same without Qt, for the command-line programs.
Bitmap LoadBitmapFile(const std::string& path);

} // namespace platform
