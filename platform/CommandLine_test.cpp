// SPDX-License-Identifier: BSD-3-Clause
#include "platform/CommandLine.h"

#include "testing/ErrorMessage.h"

#include <gtest/gtest.h>

#include <sstream>

namespace platform
{
namespace
{

// The names overlap: --s and --si fit size, side and sieve, while --sid fits only side and --sie
// only sieve. The ambiguity messages name them in the order of these rows, and only tag may be
// repeated.
constexpr CommandLineOption Table[] = {
    {.Name = "size", .Value = "WIDTH HEIGHT", .Help = "the size", .Needs = "two numbers"},
    {.Name = "side", .Value = "S", .Help = "a side"},
    {.Name = "sieve", .Value = nullptr, .Help = "a switch"},
    {.Name = "tag", .Value = "T", .Help = "a tag", .Repeatable = true},
    HelpOption,
};

// What a reading gives: "NAME=VALUE,VALUE" for an option, the operand as it is, in order.
std::vector<std::string> Read(const std::vector<std::string>& arguments)
{
    std::vector<std::string> read;
    ReadCommandLine(
        arguments, Table,
        [&](std::size_t k, const std::vector<std::string>& values)
        {
            // A switch has no values and stays a bare "sieve="; an empty value looks the same, so
            // --tag= gives "tag=".
            std::string item = std::string(Table[k].Name) + "=";
            for (std::size_t v = 0; v < values.size(); ++v)
                item += (v ? "," : "") + values[v];
            read.push_back(item);
        },
        [&](const std::string& operand) { read.push_back(operand); });
    return read;
}

using Items = std::vector<std::string>;

TEST(ReadCommandLine, ReadsOptionsAndOperandsInTheirOrder)
{
    const struct
    {
        Items Arguments, Read;
    } cases[] = {
        {{"a", "--size", "3", "4", "-", "--side=-", "b"}, {"a", "size=3,4", "-", "side=-", "b"}},
        {{"--size=3", "4", "--sie", "--tag", "x", "--ta=y"},
         {"size=3,4", "sieve=", "tag=x", "tag=y"}},
        {{"--side", "-5", "--tag="}, {"side=-5", "tag="}},
        {{"--size", "3", "4"}, {"size=3,4"}}, // the last value the last argument
        {{"--side=a=b", "--", "--size", "-h", "--"}, {"side=a=b", "--size", "-h", "--"}},
        {{"a", "-h", "--bogus", "--size"}, {"a", "help="}},
        {{"--he"}, {"help="}},
        {{}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        EXPECT_EQ(Read(c.Arguments), c.Read);
    }
}

TEST(ReadCommandLine, RefusesWhatIsNoOptionOfTheTable)
{
    const std::string seeHelp = " (--help lists the options)";
    const struct
    {
        Items Arguments;
        std::string Message;
        bool Usage = true;
    } cases[] = {
        {{"--s", "1"}, "ambiguous option --s: --size, --side or --sieve" + seeHelp},
        {{"--si=1"}, "ambiguous option --si: --size, --side or --sieve" + seeHelp},
        {{"--sid"}, "--side needs a value"},
        {{"--size", "3"}, "--size needs two numbers"},
        {{"--size=3", "--side", "1"}, "--size needs two numbers, not --side"},
        {{"--side", "--tag"}, "--side needs a value, not --tag"},
        {{"--sieve=no"}, "--sieve takes no value: --sieve=no"},
        {{"--help=me"}, "--help takes no value: --help=me"},
        {{"--colour"}, "unknown option --colour" + seeHelp},
        {{"--=x"}, "unknown option --" + seeHelp},
        // Names that hold "e" without beginning with it: no option begins with it.
        {{"--e"}, "unknown option --e" + seeHelp},
        {{"-x"}, "unknown option -x" + seeHelp},
        {{"-sieve"}, "unknown option -sieve" + seeHelp},
        {{"--side", "1", "--sid", "2"}, "--side is given twice", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        bool usage = false;
        try
        {
            Read(c.Arguments);
        }
        catch (const UsageError&)
        {
            usage = true;
        }
        catch (const PlatformError&)
        {
        }
        EXPECT_EQ(usage, c.Usage);
        EXPECT_EQ(testdata::MessageOf([&] { Read(c.Arguments); }), c.Message);
    }
}

// The C library keeps its place in globals: a reading stopped in the middle of an argument, or
// after "--", leaves nothing to the next one.
TEST(ReadCommandLine, StartsEachReadingAfresh)
{
    EXPECT_EQ(Read({"-hx"}), Items{"help="});
    EXPECT_THROW(Read({"a", "-xh", "b"}), UsageError);
    // The h left unread in -xh must not turn up here.
    EXPECT_EQ(Read({"b", "--side", "1"}), (Items{"b", "side=1"}));
    EXPECT_EQ(Read({"--", "c"}), Items{"c"});
    EXPECT_EQ(Read({"d", "--tag", "t"}), (Items{"d", "tag=t"}));
}

TEST(OptionsHelp, SetsEveryOptionAndItsValueBeforeItsWrappedHelp)
{
    // The rows keep bare pointers into these strings, so both must outlive the table's use.
    const std::string words = "one two three four five six seven eight nine ten eleven twelve";
    const std::string twice = words + " " + words;
    const CommandLineOption table[] = {
        {.Name = "size", .Value = "WIDTH HEIGHT", .Help = "the size"},
        {.Name = "a-rather-long-name", .Value = "VALUE", .Help = words.c_str()},
        {.Name = "v", .Value = nullptr, .Help = twice.c_str()},
        HelpOption,
    };
    // The first row takes 21 characters, which leaves three blanks before column 24; the second
    // takes 28, so its help moves to the next line.
    std::istringstream help(OptionsHelp(table, 24, "files"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(help, line);)
    {
        EXPECT_LE(line.size(), 96u) << line;
        lines.push_back(line);
    }
    // Stops here when lines are missing, since the indices below reach 7.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "  --size WIDTH HEIGHT   the size");
    EXPECT_EQ(lines[1], "  --a-rather-long-name VALUE");
    EXPECT_EQ(lines[2], std::string(24, ' ') + words);
    EXPECT_EQ(lines[3].substr(0, 24 + 3), "  --v" + std::string(19, ' ') + "one");
    EXPECT_EQ(lines[4].find_first_not_of(' '), 24u);
    EXPECT_EQ(lines[5], "  -h, --help            print this help and exit");
    EXPECT_EQ(lines[6], "  --" + std::string(20, ' ') +
                            "the arguments after it are files, even if they start with \"-\"");
    EXPECT_EQ(lines[7], "");
}

// The boundaries of the layout: a help line of exactly the width stays whole, and a head two
// blanks short of the column keeps its help beside it.
TEST(OptionsHelp, KeepsALineOfExactlyTheWidthAndAHeadTwoShortOfTheColumn)
{
    const std::string help = std::string(96 - 24 - 2, 'a') + " b c";
    const CommandLineOption table[] = {
        {.Name = "eighteen-long-name", .Value = nullptr, .Help = help.c_str()},
    };
    std::istringstream text(OptionsHelp(table, 24, "files"));
    std::string first, second;
    std::getline(text, first);
    std::getline(text, second);
    EXPECT_EQ(first, "  --eighteen-long-name  " + std::string(70, 'a') + " b");
    EXPECT_EQ(first.size(), 96u);
    EXPECT_EQ(second, std::string(24, ' ') + "c");
}

} // namespace
} // namespace platform
