// SPDX-License-Identifier: BSD-3-Clause
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace platform
{
namespace
{

using Rows = std::vector<CommandLineOption>;

// Every form a row can take, in one table: a switch, a value, a repeatable option, a required
// choice of two, two switches that exclude each other, rows that go with another one (listed
// before and after it), and --help, which no usage line shows.
const Rows Forms = {
    {.Name = "band", .Value = "L U", .Help = "", .OrNext = true, .Required = true},
    {.Name = "auto", .Value = "M", .Help = ""},
    {.Name = "focal", .Value = "PX", .Help = "", .Within = "refine"},
    {.Name = "quiet", .Value = nullptr, .Help = ""},
    {.Name = "a", .Value = nullptr, .Help = "", .OrNext = true},
    {.Name = "b", .Value = nullptr, .Help = ""},
    {.Name = "region", .Value = "X Y", .Help = "", .Repeatable = true},
    {.Name = "refine", .Value = nullptr, .Help = ""},
    HelpOption,
    {.Name = "ply", .Value = "FILE", .Help = "", .Within = "refine"},
    {.Name = "need", .Value = "N", .Help = "", .Required = true},
};

TEST(UsageText, GivesEachRowItsFormInTheTablesOrder)
{
    const struct
    {
        const char* What;
        Rows Table;
        std::string Operands;
        std::string Usage;
    } cases[] = {
        {"every form", Forms, "FILE...",
         "usage: p (--band L U | --auto M) [--quiet] [--a | --b] [--region X Y]... "
         "[--refine [--focal PX] [--ply FILE]] --need N FILE..."},
        {"no operands", {{.Name = "x", .Value = nullptr, .Help = ""}}, "", "usage: p [--x]"},
        {"operands alone", {HelpOption, VersionOption}, "A B", "usage: p A B"},
        {"a repeatable choice",
         {{.Name = "x", .Value = nullptr, .Help = "", .Repeatable = true, .OrNext = true},
          {.Name = "y", .Value = nullptr, .Help = ""}},
         "",
         "usage: p [--x | --y]..."},
        {"nested twice",
         {{.Name = "x", .Value = nullptr, .Help = ""},
          {.Name = "y", .Value = "V", .Help = "", .Within = "x"},
          {.Name = "z", .Value = nullptr, .Help = "", .Repeatable = true, .Within = "y"}},
         "",
         "usage: p [--x [--y V [--z]...]]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsageText("p", c.Table, c.Operands), c.Usage) << c.What;
}

TEST(UsageText, WrapsBetweenFormsAtExactlyTheWidth)
{
    const Rows table = {
        {.Name = "aa", .Value = nullptr, .Help = ""},
        {.Name = "bb", .Value = "V", .Help = ""},
        {.Name = "cc", .Value = nullptr, .Help = ""},
    };
    // "usage: prog [--aa] [--bb V]" is 27 characters; the lines after it start under "[--aa]".
    const struct
    {
        std::size_t Width;
        std::string Usage;
    } cases[] = {
        {34, "usage: prog [--aa] [--bb V] [--cc]"},
        {33, "usage: prog [--aa] [--bb V]\n            [--cc]"},
        {27, "usage: prog [--aa] [--bb V]\n            [--cc]"},
        {26, "usage: prog [--aa]\n            [--bb V]\n            [--cc]"},
        // A form longer than a line is not broken: the first stays with the program's name, and
        // each other one stands on a line of its own.
        {5, "usage: prog [--aa]\n            [--bb V]\n            [--cc]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsageText("prog", table, "", c.Width), c.Usage) << c.Width;
    EXPECT_EQ(UsageText("prog", table, "FILE...", 34),
              "usage: prog [--aa] [--bb V] [--cc]\n            FILE...");
}

TEST(UsageText, RefusesATableThatLeavesARowOut)
{
    const Rows nowhere = {{.Name = "x", .Value = nullptr, .Help = "", .Within = "nothing"}};
    EXPECT_THROW(UsageText("p", nowhere, ""), std::logic_error);
    const Rows lastChoice = {{.Name = "x", .Value = nullptr, .Help = "", .OrNext = true}};
    EXPECT_THROW(UsageText("p", lastChoice, ""), std::logic_error);
    // Two rows that each go within the other are reached from neither.
    const Rows circle = {{.Name = "x", .Value = nullptr, .Help = "", .Within = "y"},
                         {.Name = "y", .Value = nullptr, .Help = "", .Within = "x"}};
    EXPECT_THROW(UsageText("p", circle, ""), std::logic_error);
    const Rows choiceAcross = {{.Name = "x", .Value = nullptr, .Help = "", .OrNext = true},
                               {.Name = "y", .Value = nullptr, .Help = "", .Within = "x"}};
    EXPECT_THROW(UsageText("p", choiceAcross, ""), std::logic_error);
}

} // namespace
} // namespace platform
