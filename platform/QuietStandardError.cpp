// SPDX-License-Identifier: BSD-3-Clause
#include "QuietStandardError.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform
{

namespace
{

std::mutex Lock;
int Quiet = 0;      // QuietStandardError objects alive
int UserError = -1; // while they are, where descriptor 2 pointed before

} // namespace

QuietStandardError::QuietStandardError()
{
    const std::lock_guard<std::mutex> held(Lock);
    if (Quiet++ > 0)
        return;
    UserError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (UserError >= 0 && null >= 0)
        ::dup2(null, 2);
    if (null >= 0)
        ::close(null);
}

QuietStandardError::~QuietStandardError()
{
    const std::lock_guard<std::mutex> held(Lock);
    if (--Quiet > 0 || UserError < 0)
        return;
    ::dup2(UserError, 2);
    ::close(UserError);
    UserError = -1;
}

void WriteUserStandardError(const std::string& text)
{
    const std::lock_guard<std::mutex> held(Lock);
    const int fd = UserError >= 0 ? UserError : 2;
    for (std::size_t done = 0; done < text.size();)
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to report that standard error failed
        done += static_cast<std::size_t>(n);
    }
}

} // namespace platform
