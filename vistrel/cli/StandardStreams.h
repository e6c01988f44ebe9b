#pragma once

namespace vistrel
{

// A closed standard stream would hand its number to the next file opened, and what a program
// prints would then go into an output file: each closed one is opened on /dev/null. Returns false
// when standard output was closed, so nothing printed can reach anyone.
bool OpenStandardStreams();

// Whatever went to standard output so far reached it: a full disk or a broken descriptor raises
// platform::PlatformError "cannot write to standard output". (A pipe whose reader left ends the
// program with SIGPIPE before this, as usual.)
void CheckStandardOutput();

} // namespace vistrel
