// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/qt/ErrorBox.h"

#include <QString>
#include <vector>

namespace testdata
{

// Records what would have been shown in the error box; installed for its lifetime.
class RecordingErrorBox : public platform::ErrorBox
{
public:
    RecordingErrorBox() { platform::SetErrorBox(this); }
    ~RecordingErrorBox() override { platform::SetErrorBox(nullptr); }
    void Show(const QString& title, const QString& message) override
    {
        Titles.push_back(title);
        Messages.push_back(message);
    }
    std::vector<QString> Titles;
    std::vector<QString> Messages;
};

} // namespace testdata
