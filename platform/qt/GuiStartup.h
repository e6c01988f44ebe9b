// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <functional>
#include <optional>
#include <string>

class QApplication;

namespace platform
{

// Why no window can be opened, or nothing when a display looks reachable. The environment is
// passed in (name -> value or nothing) so that the decision can be tested.
std::optional<std::string>
MissingDisplayReason(const std::function<std::optional<std::string>(const char*)>& environment);

// Start-up shared by the programs: refuses with one line on standard error and exit code 1 when
// no display is reachable (instead of Qt's abort), asks for a compatibility-profile OpenGL context
// (legacy immediate mode), creates the application, takes the locale's decimal separator and runs
// body. Returns the process exit code.
int RunGuiProgram(int argc, char** argv, const std::string& programName,
                  const std::function<int(QApplication&)>& body);

// Takes the decimal separator of the user's locale for the text-number conversions.
void UseLocaleDecimalSeparator();

} // namespace platform
