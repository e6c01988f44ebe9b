// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/PlatformError.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform
{

// A command line that does not read as the program's options: an unknown or ambiguous option, a
// missing value, a value given to a switch. The programs end with UsageStatus for it, and with 1
// for every other error.
class UsageError : public PlatformError
{
public:
    using PlatformError::PlatformError;
};
inline constexpr int UsageStatus = 2;

// What a message about the command line's form ends with.
inline constexpr const char* SeeHelp = " (--help lists the options)";

// One option of a program: the one row that both its parser and its help are made from.
struct CommandLineOption
{
    const char* Name;  // without the dashes: "quality"
    const char* Value; // the value's name in the help, each word one argument ("LOWER UPPER");
                       // nullptr: a switch, which takes none
    const char* Help;  // what it does, one paragraph, wrapped by OptionsHelp
    const char* Needs = "a value"; // what "--NAME needs ..." says when the value is missing
    char Short = 0;                // its one-letter form, if it has one: 'h' for -h
    bool Repeatable = false;       // may be given again; any other is "--NAME is given twice"
    bool EndsReading = false;      // nothing after it is read: --help, --version
    // Its form in the usage line (UsageText), "[--NAME VALUE]" unless these say otherwise:
    const char* Within = nullptr; // the option it goes with, whose brackets hold it:
                                  // "[--refine [--focal PIXELS]]"
    bool OrNext = false;   // it and the next row exclude each other: "[--weighted | --window-grey]"
    bool Required = false; // no brackets: "--band LOWER UPPER", "(--band L U | --auto METHOD)"
};

// The width the helps are wrapped to: their longest line, inside a terminal of 100 columns.
inline constexpr std::size_t HelpWidth = 96;

// The two options every program has.
inline constexpr CommandLineOption HelpOption{
    "help", nullptr, "print this help and exit", "a value", 'h', false, true};
inline constexpr CommandLineOption VersionOption{
    "version", nullptr, "print the version and exit", "a value", 0, false, true};

// The lines of a program's table whose rows hold more than their line (Row::Line).
template <class Row> std::vector<CommandLineOption> OptionLines(std::span<const Row> rows)
{
    std::vector<CommandLineOption> lines;
    for (const auto& row : rows)
        lines.push_back(row.Line);
    return lines;
}

// "--quality".
std::string OptionFlag(const CommandLineOption& option);
// The number of arguments the option's value takes: the words of its Value, 0 for a switch.
std::size_t ValueCount(const CommandLineOption& option);

// Reads the arguments (the program's name left out) with the C library's getopt_long, in their
// order: each option of the table to onOption with its index in the table and its values, each
// other argument to onOperand. An option is "--NAME VALUE...", "--NAME=VALUE VALUE..." or any
// beginning of its name that names no other option ("--qual"), or its Short form; "-" is an
// operand or a value like any other word; after "--" every argument is an operand. Raises
// UsageError for what does not read as the table's options (an unknown or ambiguous option, a
// value that is missing or starts with "--", a switch given "=VALUE") and PlatformError for an
// option given twice that is not Repeatable; stops after an option that EndsReading.
// getopt_long keeps its state in globals: one reading at a time.
void ReadCommandLine(
    const std::vector<std::string>& arguments, std::span<const CommandLineOption> table,
    const std::function<void(std::size_t option, const std::vector<std::string>& values)>& onOption,
    const std::function<void(const std::string& operand)>& onOperand);

// The help's lines for the table: each option and its value at two blanks, its Help wrapped in
// a column from column on (on the next line when the option is too long to leave two blanks
// before it), the line of "--" (what follows it is operands, "pictures") and a note on the
// forms an option may take.
std::string OptionsHelp(std::span<const CommandLineOption> table, std::size_t column,
                        const std::string& operands);

// "usage: PROGRAM [--quality Q] [--region L T R B]... OPERANDS": each row of the table in its
// order as its fields say (Within, OrNext, Required; "..." after a Repeatable one; a pair of
// OrNext takes the first row's Required and Repeatable), the rows that EndsReading left out,
// then the operands ("FILE..."); wrapped at blanks between the rows' forms into lines of at most
// width characters, each after the first indented to the first form. A form longer than a line
// is not broken: the first stays beside the program's name, any other stands on a line of its
// own. Raises std::logic_error for a table whose fields leave a row out of the line (Within
// naming no row of it, or a circle of them) or give OrNext no next row to pair with.
std::string UsageText(const std::string& program, std::span<const CommandLineOption> table,
                      const std::string& operands, std::size_t width = std::string::npos);

} // namespace platform
