// SPDX-License-Identifier: BSD-3-Clause
#include "SamplesFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A prefix laid out as an install makes it: PREFIX/bin/NAME and whatever folders a case needs.
struct Prefix
{
    // The process number keeps test programs that run at the same time out of each other's folder.
    fs::path Dir = fs::path(testing::TempDir()) / ("samples-folder-" + std::to_string(::getpid()));
    explicit Prefix(const std::vector<std::string>& folders, const std::string& file = {})
    {
        // Each row uses the same path, so anything left there, for instance by a run that was cut
        // short, goes first.
        fs::remove_all(Dir);
        fs::create_directories(Dir / "bin");
        std::ofstream(Dir / "bin" / "vistrel") << "program";
        for (const auto& folder : folders)
            fs::create_directories(Dir / folder);
        // Comes after the folders because opening a stream does not create the folder its file
        // lies in.
        if (!file.empty())
            std::ofstream(Dir / file) << "not a folder";
    }
    ~Prefix() { fs::remove_all(Dir); }
};

struct FolderCase
{
    const char* What;
    std::vector<std::string> Folders;
    std::string File;
    const char* Share;
    bool Installed; // the prefix's share/SHARE/samples, else the build-time folder
};

// In the row "samples is a file" the expected path does exist, so only a test for a folder, not
// one for mere existence, gives the right answer.
const FolderCase folderCases[] = {
    {"installed", {"share/vistrel/samples"}, "", "vistrel", true},
    {"installed beside another program's data",
     {"share/vistrel/samples", "share/merivon/samples"},
     "",
     "merivon",
     true},
    {"run from a build folder: nothing installed", {}, "", "vistrel", false},
    {"only another program's samples", {"share/merivon/samples"}, "", "vistrel", false},
    {"the share folder without samples", {"share/vistrel"}, "", "vistrel", false},
    {"samples is a file", {"share/vistrel"}, "share/vistrel/samples", "vistrel", false},
    {"no share name", {"share/samples"}, "", "", false},
};

TEST(SamplesFolder, InstalledFolderWhenItExistsElseTheBuildTimeOne)
{
    // Need not exist: SamplesFolderFor returns it without looking at the disk.
    const fs::path buildTime = "/tree/samples";
    for (const auto& c : folderCases)
    {
        SCOPED_TRACE(c.What);
        const Prefix prefix(c.Folders, c.File);
        const fs::path expected =
            c.Installed ? prefix.Dir / "share" / c.Share / "samples" : buildTime;
        // The way from bin leads through "..", which SamplesFolderFor removes from its result.
        // Otherwise the same folder would compare unequal to expected.
        EXPECT_EQ(platform::SamplesFolderFor(prefix.Dir / "bin" / "vistrel", c.Share, buildTime),
                  expected);
    }
}

TEST(SamplesFolder, UnknownExecutableTakesTheBuildTimeFolder)
{
    EXPECT_EQ(platform::SamplesFolderFor({}, "vistrel", "/tree/samples"), "/tree/samples");
}

// This test program runs from the build folder, where no share/ lies beside it.
TEST(SamplesFolder, ARunFromTheBuildOpensTheTreesSamples)
{
    // SamplesFolder.h does not define this macro, so the build has to give it to the test as well.
    EXPECT_EQ(platform::SamplesFolder("vistrel"), PROJECT_SAMPLES_DIR);
    EXPECT_TRUE(fs::is_directory(platform::SamplesFolder("merivon")));
}

} // namespace
