// SPDX-License-Identifier: BSD-3-Clause
#include "FileChecks.h"

#include "testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

TEST(ReadProblem, NamesWhyAFileCannotBeReadBeforeAnyReaderOpensIt)
{
    const testfolder::Folder folder("file-checks");
    const std::string fifo = folder / "fifo";
    // Without the FIFO its case would only find a missing file, so the test stops here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = folder.Write("locked", "x");
    ::chmod(locked.c_str(), 0);
    // plain/below fails differently from missing/below because a regular file stands where a
    // folder is needed. Mode 0 does not keep root from reading, so locked has no problem when the
    // effective user is root.
    const struct
    {
        std::string Path;
        std::optional<std::string> Problem;
    } cases[] = {
        {folder.Write("bytes", "x"), std::nullopt},
        {folder / "missing", "no such file"},
        {folder / "missing/below", "no such file"},
        {folder.Write("plain", "x") + "/below", "not a directory"},
        {folder.Dir.string(), "it is a folder, not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
        {fifo, "it is a FIFO, not a regular file"}, // a reader's open would wait for a writer
        {folder.Write("empty", ""), "the file is empty"},
        {locked, ::geteuid() == 0 ? std::nullopt : std::optional<std::string>("permission denied")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadProblem(c.Path), c.Problem) << c.Path;
}

TEST(SystemReason, IsTheSystemsTextAsTheEndOfASentence)
{
    EXPECT_EQ(SystemReason(ENOENT), "no such file");
    EXPECT_EQ(SystemReason(EACCES), "permission denied");
    EXPECT_EQ(SystemReason(ENOSPC), "no space left on device");
}

} // namespace
} // namespace platform
