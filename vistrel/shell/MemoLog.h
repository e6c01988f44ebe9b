// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/LogLines.h"

class QPlainTextEdit;

namespace vistrel
{

// The log memo as the logic writes to it: each line appended at the end.
class MemoLog : public platform::LogLines
{
public:
    explicit MemoLog(QPlainTextEdit* memo) : memo(memo) {}
    void Add(const std::string& line) override;

private:
    QPlainTextEdit* memo;
};

} // namespace vistrel
