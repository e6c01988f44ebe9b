// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/Picture.h"

#include <string>

namespace merivon
{

// The picture as PNG bytes. Raises platform::PlatformError when the encoder fails.
std::string PngBytes(const platform::Picture& picture);

} // namespace merivon
