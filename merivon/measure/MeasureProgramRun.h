// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// Runs the built merivon-measure for its tests (MERIVON_MEASURE_PROGRAM, from the build).

#include "testing/ShellQuote.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace merivon
{

struct ProgramRun
{
    int Status = -1;
    std::string Output;
    std::vector<std::string> Errors;
    std::string ErrorBytes; // standard error as written
};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.empty() || line.back() != '\r' ? line
                                                            : line.substr(0, line.size() - 1));
    return lines;
}

using testdata::Quoted;

// The built program with these arguments; standard output goes to a file unless redirect says.
inline ProgramRun RunProgram(const std::vector<std::string>& arguments,
                             const std::string& redirect = "")
{
    const std::string base = testing::TempDir() + "/merivon-measure-" + std::to_string(::getpid());
    std::string command = MERIVON_MEASURE_PROGRAM;
    for (const auto& argument : arguments)
        command.append(" ").append(Quoted(argument));
    command.append(" ")
        .append(redirect.empty() ? std::string(">").append(Quoted(base + ".out")) : redirect)
        .append(" 2>")
        .append(Quoted(base + ".err"));
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = testfolder::Read(base + ".out");
    run.ErrorBytes = testfolder::Read(base + ".err");
    run.Errors = Lines(run.ErrorBytes);
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return run;
}

} // namespace merivon
