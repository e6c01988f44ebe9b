// SPDX-License-Identifier: BSD-3-Clause
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <new>

namespace platform
{

namespace
{

class MessageErrorBox : public ErrorBox
{
public:
    void Show(const QString& title, const QString& message) override
    {
        QMessageBox::critical(QApplication::activeWindow(), title, message);
    }
};

// Not owned: a box must stay alive while installed. Null selects the standard box.
ErrorBox* installedBox = nullptr;

} // namespace

void SetErrorBox(ErrorBox* box)
{
    installedBox = box;
}

ErrorBox& CurrentErrorBox()
{
    static MessageErrorBox standardBox;
    return installedBox ? *installedBox : standardBox;
}

bool RunHandler(const std::function<void()>& handler)
{
    QString message;
    try
    {
        handler();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // Caught before std::exception, its base class, which would otherwise take it and show the
        // library's what() text.
        message = QStringLiteral("Out of memory");
    }
    catch (const std::exception& e) // ours, and foreign ones such as OpenCV's cv::Exception
    {
        message = QString::fromUtf8(e.what());
    }
    catch (...)
    {
        // Such an exception offers no text to read, so the box appears with an empty message.
        message = QString();
    }
    CurrentErrorBox().Show(QApplication::applicationDisplayName(), message);
    return false;
}

} // namespace platform
