// SPDX-License-Identifier: BSD-3-Clause
#include "FileChecks.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

std::string SystemReason(int error)
{
    if (error == ENOENT)
        return "no such file";
    std::string reason = std::strerror(error);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

std::string NotRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISFIFO(mode))
        return "it is a FIFO, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

std::optional<std::string> ReadProblem(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return SystemReason(errno);
    // The kind comes before the size: /dev/null has size 0 and would otherwise be called an empty
    // file.
    if (!S_ISREG(status.st_mode))
        return NotRegularReason(status.st_mode);
    if (status.st_size == 0)
        return "the file is empty";
    // access asks for the real user, not the effective one.
    if (::access(path.c_str(), R_OK) != 0)
        return SystemReason(errno);
    return std::nullopt;
}

} // namespace platform
