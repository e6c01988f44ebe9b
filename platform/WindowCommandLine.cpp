// SPDX-License-Identifier: BSD-3-Clause
#include "WindowCommandLine.h"

#include "OneLineText.h"
#include "ProgramVersion.h"

#include <ostream>

namespace platform
{

namespace
{

// The options' column in the help, as the command-line programs' helps have it.
constexpr std::size_t HelpColumn = 21;

std::vector<CommandLineOption> OptionTable(const WindowCommandLine& program)
{
    std::vector<CommandLineOption> table = program.Switches;
    table.push_back(HelpOption);
    table.push_back(VersionOption);
    return table;
}

} // namespace

std::string WindowUsage(const WindowCommandLine& program)
{
    return "usage: " + program.Program + " [options]" +
           (program.Operands.empty() ? "" : " " + program.Operands);
}

std::string WindowHelp(const WindowCommandLine& program)
{
    return WindowUsage(program) + "\n\n" + program.About + "\noptions:\n" +
           OptionsHelp(OptionTable(program), HelpColumn, program.OperandWords);
}

WindowStart ReadWindowCommandLine(const WindowCommandLine& program,
                                  const std::vector<std::string>& arguments, std::ostream& out,
                                  std::ostream& err)
{
    const auto table = OptionTable(program);
    const std::size_t help = table.size() - 2, version = table.size() - 1;
    WindowStart start;
    start.Switches.assign(program.Switches.size(), false);
    std::optional<std::size_t> printing;
    try
    {
        ReadCommandLine(
            arguments, table,
            [&](std::size_t option, const std::vector<std::string>&)
            {
                if (option == help || option == version)
                    printing = option;
                else
                    start.Switches[option] = true;
            },
            [&](const std::string& operand)
            {
                if (start.Operands.size() == program.MaxOperands)
                    throw UsageError("too many arguments: " + operand);
                start.Operands.push_back(operand);
            });
    }
    catch (const PlatformError& error) // a usage error, or a switch given twice
    {
        err << program.Program << ": " << OneLineText(error.what()) << "\n"
            << WindowUsage(program) << "\n";
        err.flush();
        start.ExitStatus = dynamic_cast<const UsageError*>(&error) ? UsageStatus : 1;
        return start;
    }
    if (!printing)
        return start;
    out << (*printing == help ? WindowHelp(program) : VersionText(program.Program));
    out.flush();
    start.ExitStatus = 0;
    if (!out)
    {
        err << program.Program << ": cannot write to standard output\n";
        start.ExitStatus = 1;
    }
    return start;
}

} // namespace platform
