// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/CommandLine.h"
#include "testing/ErrorMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace testdata
{

// An option's use on a program's command line: the other arguments it needs to be read (the
// pictures, --refine for --focal) and values it takes.
struct OptionUse
{
    std::vector<std::string> Context;
    std::vector<std::string> Values;
};

inline std::vector<std::string> Joined(std::vector<std::string> a,
                                       const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whether action raises platform::UsageError (a PlatformError of another kind is no usage error).
inline bool RaisesUsageError(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const platform::UsageError&)
    {
        return true;
    }
    catch (const platform::PlatformError&)
    {
    }
    return false;
}

// A command line and what reading it raises: the message (empty: nothing) and whether it is a
// usage error.
struct CommandLineCase
{
    std::vector<std::string> Arguments;
    std::string Message;
    bool Usage;
};

template <class Parse>
void ExpectRefusals(const Parse& parse, std::span<const CommandLineCase> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        EXPECT_EQ(MessageOf([&] { parse(c.Arguments); }), c.Message);
        EXPECT_EQ(RaisesUsageError([&] { parse(c.Arguments); }), c.Usage);
    }
}

// The shortest beginning of the option's name that names no other option of the table.
inline std::string ShortestUniquePrefix(std::span<const platform::CommandLineOption> table,
                                        const std::string& name)
{
    for (std::size_t length = 1; length < name.size(); ++length)
    {
        const std::string prefix = name.substr(0, length);
        int named = 0;
        for (const auto& option : table)
            named += std::string(option.Name).rfind(prefix, 0) == 0;
        if (named == 1)
            return prefix;
    }
    return name;
}

// Every option of a program's table read as the table says, by the program's own parse: each
// use has to be valid, and given "--NAME VALUE...", "--NAME=VALUE VALUE...", or by its shortest
// unique beginning, it parses to the same options; a switch refuses "=VALUE"; a missing value,
// an ambiguous beginning and an unknown name are usage errors; after "--" it is an operand. The
// help and the usage name every option. uses has one entry for each option of the table.
template <class Options>
void ExpectEveryOptionReadInEveryForm(
    std::span<const platform::CommandLineOption> table,
    const std::function<Options(const std::vector<std::string>&)>& parse,
    const std::map<std::string, OptionUse>& uses, const std::string& help, const std::string& usage)
{
    for (const auto& option : table)
    {
        const std::string flag = platform::OptionFlag(option);
        SCOPED_TRACE(flag);
        const auto use = uses.find(option.Name);
        ASSERT_NE(use, uses.end()) << "no use of the option in the test";
        // Plain references, not a structured binding: clang 14 cannot capture one in a lambda.
        const auto& context = use->second.Context;
        const auto& values = use->second.Values;
        ASSERT_EQ(values.size(), platform::ValueCount(option));
        const auto given = [&](const std::vector<std::string>& words)
        { return parse(Joined(context, words)); };

        const Options blank = given(Joined({flag}, values));
        if (!values.empty())
        {
            std::vector<std::string> attached(values.begin() + 1, values.end());
            EXPECT_TRUE(given(Joined({flag + "=" + values[0]}, attached)) == blank);
            EXPECT_TRUE(RaisesUsageError([&] { given({flag}); }));
            EXPECT_TRUE(RaisesUsageError([&] { given({flag, "--help"}); })); // taken for the value
        }
        else
            EXPECT_TRUE(RaisesUsageError([&] { given({flag + "=yes"}); }));
        const std::string prefix = ShortestUniquePrefix(table, option.Name);
        EXPECT_TRUE(given(Joined({"--" + prefix}, values)) == blank) << prefix;
        const std::string shorter = prefix.substr(0, prefix.size() - 1);
        const auto named = [&](const std::string& name)
        {
            for (const auto& other : table)
                if (other.Name == name)
                    return true;
            return false;
        };
        // The beginning one shorter names two options, unless it is one's whole name (--ply).
        if (!shorter.empty() && !named(shorter))
        {
            const std::string shared = "--" + shorter;
            EXPECT_TRUE(RaisesUsageError([&] { given(Joined({shared}, values)); })) << shared;
        }
        EXPECT_TRUE(RaisesUsageError([&] { given({flag + "-none"}); }));

        std::vector<std::string> operands;
        platform::ReadCommandLine(
            Joined({"--", flag}, values), table,
            [&](std::size_t, const std::vector<std::string>&) { ADD_FAILURE() << "an option"; },
            [&](const std::string& operand) { operands.push_back(operand); });
        EXPECT_EQ(operands, Joined({flag}, values));

        std::string head = flag + (option.Value ? std::string(" ") + option.Value : "");
        EXPECT_NE(help.find(head), std::string::npos) << head;
        if (!option.EndsReading)
        {
            EXPECT_NE(usage.find(flag), std::string::npos);
        }
    }
}

// The usage a run without arguments is refused with, in one line, and the top of the help, wrapped
// at the helps' width, are the ones platform::UsageText makes from the program's table: no row
// can be left out of them.
inline void ExpectUsageOfTable(const std::string& program,
                               std::span<const platform::CommandLineOption> table,
                               const std::string& operands,
                               const std::function<void(const std::vector<std::string>&)>& parse,
                               const std::string& help)
{
    const std::string usage = platform::UsageText(program, table, operands);
    EXPECT_EQ(usage.find('\n'), std::string::npos);
    EXPECT_EQ(MessageOf([&] { parse({}); }), usage);
    const std::string top = platform::UsageText(program, table, operands, platform::HelpWidth);
    EXPECT_EQ(help.rfind(top + "\n\n", 0), 0u) << help;
}

} // namespace testdata
