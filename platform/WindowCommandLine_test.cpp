// SPDX-License-Identifier: BSD-3-Clause
#include "platform/WindowCommandLine.h"

#include "platform/ProgramVersion.h"

#include <gtest/gtest.h>

#include <sstream>

namespace platform
{
namespace
{

WindowCommandLine Program()
{
    return {.Program = "viewer",
            .Operands = "[FIRST [SECOND]]",
            .OperandWords = "pictures",
            .MaxOperands = 2,
            .About = "Opens the viewer.\n",
            .Switches = {{.Name = "faster", .Value = nullptr, .Help = "draw faster"}}};
}

struct Reading
{
    WindowStart Start;
    std::string Out, Err;
};

Reading Read(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    Reading r{ReadWindowCommandLine(Program(), arguments, out, err), "", ""};
    r.Out = out.str();
    r.Err = err.str();
    return r;
}

using Words = std::vector<std::string>;

TEST(ReadWindowCommandLine, GivesTheFilesAndSwitchesOrEndsWithTheirStatus)
{
    const std::string usage = "usage: viewer [options] [FIRST [SECOND]]\n";
    const struct
    {
        Words Arguments;
        Words Operands;
        bool Faster;
        std::optional<int> Status;
        std::string Err; // exact; the help's and the version's texts are checked below
    } cases[] = {
        {{}, {}, false, std::nullopt, ""},
        {{"a.bmp", "--faster", "b.bmp"}, {"a.bmp", "b.bmp"}, true, std::nullopt, ""},
        {{"--fa", "--", "-c.bmp"}, {"-c.bmp"}, true, std::nullopt, ""},
        {{"-"}, {"-"}, false, std::nullopt, ""},
        // Nothing after --help or --version is read: the help is printed whatever follows.
        {{"--help", "--bogus"}, {}, false, 0, ""},
        {{"-h"}, {}, false, 0, ""},
        {{"a.bmp", "--vers"}, {"a.bmp"}, false, 0, ""},
        {{"--bogus"},
         {},
         false,
         UsageStatus,
         "viewer: unknown option --bogus (--help lists the options)\n" + usage},
        {{"-x"},
         {},
         false,
         UsageStatus,
         "viewer: unknown option -x (--help lists the options)\n" + usage},
        {{"--faster=yes"},
         {},
         true,
         UsageStatus,
         "viewer: --faster takes no value: --faster=yes\n" + usage},
        {{"a", "b", "c\nd"},
         {"a", "b"},
         false,
         UsageStatus,
         "viewer: too many arguments: c\\nd\n" + usage},
        {{"--faster", "--faster"}, {}, true, 1, "viewer: --faster is given twice\n" + usage},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const auto r = Read(c.Arguments);
        EXPECT_EQ(r.Start.ExitStatus, c.Status);
        EXPECT_EQ(r.Err, c.Err);
        if (c.Status)
            continue;
        EXPECT_EQ(r.Start.Operands, c.Operands);
        EXPECT_EQ(r.Start.Switches, std::vector<bool>{c.Faster});
        EXPECT_EQ(r.Out, "");
    }
}

TEST(ReadWindowCommandLine, PrintsTheHelpAndTheVersionOnStandardOutput)
{
    const auto help = Read({"--help"});
    EXPECT_EQ(help.Out, WindowHelp(Program()));
    EXPECT_EQ(help.Out.rfind("usage: viewer [options] [FIRST [SECOND]]\n\nOpens the viewer.\n\n"
                             "options:\n  --faster           draw faster\n",
                             0),
              0u)
        << help.Out;
    for (const char* option : {"  -h, --help", "  --version", "  --   "})
        EXPECT_NE(help.Out.find(std::string("\n") + option), std::string::npos) << option;
    EXPECT_EQ(Read({"--version"}).Out, VersionText("viewer"));
    WindowCommandLine bare = Program();
    bare.Operands.clear();
    EXPECT_EQ(WindowUsage(bare), "usage: viewer [options]");
}

TEST(ReadWindowCommandLine, AStandardOutputThatCannotBeWrittenEndsWithStatusOne)
{
    std::ostringstream out, err;
    out.setstate(std::ios::badbit);
    const auto start = ReadWindowCommandLine(Program(), {"--help"}, out, err);
    EXPECT_EQ(start.ExitStatus, 1);
    EXPECT_EQ(err.str(), "viewer: cannot write to standard output\n");
}

// The lines help2man and Debian's tools read: the name and version first, then the copyright
// holder and the licence.
TEST(VersionText, NamesTheProgramItsVersionHolderAndLicence)
{
    std::istringstream lines(VersionText("merivon"));
    std::string first, copyright, licence, free, warranty, more;
    std::getline(lines, first);
    std::getline(lines, copyright);
    std::getline(lines, licence);
    std::getline(lines, free);
    std::getline(lines, warranty);
    EXPECT_EQ(first, "merivon " + ProjectVersion());
    EXPECT_NE(ProjectVersion().find('.'), std::string::npos);
    EXPECT_EQ(copyright, "Copyright (C) 2026-2027 The Vistrel and Merivon developers");
    EXPECT_EQ(licence, "License BSD-3-Clause: <https://spdx.org/licenses/BSD-3-Clause.html>");
    EXPECT_EQ(free, "This is free software: you are free to change and redistribute it.");
    EXPECT_EQ(warranty, "There is NO WARRANTY, to the extent permitted by law.");
    EXPECT_FALSE(std::getline(lines, more));
}

} // namespace
} // namespace platform
