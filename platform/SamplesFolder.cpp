// SPDX-License-Identifier: BSD-3-Clause
#include "SamplesFolder.h"

#include <system_error>

// Both given by the build: the tree's samples folder, and the way from the installed programs'
// folder to the installed data (GNUInstallDirs' bin and share: "../share").
#ifndef PROJECT_SAMPLES_DIR
#define PROJECT_SAMPLES_DIR "samples"
#endif
#ifndef PROJECT_DATA_FROM_BIN
#define PROJECT_DATA_FROM_BIN "../share"
#endif

namespace platform
{

std::filesystem::path SamplesFolderFor(const std::filesystem::path& executable,
                                       std::string_view share,
                                       const std::filesystem::path& buildTimeFolder)
{
    if (executable.empty() || share.empty())
        return buildTimeFolder;
    const std::filesystem::path installed =
        (executable.parent_path() / PROJECT_DATA_FROM_BIN / share / "samples").lexically_normal();
    std::error_code error;
    return std::filesystem::is_directory(installed, error) ? installed : buildTimeFolder;
}

std::string SamplesFolder(std::string_view share)
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return SamplesFolderFor(error ? std::filesystem::path() : executable, share,
                            PROJECT_SAMPLES_DIR)
        .string();
}

} // namespace platform
