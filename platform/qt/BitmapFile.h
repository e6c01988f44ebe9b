#pragma once

#include "../Bitmap.h"

#include <string>

namespace platform
{

// Loads a Windows bitmap file, whatever its name. A file that is no bitmap, is truncated, claims
// more pixels than it holds or cannot be decoded raises "Bitmap image is not valid", and so does
// one whose header claims more than MaxPicturePixels or a side over 65536 pixels, refused before
// anything is decoded. A compressed picture of over 2^20 pixels must hold at least one byte of
// data per 127.5 pixels, the most its runs can code: one that skips most of its pixels would cost
// the decoding of all of them from a few bytes.
Bitmap LoadBitmapFile(const std::string& path);

} // namespace platform
