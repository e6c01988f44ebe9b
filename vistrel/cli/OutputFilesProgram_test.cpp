// SPDX-License-Identifier: BSD-3-Clause
// The output files of the running vistrel-calibrate, with its worker threads, under signals and
// a failing disk: its writer's system calls are watched, slowed or failed by the output seam
// (testing/OutputSeam.cpp), preloaded into the program.

#include "testing/TestFolder.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace vistrel
{
namespace
{

using testfolder::Folder;
using testfolder::Read;
using testfolder::Snapshot;

struct Ending
{
    int Status = -1; // the exit status, when it exited
    int Signal = 0;  // the signal that ended it, when one did
    std::vector<std::string> Errors;
};

// The program with the seam preloaded and these settings ("NAME=VALUE") in its environment.
Ending RunWithSeam(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings)
{
    std::vector<std::string> environment = settings;
    environment.push_back(std::string("LD_PRELOAD=") + VISTREL_OUTPUT_SEAM);
    // A sanitized program wants its runtime first among the libraries; the seam comes first here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                          ":verify_asan_link_order=0");
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0 &&
            std::strncmp(*entry, "LD_PRELOAD=", 11) != 0)
            environment.emplace_back(*entry);
    std::vector<std::string> command = {VISTREL_CALIBRATE_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto pointers = [](std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (auto& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    auto argv = pointers(command), envp = pointers(environment);

    const std::string errors =
        testing::TempDir() + "/output-seam-stderr-" + std::to_string(::getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Ending ending;
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child)
        return ending;
    if (WIFEXITED(status))
        ending.Status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        ending.Signal = WTERMSIG(status);
    std::istringstream lines(Read(errors));
    for (std::string line; std::getline(lines, line);)
        ending.Errors.push_back(line);
    std::filesystem::remove(errors);
    return ending;
}

// A folder with the old outputs of a run: a PLY, a JSON and a model, each file's content its
// own name.
struct OldOutputs
{
    Folder Dir{"output-seam"};
    std::string Model = Dir / "model";
    std::vector<std::string> Files = {
        Dir / "points.ply",     Dir / "cameras.json",    Model + "/cameras.txt",
        Model + "/images.txt",  Model + "/points3D.txt", Model + "/database.db",
        Model + "/cameras.bin", Model + "/images.bin",   Model + "/points3D.bin"};
    OldOutputs()
    {
        std::filesystem::create_directory(Model);
        for (const auto& file : Files)
            std::ofstream(file) << file;
    }
    std::vector<std::string> Arguments() const
    {
        std::vector<std::string> arguments;
        for (const char* view : {"view1.bmp", "view2.bmp", "view3.bmp"})
            arguments.push_back(testdata::Samples(std::string("triplet-temple/") + view));
        arguments.insert(arguments.end(),
                         {"--refine", "--ply", Files[0], "--json", Files[1], "--colmap", Model});
        return arguments;
    }
    // "old", "new", or what is mixed; and every name in the two folders, so that a temporary
    // left over shows.
    std::string Outputs() const
    {
        std::string old, fresh;
        for (const auto& file : Files)
            (Read(file) == file ? old : fresh) += " " + file;
        return fresh.empty() ? "old" : old.empty() ? "new" : "old:" + old + "; new:" + fresh;
    }
    std::string Names() const
    {
        std::string names;
        for (const auto& folder : {Dir.Dir, std::filesystem::path(Model)})
            for (const auto& [name, kind] : Snapshot(folder))
                names += name + " ";
        return names;
    }
};

const std::string AllNames = "cameras.json model points.ply cameras.bin cameras.txt database.db "
                             "images.bin images.txt points3D.bin points3D.txt ";

TEST(OutputFilesProgram, ASignalToAnyThreadAtAnyStepLeavesAllOldOrAllNewAndNoTemporary)
{
    // The outputs are made in the order of the arguments, the model's seven files last; each
    // rename is slowed, so that the signal comes while the renames are under way.
    const struct
    {
        int Signal;
        std::string At, Outputs;
    } cases[] = {
        {SIGTERM, "mkostemp 1 worker", "old"}, {SIGINT, "mkostemp 5 worker", "old"},
        {SIGHUP, "mkostemp 3 main", "old"},    {SIGTERM, "rename 1 worker", "new"},
        {SIGINT, "rename 3 main", "new"},      {SIGHUP, "rename 5 worker", "new"},
        {SIGPIPE, "rename 2 process", "new"},  {SIGTERM, "rename 4 process", "new"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.Signal) + " at " + c.At);
        const OldOutputs outputs;
        const auto ending = RunWithSeam(
            outputs.Arguments(), {"OUTPUT_SEAM_SIGNAL=" + std::to_string(c.Signal) + " " + c.At,
                                  "OUTPUT_SEAM_RENAME_DELAY=50000"});
        EXPECT_EQ(ending.Signal, c.Signal); // ended as by the signal's own default action
        EXPECT_EQ(ending.Errors, std::vector<std::string>{});
        EXPECT_EQ(outputs.Outputs(), c.Outputs);
        EXPECT_EQ(outputs.Names(), AllNames);
    }
}

TEST(OutputFilesProgram, SyncsEachTemporaryToTheDiskBeforeItReplacesTheOldFile)
{
    const OldOutputs outputs;
    const std::string log = outputs.Dir / "calls.log";
    const auto ending = RunWithSeam(outputs.Arguments(), {"OUTPUT_SEAM_LOG=" + log});
    ASSERT_EQ(ending.Status, 0);
    EXPECT_EQ(outputs.Outputs(), "new");
    std::istringstream calls(Read(log));
    std::vector<std::string> synced;
    int renames = 0;
    for (std::string call, path, target; calls >> call >> path;)
        if (call == "fsync")
            synced.push_back(path);
        else
        {
            calls >> target;
            ++renames;
            EXPECT_TRUE(std::find(synced.begin(), synced.end(), path) != synced.end())
                << path << " replaced " << target << " before it was synced";
        }
    EXPECT_EQ(renames, 9);
}

TEST(OutputFilesProgram, AFailingSyncLeavesTheOldFilesAndNoTemporaryAndSaysWhyInOneLine)
{
    const OldOutputs outputs;
    const auto before = Snapshot(outputs.Dir.Dir);
    const auto ending =
        RunWithSeam(outputs.Arguments(), {"OUTPUT_SEAM_FSYNC_ERROR=" + std::to_string(EIO)});
    EXPECT_EQ(ending.Status, 1);
    EXPECT_EQ(ending.Errors, std::vector<std::string>{"vistrel-calibrate: cannot write --ply " +
                                                      outputs.Files[0] + ": input/output error"});
    EXPECT_EQ(outputs.Outputs(), "old");
    EXPECT_EQ(Snapshot(outputs.Dir.Dir), before);
    EXPECT_EQ(outputs.Names(), AllNames);
}

} // namespace
} // namespace vistrel
