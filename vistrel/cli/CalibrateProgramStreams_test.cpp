// SPDX-License-Identifier: BSD-3-Clause
#include "CalibrateCommand.h"
#include "CalibrateTesting.h"

#include <gtest/gtest.h>

namespace vistrel
{
namespace
{

using namespace calibratetest;

TEST(VistrelCalibrateProgram, WritesThroughALinkAndKeepsTheFilesMode)
{
    const Folder folder("vistrel-calibrate-modes");
    const std::string target = folder.Write("target.ply", "old\n");
    ::chmod(target.c_str(), 0640);
    std::filesystem::create_symlink("target.ply", folder / "link.ply");
    const std::string locked = folder.Write("locked.json", "old\n");
    ::chmod(locked.c_str(), 0444);
    const auto run = RunProgram(Concat(Temple(), {"--ply", folder / "link.ply", "--json", locked}));
    if (::geteuid() != 0)
    {
        // As a plain write would: a file without write permission is not replaced.
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: cannot write --json " +
                                                       locked + ": permission denied"});
        EXPECT_EQ(Read(target), "old\n");
        return;
    }
    ASSERT_EQ(run.Status, 0);
    EXPECT_TRUE(S_ISLNK(ModeOf(folder / "link.ply")));
    EXPECT_EQ(ReadLines(target).at(0), "ply");
    EXPECT_EQ(ModeOf(target) & 0777, 0640u);
    EXPECT_EQ(ReadLines(locked).at(0), "{");
    EXPECT_EQ(ModeOf(locked) & 0777, 0444u);
    EXPECT_EQ(Snapshot(folder.Dir).size(), 3u);
}

TEST(VistrelCalibrateProgram, ConcurrentRunsOnOnePlyAllSucceedWithAWholeFile)
{
    const Folder folder("vistrel-calibrate-concurrent");
    const std::string ply = folder / "points.ply";
    std::string command;
    for (const auto& view : Temple())
        command.append(" ").append(Quoted(view));
    command = std::string(VISTREL_CALIBRATE_PROGRAM) + command + " --ply " + Quoted(ply) +
              " >/dev/null 2>&1";
    // Eight runs at once, each writing its status into a file of its own.
    std::string script;
    for (int k = 0; k < 8; ++k)
        script += "(" + command + "; echo $? >" + Quoted(folder / ("status" + std::to_string(k))) +
                  ") & ";
    ASSERT_EQ(std::system(("sh -c " + Quoted(script + "wait")).c_str()), 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Read(folder / ("status" + std::to_string(k))), "0\n") << k;
    const auto lines = ReadLines(ply);
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[3], "element vertex " + std::to_string(lines.size() - 8));
    EXPECT_EQ(Snapshot(folder.Dir).size(), 9u); // the PLY and the statuses, no temporary
}

// A standard stream named as a file is refused before any work: the log that standard output
// appends to keeps its content and gets no line.
TEST(VistrelCalibrateProgram, NeverWritesOverAStandardStreamAndAFailedOneIsAnError)
{
    const Folder folder("vistrel-calibrate-stdout");
    const std::string ply = folder / "points.ply";
    const std::string log = folder.Write("mylog.txt", "my log\n");
    const auto before = Snapshot(folder.Dir);
    const std::string hint = "; name it - to write to standard output";
    const std::string isOutput = ": it is the standard output" + hint;
    const struct
    {
        std::vector<std::string> Arguments;
        std::string Redirect, Message;
    } cases[] = {
        {Concat(Temple(), {"--ply", ply}), ">/dev/full", "cannot write to standard output"},
        {Concat(Temple(), {"--ply", ply}), ">&-", "standard output is closed"},
        {{"--help"}, ">/dev/full", "cannot write to standard output"},
        {Concat(Temple(), {"--json", "/dev/stdout"}), ">>" + log,
         "cannot write --json /dev/stdout" + isOutput},
        {Concat(Temple(), {"--json", "/proc/self/fd/1"}), ">>" + log,
         "cannot write --json /proc/self/fd/1" + isOutput},
        {Concat(Temple(), {"--ply", ply, "--json", log}), ">>" + log,
         "cannot write --json " + log + isOutput},
        {Concat(Temple(), {"--ply", "/dev/stderr"}), ">>" + log,
         "cannot write --ply /dev/stderr: it is the standard error" + hint},
        {Concat(Temple(), {"--ply", "/dev/tty"}), ">>" + log,
         "cannot write --ply /dev/tty: it is a device, not a regular file" + hint},
        {Concat(Temple(), {"--json", "-", "--refine", "--ply-linear", "-"}), ">>" + log,
         "--ply-linear and --json cannot both go to standard output (-)"},
        // Standard output is written first: when it fails, no named file is replaced.
        {Concat(Temple(), {"--quiet", "--ply", "-", "--json", log}), ">/dev/full",
         "cannot write to standard output"},
    };
    for (const auto& c : cases)
    {
        const auto run = RunProgram(c.Arguments, c.Redirect);
        EXPECT_EQ(run.Status, 1) << c.Redirect;
        EXPECT_EQ(run.Errors, std::vector<std::string>{"vistrel-calibrate: " + c.Message});
    }
    EXPECT_EQ(Snapshot(folder.Dir), before);
}

// With "-" the output goes to standard output, the same bytes a file gets, and the log lines
// go to standard error; nothing reaches standard output when the run fails.
// /dev/null and the user's own pipe are written to as they are (they cannot be replaced), even
// when standard output goes to /dev/null too.
TEST(VistrelCalibrateProgram, WritesToDevNullAndToAPipeOfTheUsersAsTheyAre)
{
    const Folder folder("vistrel-calibrate-pipes");
    const std::string fifo = folder / "json.fifo", ply = folder / "points.ply";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] { read = Read(fifo); }); // until the program closes the FIFO
    const auto run = RunProgram(Concat(Temple(), {"--quiet", "--json", fifo, "--ply", "/dev/null",
                                                  "--ply-linear", ply, "--refine"}));
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // when it never opened it
    if (unblock >= 0)
        ::close(unblock);
    reader.join();
    EXPECT_EQ(run.Status, 0);
    ExpectSummary(run, "refined: focal ");
    EXPECT_EQ(read.rfind("{\n  \"fundamentalMatrix\": [", 0), 0u);
    EXPECT_EQ(Read(ply).rfind("ply\n", 0), 0u);
    EXPECT_EQ(ModeOf(fifo) & S_IFMT, static_cast<mode_t>(S_IFIFO)); // still the user's FIFO
}

TEST(VistrelCalibrateProgram, WritesAnOutputNamedMinusToStandardOutput)
{
    const Folder folder("vistrel-calibrate-minus");
    const std::string out = folder / "out";
    const auto plain =
        RunProgram(Concat(Temple(), {"--json", folder / "run.json", "--ply", folder / "run.ply"}),
                   OutputTo(out));
    ASSERT_EQ(plain.Status, 0);
    ExpectSummary(plain, "linear: focal ");
    const auto log = ReadLines(out);
    ASSERT_GT(log.size(), 100u);
    // The JSON as an object, but for the options it records (the names of the outputs differ).
    const auto result = [](const std::string& text)
    {
        QJsonParseError error;
        QJsonObject root =
            QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(root.take("options").toObject().size(), 10);
        return root;
    };
    const QJsonObject json = result(Read(folder / "run.json"));
    ASSERT_TRUE(json.contains("fundamentalMatrix"));

    const struct
    {
        std::vector<std::string> Arguments;
        std::vector<std::string> Errors; // the log lines, which go to standard error
    } cases[] = {
        {{"--json", "-"}, Concat(log, plain.Errors)},
        {{"--ply", "-"}, Concat(log, plain.Errors)},
        {{"--quiet", "--json", "-"}, plain.Errors},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const auto run = RunProgram(Concat(Temple(), c.Arguments), OutputTo(out));
        ASSERT_EQ(run.Status, 0);
        EXPECT_EQ(run.Errors, c.Errors);
        if (c.Arguments[0] == "--ply")
            EXPECT_EQ(Read(out), Read(folder / "run.ply"));
        else
            EXPECT_EQ(result(Read(out)), json);
    }

    const auto failed =
        RunProgram(Concat(Temple(), {"--min-distance", "5000", "--json", "-"}), OutputTo(out));
    EXPECT_EQ(failed.Status, 1);
    EXPECT_EQ(Read(out), "");
    ASSERT_FALSE(failed.Errors.empty());
    EXPECT_EQ(failed.Errors.back().rfind("vistrel-calibrate: The minimum distance", 0), 0u);
}

} // namespace
} // namespace vistrel
