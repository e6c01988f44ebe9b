// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>

namespace platform
{

// The project's version, "1.0.0", the same for every program it builds.
std::string ProjectVersion();

// What --version prints, as GNU programs print it: "PROGRAM VERSION", then the copyright line,
// the licence line and the warranty note, each ending in a newline.
std::string VersionText(const std::string& program);

} // namespace platform
