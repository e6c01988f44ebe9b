// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>

namespace platform
{

// A log that only grows: each message is one appended line.
class LogLines
{
public:
    virtual ~LogLines() = default;
    virtual void Add(const std::string& line) = 0;
};

} // namespace platform
