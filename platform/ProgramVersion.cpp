// SPDX-License-Identifier: BSD-3-Clause
#include "ProgramVersion.h"

#ifndef PROJECT_VERSION_TEXT
#error "PROJECT_VERSION_TEXT must be the project's version"
#endif

namespace platform
{

std::string ProjectVersion()
{
    return PROJECT_VERSION_TEXT;
}

std::string VersionText(const std::string& program)
{
    // The holder and licence as in LICENSE and the package's copyright file.
    return program + " " + ProjectVersion() +
           "\n"
           "Copyright (C) 2026-2027 The Vistrel and Merivon developers\n"
           "License BSD-3-Clause: <https://spdx.org/licenses/BSD-3-Clause.html>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace platform
