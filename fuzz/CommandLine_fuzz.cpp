// SPDX-License-Identifier: BSD-3-Clause
// Any arguments (the input split at its NUL bytes) through the options reader, on a table with
// every kind of option: it reads them or refuses with a message, and reads them the same way
// again, whatever the reading before left in getopt_long's globals.
#include "platform/CommandLine.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr platform::CommandLineOption Table[] = {
    {.Name = "size", .Value = "WIDTH HEIGHT", .Help = "", .Needs = "two numbers"},
    {.Name = "side", .Value = "S", .Help = ""},
    {.Name = "sieve", .Value = nullptr, .Help = ""},
    {.Name = "tag", .Value = "T", .Help = "", .Short = 't', .Repeatable = true},
    {.Name = "region", .Value = "L T R B", .Help = "", .Repeatable = true},
    platform::HelpOption,
    platform::VersionOption,
};

// What a reading gives, each option and operand on a line of its own, or the refusal.
std::string Reading(const std::vector<std::string>& arguments)
{
    std::string read;
    try
    {
        platform::ReadCommandLine(
            arguments, Table,
            [&](std::size_t k, const std::vector<std::string>& values)
            {
                if (k >= std::size(Table) || values.size() != platform::ValueCount(Table[k]))
                    std::abort();
                read += std::string("option ") + Table[k].Name;
                for (const auto& value : values)
                    read += " " + value;
                read += "\n";
            },
            [&](const std::string& operand) { read += "operand " + operand + "\n"; });
    }
    catch (const platform::PlatformError& error)
    {
        // A message may quote an argument's line break: the error line escapes it (OneLineText).
        const std::string message = error.what();
        if (message.empty())
            std::abort();
        return "refused " + message;
    }
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments(1);
    for (std::size_t k = 0; k < size; ++k)
        if (data[k] == 0)
            arguments.emplace_back();
        else
            arguments.back() += char(data[k]);
    const std::string first = Reading(arguments);
    if (Reading({"-t"}) != "refused --tag needs a value" || Reading(arguments) != first)
        std::abort();
    return 0;
}
