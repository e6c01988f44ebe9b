// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// The picture readers, their BMP decoder and their header reader, for code that includes them
// under their former common name.
#include "platform/BmpDecoder.h"
#include "platform/PictureFiles.h"
#include "platform/PictureHeader.h"
