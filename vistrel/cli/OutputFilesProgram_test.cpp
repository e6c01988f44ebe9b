// SPDX-License-Identifier: BSD-3-Clause
// The output files of the running vistrel-calibrate, with its worker threads, under signals and
// a failing disk: its writer's system calls are watched, slowed or failed by the output seam
// (testing/OutputSeam.cpp), preloaded into the program.

#include "testing/TestFolder.h"

#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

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
    bool Hung = false;
    std::vector<std::string> Errors;
};

struct Started
{
    pid_t Child = -1;
    std::string Errors; // the file its standard error goes to
};

// The program with the seam preloaded and these settings ("NAME=VALUE") in its environment,
// started with a file-size limit (bytes; 0: none) and without core files (some of the signals
// dump one by default); its standard output goes to /dev/null or to the descriptor output.
Started StartWithSeam(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& settings, rlim_t sizeLimit = 0,
                      int output = -1)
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

    static std::atomic<int> runs{0};
    Started run;
    run.Errors = testing::TempDir() + "/output-seam-stderr-" + std::to_string(::getpid()) + "-" +
                 std::to_string(runs++);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output < 0)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_addopen(&actions, 2, run.Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The limits are the spawning thread's to hand on: set around the spawn, then restored.
    static std::mutex limits;
    const std::lock_guard<std::mutex> held(limits);
    rlimit core{}, size{};
    ::getrlimit(RLIMIT_CORE, &core);
    ::getrlimit(RLIMIT_FSIZE, &size);
    const rlimit noCore{0, core.rlim_max}, limited{sizeLimit, size.rlim_max};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (sizeLimit > 0)
        ::setrlimit(RLIMIT_FSIZE, &limited);
    if (::posix_spawn(&run.Child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        run.Child = -1;
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::setrlimit(RLIMIT_CORE, &core);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// How it ended; one that has not after the deadline is killed and reported as hung.
Ending WaitFor(const Started& run, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    Ending ending;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + deadline;
    pid_t ended = 0;
    while (run.Child > 0 && (ended = ::waitpid(run.Child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (run.Child > 0 && ended == 0)
    {
        ::kill(run.Child, SIGKILL);
        ::waitpid(run.Child, &status, 0);
        ending.Hung = true;
    }
    else if (ended == run.Child)
    {
        if (WIFEXITED(status))
            ending.Status = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            ending.Signal = WTERMSIG(status);
    }
    std::istringstream lines(Read(run.Errors));
    for (std::string line; std::getline(lines, line);)
        ending.Errors.push_back(line);
    std::filesystem::remove(run.Errors);
    return ending;
}

Ending RunWithSeam(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings, rlim_t sizeLimit = 0)
{
    return WaitFor(StartWithSeam(arguments, settings, sizeLimit));
}

// A folder with the old outputs of a run: a PLY, a JSON and a model, each file's content its
// own name.
struct OldOutputs
{
    explicit OldOutputs(const std::string& name = "output-seam") : Dir(name)
    {
        std::filesystem::create_directory(Model);
        for (const auto& file : Files)
            std::ofstream(file) << file;
    }
    Folder Dir;
    std::string Model = Dir / "model";
    std::vector<std::string> Files = {
        Dir / "points.ply",     Dir / "cameras.json",    Model + "/cameras.txt",
        Model + "/images.txt",  Model + "/points3D.txt", Model + "/database.db",
        Model + "/cameras.bin", Model + "/images.bin",   Model + "/points3D.bin"};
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

TEST(OutputFilesProgram, AnyTerminatingSignalAtAnyStepLeavesAllOldOrAllNewAndNoTemporary)
{
    // The outputs are made in the order of the arguments, the model's seven files last; each
    // rename is slowed, so that the signal comes while the renames are under way. A signal
    // during them waits until every file is in place.
    const struct
    {
        int Signal;
        std::string At, Outputs;
    } cases[] = {
        {SIGTERM, "mkostemp 1", "old"},   {SIGINT, "mkostemp 5", "old"},
        {SIGHUP, "mkostemp 3", "old"},    {SIGQUIT, "mkostemp 2", "old"},
        {SIGVTALRM, "mkostemp 4", "old"}, {SIGRTMIN + 2, "mkostemp 6", "old"},
        {SIGTERM, "rename 1", "new"},     {SIGUSR1, "rename 3", "new"},
        {SIGUSR2, "rename 5", "new"},     {SIGALRM, "rename 2", "new"},
        {SIGPIPE, "rename 2", "new"},     {SIGXCPU, "rename 4", "new"},
        {SIGXFSZ, "rename 6", "new"},     {SIGPROF, "rename 1", "new"},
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

// Signals at random moments of the whole run, most before the outputs (while the worker threads
// allocate), as a user's ^C or a scheduler's kill come: every run ends, by the signal or having
// finished, with all old or all new outputs and no temporary.
TEST(OutputFilesProgram, SignalsAtRandomEarlyMomentsAlwaysEndTheRunCleanly)
{
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU};
    std::mt19937 random(35);
    std::uniform_int_distribution<int> moment(0, 400); // ms; a whole run takes about 500
    constexpr int Rounds = 6, AtOnce = 7;
    for (int round = 0; round < Rounds; ++round)
    {
        std::vector<std::unique_ptr<OldOutputs>> outputs;
        std::vector<Started> runs;
        std::vector<int> sent;
        for (int k = 0; k < AtOnce; ++k)
        {
            outputs.push_back(std::make_unique<OldOutputs>("signals-" + std::to_string(k)));
            runs.push_back(StartWithSeam(outputs.back()->Arguments(), {}));
            sent.push_back(signals[(round + k) % std::size(signals)]);
        }
        std::vector<int> delays;
        for (int k = 0; k < AtOnce; ++k)
            delays.push_back(moment(random));
        const auto start = std::chrono::steady_clock::now();
        std::vector<int> order(AtOnce);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return delays[a] < delays[b]; });
        for (const int k : order)
        {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(delays[k]));
            ::kill(runs[k].Child, sent[k]);
        }
        for (int k = 0; k < AtOnce; ++k)
        {
            SCOPED_TRACE("signal " + std::to_string(sent[k]) + " after " +
                         std::to_string(delays[k]) + " ms");
            const auto ending = WaitFor(runs[k]);
            EXPECT_FALSE(ending.Hung);
            EXPECT_TRUE(ending.Signal == sent[k] || ending.Status == 0)
                << ending.Signal << " " << ending.Status;
            const std::string state = outputs[k]->Outputs();
            EXPECT_TRUE(state == (ending.Status == 0 ? "new" : "old") || state == "new") << state;
            EXPECT_EQ(outputs[k]->Names(), AllNames);
        }
    }
}

// Past the file-size limit (ulimit -f) a write fails instead of the program ending by SIGXFSZ:
// one line says so, the old files stay, no temporary is left.
TEST(OutputFilesProgram, AWritePastTheFileSizeLimitLeavesTheOldFilesAndSaysSoInOneLine)
{
    const OldOutputs outputs;
    const auto ending = RunWithSeam(outputs.Arguments(), {}, 4096);
    EXPECT_EQ(ending.Status, 1);
    EXPECT_EQ(ending.Errors, std::vector<std::string>{"vistrel-calibrate: cannot write --ply " +
                                                      outputs.Files[0] + ": file too large"});
    EXPECT_EQ(outputs.Outputs(), "old");
    EXPECT_EQ(outputs.Names(), AllNames);
}

// A reader that left (| true, | head -1): the write fails instead of the program ending by
// SIGPIPE, and the one line and exit status 1 that the help promises follow; no file changes.
TEST(OutputFilesProgram, AStandardOutputWhoseReaderLeftIsOneLineAndExitStatus1)
{
    const OldOutputs outputs;
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
    ::close(pipe[0]);
    const auto ending = WaitFor(StartWithSeam(outputs.Arguments(), {}, 0, pipe[1]));
    ::close(pipe[1]);
    EXPECT_EQ(ending.Status, 1);
    EXPECT_EQ(ending.Errors,
              std::vector<std::string>{"vistrel-calibrate: cannot write to standard output"});
    EXPECT_EQ(outputs.Outputs(), "old");
    EXPECT_EQ(outputs.Names(), AllNames);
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
