// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

#include <functional>

namespace platform
{

// Where a handler's error message goes: the standard error box in the programs, a recording box
// in tests.
class ErrorBox
{
public:
    virtual ~ErrorBox() = default;
    virtual void Show(const QString& title, const QString& message) = 0;
};

// The box RunHandler shows errors in; the process-wide default is a QMessageBox titled with the
// application's display name. Passing nullptr restores that default.
void SetErrorBox(ErrorBox* box);
ErrorBox& CurrentErrorBox();

// Runs one event handler: any exception it raises (ours, OpenCV's, the standard library's) stops
// it there and its message is shown in the error box; nothing reaches Qt's event loop.
// Returns true when the handler ran to its end.
bool RunHandler(const std::function<void()>& handler);

} // namespace platform
