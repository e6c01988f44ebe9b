// SPDX-License-Identifier: BSD-3-Clause
#include "MemoLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace vistrel
{

void MemoLog::Add(const std::string& line)
{
    // Always a new paragraph, so the memo's first empty line stays in front.
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QString::fromStdString(line));
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

} // namespace vistrel
