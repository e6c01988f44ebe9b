// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// For the tests that run a program through the shell: a word quoted so that the shell passes it
// on as it is, whatever bytes it holds.

#include <string>

namespace testdata
{

inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace testdata
