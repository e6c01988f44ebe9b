// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <functional>
#include <string>

namespace platform
{

// A closed standard stream would hand its number to the next file opened, and what a program
// prints would then go into an output file: each closed one is opened on /dev/null. Returns false
// when standard output was closed, so nothing printed can reach anyone.
bool OpenStandardStreams();

// Whatever went to standard output so far reached it: a full disk or a broken descriptor raises
// platform::PlatformError "cannot write to standard output". (A pipe whose reader left ends the
// program with SIGPIPE before this, as usual.)
void CheckStandardOutput();

// One error line "PROGRAM: message" on standard error, after what standard output holds so far;
// control characters in the message (a file name's line break) are shown escaped (OneLineText).
// Written through WriteStandardError, so it never mixes with another thread's line.
void PrintError(const std::string& program, const std::string& message);

// Writes text on standard error in one piece, after what std::cerr holds: lines written from
// several threads (a progress line, an error) never mix.
void WriteStandardError(const std::string& text);

// A command-line program's frame around body, which returns the exit status: the standard
// streams opened first, then every failure one line on standard error and exit status 1 (a
// platform::PlatformError with its own message, no memory, and any other exception as "WORK
// stopped: what", work naming what the program does, "the calibration"), but
// platform::UsageStatus for a platform::UsageError.
int RunCommandLine(const std::string& program, const std::string& work,
                   const std::function<int()>& body);

} // namespace platform
