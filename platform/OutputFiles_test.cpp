// SPDX-License-Identifier: BSD-3-Clause
#include "OutputFiles.h"

#include "testing/TestFolder.h"

#include "platform/PlatformError.h"
#include "testing/ErrorMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace platform
{
namespace
{

using testfolder::Folder;
using testfolder::ModeOf;
using testfolder::Read;
using testfolder::Snapshot;

TEST(AtomicOutputs, WritesEveryFileWithTheModeItHadAndLeavesNoTemporary)
{
    const Folder folder("atomic-outputs");
    const std::string old = folder.Write("old.ply", "old\n");
    ::chmod(old.c_str(), 0640);
    {
        AtomicOutputs outputs;
        outputs.Add("--ply", old, "new ply\n");
        outputs.Add("--json", folder / "new.json", "{}\n");
        EXPECT_EQ(Read(old), "old\n"); // nothing is in place before Commit
        outputs.Commit();
    }
    EXPECT_EQ(Read(old), "new ply\n");
    EXPECT_EQ(Read(folder / "new.json"), "{}\n");
    // Under the common umask 022 a new file would get 0666 & ~022 = 0644, so there 0640 shows that
    // the old file's mode was carried over to its replacement.
    EXPECT_EQ(ModeOf(old) & 0777, 0640u);
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this expects 0644, the mode of a file made by a plain open, and not the
    // narrower 0600 that a private temporary often has.
    EXPECT_EQ(ModeOf(folder / "new.json") & 0777, 0666u & ~mask);
    // The two targets alone: a temporary left beside them would make it three.
    EXPECT_EQ(Snapshot(folder.Dir).size(), 2u);
}

TEST(AtomicOutputs, ChangesNothingWhenAnyStepFails)
{
    const Folder folder("atomic-outputs");
    const std::string first = folder.Write("first.ply", "old\n");
    // Taken once first.ply is there. Each case below must bring the folder back to this state,
    // which is also what lets the cases follow one another in one folder.
    const auto before = Snapshot(folder.Dir);
    // A file whose folder is missing: refused when it is added.
    {
        AtomicOutputs outputs;
        outputs.Add("--ply", first, "new\n");
        // The refusal has to come from Add itself. Whatever the earlier Add prepared for first.ply
        // must be gone once outputs leaves its block.
        EXPECT_EQ(
            testdata::MessageOf([&] { outputs.Add("--json", folder / "no/such.json", "{}"); }),
            "cannot write --json " + (folder / "no/such.json") + ": there is no folder " +
                (folder / "no"));
    }
    EXPECT_EQ(Snapshot(folder.Dir), before);
    // Not committed at all.
    {
        AtomicOutputs outputs;
        outputs.Add("--ply", first, "new\n");
        outputs.Add("--json", folder / "second.json", "{}");
    }
    EXPECT_EQ(Snapshot(folder.Dir), before);
    // The second target became a folder after it was added: the first rename is undone.
    {
        AtomicOutputs outputs;
        outputs.Add("--ply", first, "new\n");
        outputs.Add("--json", folder / "second", "{}");
        // Made only after both calls of Add, so that Commit is the one to meet it.
        std::filesystem::create_directory(folder / "second");
        EXPECT_EQ(testdata::MessageOf([&] { outputs.Commit(); }),
                  "cannot write --json " + (folder / "second") +
                      ": it is a folder, not a regular file");
    }
    // This folder is the test's own and would make the snapshots differ.
    std::filesystem::remove(folder / "second");
    EXPECT_EQ(Snapshot(folder.Dir), before);
}

TEST(AtomicOutputs, TwoWritersOfOnePathNeverShareATemporary)
{
    const Folder folder("atomic-outputs");
    const std::string path = folder / "points.ply";
    // Both objects are alive at once with the same target. If their temporaries were named after
    // the target alone, the second Add could overwrite the first one's text, and the first Commit
    // would then put the wrong text in place.
    AtomicOutputs first, second;
    first.Add("--ply", path, "first\n");
    second.Add("--ply", path, "second\n");
    first.Commit();
    EXPECT_EQ(Read(path), "first\n");
    // The target was replaced since second took it on, which is no error: the last Commit wins.
    second.Commit();
    EXPECT_EQ(Read(path), "second\n");
    EXPECT_EQ(Snapshot(folder.Dir).size(), 1u);
}

TEST(AtomicOutputs, WritesThroughSymbolicLinksAndKeepsThem)
{
    const Folder folder("atomic-outputs");
    std::filesystem::create_directory(folder / "sub");
    const std::string target = folder.Write("sub/target.ply", "old\n");
    // A relative link is read from the folder the link lies in, not from the working directory, so
    // the target must be found in the scratch folder's sub.
    std::filesystem::create_symlink("sub/target.ply", folder / "relative");
    // Two steps to follow: chain leads to relative, and relative to sub/target.ply.
    std::filesystem::create_symlink(folder / "relative", folder / "chain");
    // Nothing exists at sub/new.ply yet, so the file has to be created where the link points, not
    // where the link lies.
    std::filesystem::create_symlink("sub/new.ply", folder / "dangling");
    AtomicOutputs outputs;
    outputs.Add("--ply", folder / "chain", "through the chain\n");
    outputs.Add("--json", folder / "dangling", "{}\n");
    outputs.Commit();
    EXPECT_EQ(Read(target), "through the chain\n");
    EXPECT_EQ(Read(folder / "sub/new.ply"), "{}\n");
    // A rename onto the link's own name would leave a regular file there. S_ISLNK can only hold
    // because ModeOf reports the link itself and not the file it leads to.
    for (const char* link : {"relative", "chain", "dangling"})
        EXPECT_TRUE(S_ISLNK(ModeOf(folder / link))) << link;
    // The files target.ply and new.ply, so no temporary stays in the folder the links lead to.
    EXPECT_EQ(Snapshot(folder.Dir / "sub").size(), 2u);
}

TEST(AtomicOutputs, ATerminatingSignalRemovesTheTemporaries)
{
    const Folder folder("atomic-outputs");
    const std::string old = folder.Write("old.ply", "old\n");
    const auto before = Snapshot(folder.Dir);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        TakeTerminatingSignals();
        AtomicOutputs outputs;
        outputs.Add("--ply", old, "new\n");
        outputs.Add("--json", folder / "new.json", "{}");
        outputs.AddFolder("--colmap", folder / "model"); // made here, so removed with the rest
        outputs.Add("--colmap", folder / "model/cameras.txt", "c\n");
        // Many outputs, as a measuring run over many pictures has: every temporary is removed.
        for (int i = 0; i < 40; ++i)
            outputs.Add("--marked", folder / ("model/picture" + std::to_string(i) + ".png"), "p");
        ::kill(::getpid(), SIGTERM); // between the writes and the renames, as kill(1) sends it
        for (;;)
            ::pause(); // every thread holds it back: the signal thread alone ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(Snapshot(folder.Dir), before);
}

TEST(AtomicOutputs, AFolderItMadeStaysOnlyWhenTheFilesInItAreCommitted)
{
    const Folder folder("atomic-folders");
    const std::string made = folder / "model";
    const auto before = Snapshot(folder.Dir);
    // Not committed: the folder goes with its temporaries.
    {
        AtomicOutputs outputs;
        outputs.AddFolder("--colmap", made);
        outputs.Add("--colmap", made + "/cameras.txt", "c\n");
        // Without this check the case would also pass if AddFolder had made nothing.
        EXPECT_TRUE(std::filesystem::is_directory(made));
    }
    EXPECT_EQ(Snapshot(folder.Dir), before);
    // A later rename fails: the file put into the new folder is taken back and the folder goes.
    {
        AtomicOutputs outputs;
        outputs.AddFolder("--colmap", made);
        outputs.Add("--colmap", made + "/cameras.txt", "c\n");
        outputs.Add("--json", folder / "later", "{}");
        // Put in the way after Add, so that Commit fails when cameras.txt has already been dealt
        // with.
        std::filesystem::create_directory(folder / "later");
        EXPECT_NE(testdata::MessageOf([&] { outputs.Commit(); }), "");
        // Checked while outputs is still alive: the failed Commit has to take the folder back
        // itself and may not leave that to the destructor.
        EXPECT_FALSE(std::filesystem::exists(made));
    }
    std::filesystem::remove(folder / "later");
    EXPECT_EQ(Snapshot(folder.Dir), before);
    // Committed: the folder and its file stay; a folder that was there already is only used.
    {
        AtomicOutputs outputs;
        outputs.AddFolder("--colmap", made);
        outputs.Add("--colmap", made + "/cameras.txt", "c\n");
        outputs.Commit();
    }
    EXPECT_EQ(Read(made + "/cameras.txt"), "c\n");
    {
        AtomicOutputs outputs;
        outputs.AddFolder("--colmap", made);
        outputs.Add("--colmap", made + "/images.txt", "i\n");
    }
    // The one entry is cameras.txt from the group committed before. The group dropped here takes
    // back its own images.txt but not the folder, which it did not make.
    EXPECT_EQ(Snapshot(made).size(), 1u);
}

TEST(CheckOutputFolder, TakesAWritableFolderOrOneThatCanBeMade)
{
    const Folder folder("output-folder");
    const std::string file = folder.Write("file.txt", "x");
    std::filesystem::create_directory(folder / "there");
    std::filesystem::create_symlink(folder / "there", folder / "link");
    const std::string prefix = "cannot write --colmap ";
    // Only the last level of the path may be missing: new is accepted because the folder above it
    // exists, while a/b is refused because a does not.
    const struct
    {
        std::string Path, Message;
        bool Exists;
    } cases[] = {
        {folder / "there", "", true},
        {folder / "link", "", true},
        {folder / "new", "", false},
        {file, prefix + file + ": it is not a folder", false},
        {folder / "a/b", prefix + (folder / "a/b") + ": there is no folder " + (folder / "a"),
         false},
        {"", prefix + ": the folder name is empty", false},
    };
    for (const auto& c : cases)
    {
        // Keeps its false when the call raises an error, which is what Exists means in the refused
        // rows. For new, false is the value returned: the folder can be made but is not there yet.
        bool exists = false;
        EXPECT_EQ(testdata::MessageOf([&] { exists = CheckOutputFolder("--colmap", c.Path); }),
                  c.Message)
            << c.Path;
        EXPECT_EQ(exists, c.Exists) << c.Path;
    }
}

TEST(ResolveOutput, RefusesWhatCannotBeReplacedByARegularFile)
{
    const Folder folder("resolve-output");
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_symlink("loop", folder / "loop");
    const std::string prefix = "cannot write --ply ";
    const struct
    {
        std::string Path, Message;
    } cases[] = {
        {folder / "folder", prefix + (folder / "folder") + ": it is a folder, not a regular file"},
        {"/dev/zero", prefix + "/dev/zero: it is a device, not a regular file"},
        {"/proc/self/fd/1", prefix + "/proc/self/fd/1: it is the standard output"},
        {"", prefix + ": the file name is empty"},
        {folder / "loop", prefix + (folder / "loop") + ": too many symbolic links"},
        {folder / "a/b.ply",
         prefix + (folder / "a/b.ply") + ": there is no folder " + (folder / "a")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testdata::MessageOf([&] { ResolveOutput("--ply", c.Path); }), c.Message);
    // A file nobody may write is refused as a plain write would refuse it; root may write it.
    const std::string locked = folder.Write("locked.ply", "old\n");
    ::chmod(locked.c_str(), 0444);
    EXPECT_EQ(testdata::MessageOf([&] { ResolveOutput("--ply", locked); }),
              ::geteuid() == 0 ? "" : prefix + locked + ": permission denied");
}

TEST(ResolveOutput, TakesTheUsersOwnPipeAndDevNullAsTheyAre)
{
    const Folder folder("resolve-output");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "fifo", folder / "link-to-fifo");
    for (const std::string& path :
         {folder / "fifo", folder / "link-to-fifo", std::string("/dev/null")})
    {
        const auto target = ResolveOutput("--json", path);
        EXPECT_TRUE(target.Direct) << path;
        EXPECT_EQ(target.Final, path);
    }
    EXPECT_FALSE(ResolveOutput("--json", folder / "new.json").Direct);
    // /dev/null twice loses nothing; one FIFO twice would mix two outputs.
    EXPECT_EQ(testdata::MessageOf(
                  [&] {
                      CheckOutputs({}, {{"--ply", "/dev/null"}, {"--json", "/dev/null"}});
                  }),
              "");
    EXPECT_EQ(
        testdata::MessageOf(
            [&] {
                CheckOutputs({}, {{"--ply", folder / "fifo"}, {"--json", folder / "link-to-fifo"}});
            }),
        "--ply and --json are the same file " + (folder / "link-to-fifo"));
}

// A pipe is written to before any file is put in place: when it fails (its reader left, or there
// never was one), every file stays as it was and no temporary is left; when it works, it holds
// the content.
TEST(AtomicOutputs, WritesAPipeFirstAndReplacesNoFileWhenItFails)
{
    const Folder folder("atomic-pipes");
    const std::string old = folder.Write("old.ply", "old\n");
    const std::string fifo = folder / "unread.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto before = Snapshot(folder.Dir);
    const auto previous = std::signal(SIGPIPE, SIG_IGN); // as the programs hold it back
    std::array<int, 2> left{}, read{};
    ASSERT_EQ(::pipe(left.data()), 0);
    ASSERT_EQ(::pipe(read.data()), 0);
    ::close(left[0]);
    const auto end = [](int fd) { return "/proc/self/fd/" + std::to_string(fd); };
    const struct
    {
        std::string Path, Why; // no Why: written
    } cases[] = {
        {end(left[1]), "broken pipe"},
        {fifo, "no program reads from it"},
        {end(read[1]), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Path);
        {
            AtomicOutputs outputs;
            outputs.Add("--ply", old, "new\n");
            outputs.Add("--json", c.Path, "{}\n");
            EXPECT_EQ(testdata::MessageOf([&] { outputs.Commit(); }),
                      c.Why.empty() ? "" : "cannot write --json " + c.Path + ": " + c.Why);
        }
        if (!c.Why.empty())
        {
            EXPECT_EQ(Snapshot(folder.Dir), before);
        }
    }
    std::array<char, 16> text{};
    EXPECT_EQ(::read(read[0], text.data(), text.size()), 3);
    EXPECT_EQ(std::string(text.data()), "{}\n");
    EXPECT_EQ(Read(old), "new\n");
    for (const int fd : {left[1], read[0], read[1]})
        ::close(fd);
    std::signal(SIGPIPE, previous);
}

// Standard output on a pipe: its links lead to "pipe:[N]", no file, and a temporary beside that
// failed late with "no such file"; the pipe itself is what must be refused, at once.
TEST(ResolveOutput, RefusesStandardOutputOnAPipeByWhatTheKernelResolves)
{
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    // Text still in the buffer has to go out before descriptor 1 becomes the pipe, or it would end
    // up in the pipe and be lost.
    std::fflush(stdout);
    // Keeps the real standard output open under a second number, so that it can be put back.
    const int saved = ::dup(1);
    ASSERT_GE(saved, 0);
    ::dup2(pipe[1], 1);
    // Collected while descriptor 1 is the pipe and compared only after it is restored, since a
    // failing expectation in between would print its report into the pipe.
    std::vector<std::string> messages;
    for (const char* path : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"})
        messages.push_back(testdata::MessageOf([&] { ResolveOutput("--json", path, "; hint"); }));
    ::dup2(saved, 1);
    // Descriptor 1 is a copy of saved again and stays open when saved is closed.
    for (const int fd : {saved, pipe[0], pipe[1]})
        ::close(fd);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "cannot write --json /dev/stdout: it is the standard output; hint",
                            "cannot write --json /proc/self/fd/1: it is the standard output; hint",
                            "cannot write --json /dev/fd/1: it is the standard output; hint"}));
}

TEST(CheckOutputs, RefusesAnOutputThatIsAnInputOrAnotherOutput)
{
    const Folder folder("check-outputs");
    const std::string picture = folder.Write("view1.bmp", "picture");
    std::filesystem::create_symlink(picture, folder / "link.bmp");
    // A hard link is a second name of equal standing, with nothing to resolve: only the identity
    // of the file, not its path, shows that it is the picture.
    std::filesystem::create_hard_link(picture, folder / "hard.bmp");
    // The second input, b.bmp, is never created, so the check must also cope with an input that
    // does not exist.
    const std::vector<NamedFile> inputs = {{"IMAGE1", picture}, {"IMAGE2", folder / "b.bmp"}};
    const std::string fresh = folder / "new.ply";
    // Another spelling of fresh: "/./" adds nothing and "sub/.." leads back. As new.ply does not
    // exist, there is no file identity to compare, and the two outputs can only be matched by
    // where their paths lead.
    const std::string sameFresh = folder.Dir.string() + "/./sub/../new.ply";
    // The system can walk through "sub/.." only if sub exists.
    std::filesystem::create_directory(folder / "sub");
    // The message names the earlier file first, inputs before outputs, and ends with the path as
    // given for the later one.
    const struct
    {
        std::vector<NamedFile> Outputs;
        std::string Message;
    } cases[] = {
        {{{"--ply", picture}}, "IMAGE1 and --ply are the same file " + picture},
        {{{"--ply", folder / "link.bmp"}},
         "IMAGE1 and --ply are the same file " + (folder / "link.bmp")},
        {{{"--json", folder / "hard.bmp"}},
         "IMAGE1 and --json are the same file " + (folder / "hard.bmp")},
        {{{"--ply", fresh}, {"--json", sameFresh}},
         "--ply and --json are the same file " + sameFresh},
        {{{"--ply", fresh}, {"--json", folder / "new.json"}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testdata::MessageOf([&] { CheckOutputs(inputs, c.Outputs); }), c.Message);
    // The entries view1.bmp, link.bmp, hard.bmp and sub: checking an output must not create it.
    EXPECT_EQ(Snapshot(folder.Dir).size(), 4u);
}

} // namespace
} // namespace platform
