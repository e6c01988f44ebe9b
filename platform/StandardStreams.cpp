// SPDX-License-Identifier: BSD-3-Clause
#include "StandardStreams.h"

#include "platform/CommandLine.h"
#include "platform/OneLineText.h"
#include "platform/PlatformError.h"
#include "platform/QuietStandardError.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <unistd.h>

namespace platform
{

void WriteStandardError(const std::string& text)
{
    std::cerr.flush();
    WriteUserStandardError(text); // whole, and to the user even while decoders are kept quiet
}

bool OpenStandardStreams()
{
    bool outputOpen = true;
    for (int fd = 0; fd <= 2; ++fd)
    {
        // Asking for the descriptor's flags changes nothing and fails when the number is not open.
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        outputOpen = outputOpen && fd != 1;
        // open gives the lowest free number, which is fd itself when the lower ones are open. Only
        // otherwise is the copy below needed.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd)
        {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return outputOpen;
}

void CheckStandardOutput()
{
    std::cout.flush();
    if (!std::cout)
        throw platform::PlatformError("cannot write to standard output");
}

void PrintError(const std::string& program, const std::string& message)
{
    std::cout.flush();
    WriteStandardError(program + ": " + platform::OneLineText(message) + "\n");
}

int RunCommandLine(const std::string& program, const std::string& work,
                   const std::function<int()>& body)
{
    const auto fail = [&](const std::string& message)
    {
        PrintError(program, message);
        return 1;
    };
    if (!OpenStandardStreams())
        return fail("standard output is closed");
    try
    {
        return body();
    }
    catch (const platform::UsageError& error)
    {
        PrintError(program, error.what());
        return platform::UsageStatus;
    }
    catch (const platform::PlatformError& error)
    {
        return fail(error.what());
    }
    catch (const std::bad_alloc&)
    {
        return fail("not enough memory");
    }
    catch (const std::exception& error)
    {
        // This handler has to stay last: PlatformError and bad_alloc derive from std::exception
        // too and would lose their own messages here.
        return fail(work + " stopped: " + error.what());
    }
}

} // namespace platform
