// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>

namespace platform
{

// The picture decoders (libjpeg, libpng, libtiff, OpenCV's imread, DICOM, ...) write their own
// lines to the process's standard error: lines that name no file, come in any order from several
// threads and sometimes run into each other. While a QuietStandardError lives on any thread,
// standard error (descriptor 2) points to /dev/null, so that none of those lines reaches the user;
// the reader reports a picture it cannot decode in a line of its own. Nests across threads: the
// last one to end points descriptor 2 back where it pointed.
class QuietStandardError
{
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
};

// Writes all of text to the user's standard error, even while a QuietStandardError lives; lines
// of several threads come out whole, one after another.
void WriteUserStandardError(const std::string& text);

} // namespace platform
