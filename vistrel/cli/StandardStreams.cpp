/*
 * Fills closed descriptors 0 to 2 before a program opens its own files, and reports failed writes
 * to std::cout.
 */
#include "StandardStreams.h"

#include "platform/PlatformError.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace vistrel
{

bool OpenStandardStreams()
{
    bool outputOpen = true;
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        outputOpen = outputOpen && fd != 1;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open returns the lowest free number, so going upwards from 0 it normally is fd already.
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

} // namespace vistrel
