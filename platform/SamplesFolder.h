// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform
{

// The folder the picture dialogs start in, for a program at `executable` whose installed data
// lives in share/`share` under its prefix: PREFIX/share/SHARE/samples when the program runs
// installed (PREFIX/bin/NAME) and that folder exists, else `buildTimeFolder`, the tree's samples
// folder the program was built with.
std::filesystem::path SamplesFolderFor(const std::filesystem::path& executable,
                                       std::string_view share,
                                       const std::filesystem::path& buildTimeFolder);

// The same for the running program, found through /proc/self/exe.
std::string SamplesFolder(std::string_view share);

} // namespace platform
