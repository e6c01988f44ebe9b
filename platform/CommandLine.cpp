// SPDX-License-Identifier: BSD-3-Clause
#include "CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

namespace platform
{

namespace
{

// getopt_long's codes for the table's long options: beyond every character, 1 (an operand),
// '?' and ':' (its refusals).
constexpr int FirstLongCode = 0x100;

std::string NameOf(const std::string& argument)
{
    return argument.substr(2, argument.find('=') - 2);
}

// The options whose names begin with the name of a long option that getopt_long did not take.
std::vector<std::string> OptionsBeginningWith(std::span<const CommandLineOption> table,
                                              const std::string& name)
{
    std::vector<std::string> named;
    for (const auto& option : table)
        if (!name.empty() && std::string(option.Name).rfind(name, 0) == 0)
            named.push_back(OptionFlag(option));
    return named;
}

// "--a, --b or --c".
std::string Alternatives(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return text;
}

// getopt_long's '?', in a message of our own: glibc gives the same code for an unknown and an
// ambiguous option, so the table tells them apart.
[[noreturn]] void RefuseOption(std::span<const CommandLineOption> table,
                               const std::string& argument, int code)
{
    if (code >= FirstLongCode)
    {
        const auto& option = table[std::size_t(code - FirstLongCode)];
        throw UsageError(OptionFlag(option) + " takes no value: " + argument);
    }
    if (argument.rfind("--", 0) != 0)
        throw UsageError("unknown option " + argument + SeeHelp);
    const auto named = OptionsBeginningWith(table, NameOf(argument));
    if (named.size() > 1)
        throw UsageError("ambiguous option --" + NameOf(argument) + ": " + Alternatives(named) +
                         SeeHelp);
    throw UsageError("unknown option --" + NameOf(argument) + SeeHelp);
}

std::size_t IndexOfCode(std::span<const CommandLineOption> table, int code)
{
    if (code >= FirstLongCode)
        return std::size_t(code - FirstLongCode);
    for (std::size_t k = 0; k < table.size(); ++k)
        if (table[k].Short != 0 && table[k].Short == code)
            return k;
    return table.size();
}

// The text wrapped at blanks into lines of at most width - indent characters, each line after
// the first indented.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width)
{
    std::istringstream words(text);
    std::string wrapped, line;
    for (std::string word; words >> word;)
    {
        if (!line.empty() && indent + line.size() + 1 + word.size() > width)
        {
            wrapped += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return wrapped + line;
}

std::string HelpLine(const std::string& head, const std::string& help, std::size_t column)
{
    const std::string start = head.size() + 2 <= column
                                  ? head + std::string(column - head.size(), ' ')
                                  : head + "\n" + std::string(column, ' ');
    return start + Wrapped(help, column, HelpWidth) + "\n";
}

// The usage forms of the rows that go within the option named within (none: the line's own),
// in the table's order; placed counts each row given a form.
std::vector<std::string> UsageForms(std::span<const CommandLineOption> table, const char* within,
                                    std::vector<int>& placed)
{
    const auto inside = [&](const CommandLineOption& row)
    {
        return !row.EndsReading &&
               (within == nullptr ? row.Within == nullptr
                                  : row.Within != nullptr && std::strcmp(row.Within, within) == 0);
    };
    const auto form = [&](std::size_t k)
    {
        ++placed[k];
        std::string text = OptionFlag(table[k]);
        if (table[k].Value)
            text.append(" ").append(table[k].Value);
        for (const auto& nested : UsageForms(table, table[k].Name, placed))
            text += " " + nested;
        return text;
    };
    std::vector<std::string> forms;
    for (std::size_t k = 0; k < table.size(); ++k)
    {
        const CommandLineOption& row = table[k];
        if (!inside(row))
            continue;
        std::string text = form(k);
        const bool either = row.OrNext;
        if (either && !(k + 1 < table.size() && inside(table[k + 1])))
            throw std::logic_error("the usage line has no other choice for " + OptionFlag(row));
        if (either)
            text += " | " + form(++k);
        if (!row.Required)
            text = "[" + text + "]";
        else if (either)
            text = "(" + text + ")";
        forms.push_back(text + (row.Repeatable ? "..." : ""));
    }
    return forms;
}

} // namespace

std::string OptionFlag(const CommandLineOption& option)
{
    return std::string("--") + option.Name;
}

std::size_t ValueCount(const CommandLineOption& option)
{
    std::istringstream words(option.Value ? option.Value : "");
    std::size_t count = 0;
    for (std::string word; words >> word;)
        ++count;
    return count;
}

void ReadCommandLine(
    const std::vector<std::string>& arguments, std::span<const CommandLineOption> table,
    const std::function<void(std::size_t option, const std::vector<std::string>& values)>& onOption,
    const std::function<void(const std::string& operand)>& onOperand)
{
    // getopt_long: the GNU rules every user knows, from the C library each program links already.
    std::vector<option> longOptions;
    std::string shortOptions = "-:"; // '-': operands in their place among the options; ':': a
                                     // missing value told from an unknown option
    for (std::size_t k = 0; k < table.size(); ++k)
    {
        const bool value = table[k].Value != nullptr;
        longOptions.push_back({table[k].Name, value ? required_argument : no_argument, nullptr,
                               FirstLongCode + int(k)});
        if (table[k].Short != 0)
            shortOptions.append(1, table[k].Short).append(value ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // getopt_long may reorder the pointers of argv: an array of our own, over our own copies.
    std::vector<std::string> copies{"program"};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& copy : copies)
        argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = int(copies.size());
    optind = 0; // a whole new reading, whatever an earlier one left
    opterr = 0; // our own messages, one line each
    std::set<std::size_t> given;
    for (;;)
    {
        // The argument getopt_long reads now: it moves optind past it (0 starts at 1).
        const auto at = std::size_t(std::max(optind, 1));
        const std::string argument = at < copies.size() ? copies[at] : "";
        const int code =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1)
            break;
        if (code == 1)
        {
            onOperand(optarg);
            continue;
        }
        if (code == '?')
            RefuseOption(table, argument, optopt);
        const std::size_t index = IndexOfCode(table, code == ':' ? optopt : code);
        if (index == table.size()) // no code getopt_long was given, but never an index past it
            RefuseOption(table, argument, 0);
        const CommandLineOption& option = table[index];
        const std::string needs = OptionFlag(option) + " needs " + option.Needs;
        if (code == ':')
            throw UsageError(needs);
        if (!option.Repeatable && !given.insert(index).second)
            throw PlatformError(OptionFlag(option) + " is given twice");
        std::vector<std::string> values;
        if (option.Value)
            values.push_back(optarg);
        // The values after the first follow it as arguments of their own.
        for (; values.size() < ValueCount(option) && optind < argc; ++optind)
            values.push_back(copies[std::size_t(optind)]);
        if (values.size() < ValueCount(option))
            throw UsageError(needs);
        for (const auto& value : values)
            if (value.rfind("--", 0) == 0) // the next option, its value forgotten
                throw UsageError(needs + ", not " + value);
        onOption(index, values);
        if (option.EndsReading)
            return;
    }
    for (int k = optind; k < argc; ++k)
        onOperand(copies[std::size_t(k)]);
}

std::string OptionsHelp(std::span<const CommandLineOption> table, std::size_t column,
                        const std::string& operands)
{
    std::string help;
    for (const auto& option : table)
    {
        std::string head = "  ";
        if (option.Short != 0)
            head.append("-").append(1, option.Short).append(", ");
        head += OptionFlag(option);
        if (option.Value)
            head.append(" ").append(option.Value);
        help += HelpLine(head, option.Help, column);
    }
    help += HelpLine("  --",
                     "the arguments after it are " + operands + ", even if they start with \"-\"",
                     column);
    return help + "\n" +
           Wrapped("The (first) value of an option may also follow it after \"=\" (--name=value), "
                   "and an option may be shortened to any beginning that names no other one.",
                   0, HelpWidth) +
           "\n";
}

std::string UsageText(const std::string& program, std::span<const CommandLineOption> table,
                      const std::string& operands, std::size_t width)
{
    std::vector<int> placed(table.size(), 0);
    auto forms = UsageForms(table, nullptr, placed);
    for (std::size_t k = 0; k < table.size(); ++k)
        if (!table[k].EndsReading && placed[k] != 1)
            throw std::logic_error("the usage line has no place for " + OptionFlag(table[k]));
    if (!operands.empty())
        forms.push_back(operands);
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + string for an overlapping copy.
    std::string text = "usage: ";
    text += program;
    const std::size_t indent = text.size() + 1;
    std::size_t line = text.size(); // the length of text's last line
    for (const auto& form : forms)
    {
        if (line >= indent && line + 1 + form.size() > width)
        {
            text.append("\n").append(indent - 1, ' ');
            line = indent - 1;
        }
        text.append(" ").append(form);
        line += 1 + form.size();
    }
    return text;
}

} // namespace platform
