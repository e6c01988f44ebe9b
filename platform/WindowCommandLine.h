// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "CommandLine.h"

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// A window program's command line: the GNU options --help and --version, the program's own
// switches, and up to MaxOperands files for the window to open. Read before any display is
// needed, so --help and --version work without one.
struct WindowCommandLine
{
    std::string Program;      // "merivon": the name the usage, the version and the errors show
    std::string Operands;     // the usage line's operands: "[PICTURE]"
    std::string OperandWords; // what the operands are, for the help's "--" line: "pictures"
    std::size_t MaxOperands = 0;
    std::string About; // the help's text between the usage line and the options, its own lines
    std::vector<CommandLineOption> Switches; // the program's own; --help and --version follow
};

// What the command line asks of the window.
struct WindowStart
{
    std::vector<std::string> Operands; // the files, in their order
    std::vector<bool> Switches;        // one per switch of the program's table: given or not
    // The program ends at once with this status, opening no window: 0 once the help or the
    // version is printed, UsageStatus for arguments that do not read as the program's, 1 for a
    // switch given twice or a standard output that cannot be written.
    std::optional<int> ExitStatus;
};

// Reads the arguments (the program's name left out) with ReadCommandLine. The help and the
// version go to out; a usage error to err as two lines, "PROGRAM: why" and the usage line.
WindowStart ReadWindowCommandLine(const WindowCommandLine& program,
                                  const std::vector<std::string>& arguments, std::ostream& out,
                                  std::ostream& err);

// "usage: merivon [options] [PICTURE]".
std::string WindowUsage(const WindowCommandLine& program);

// The usage line, the About text and the options with their help.
std::string WindowHelp(const WindowCommandLine& program);

} // namespace platform
