// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform
{

// An error number as the end of a sentence of this program's messages: "no such file" for a
// missing file, otherwise the system's own text with a lower-case first letter ("permission
// denied").
std::string SystemReason(int error);

// Why a file of this kind is no regular file: "it is a folder, not a regular file", "it is a
// device, ...", "it is a FIFO, ...", "it is a socket, ..." or "it is not a regular file".
std::string NotRegularReason(mode_t mode);

// Why the file at path cannot be read as the bytes of a file, checked before any reader opens it:
// it is missing or out of reach (SystemReason), it is no regular file (NotRegularReason: a reader
// would wait for ever on a FIFO), it is empty ("the file is empty"), or it may not be read.
// Nothing when it can be read.
std::optional<std::string> ReadProblem(const std::string& path);

} // namespace platform
