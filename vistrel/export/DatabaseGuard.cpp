// SPDX-License-Identifier: BSD-3-Clause
#include "DatabaseGuard.h"

#include "platform/FileChecks.h"
#include "platform/OneLineText.h"
#include "platform/PlatformError.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace vistrel
{

namespace
{

// SQLite's lock bytes on Unix: the pending byte at 1 GiB, the reserved byte, then 510 bytes of
// shared locks; every reader and writer locks some of them.
constexpr off_t LockBytesStart = 0x40000000;
constexpr off_t LockBytesLength = 512;

// The first bytes of a rollback journal that still holds a transaction; a finished journal is
// deleted, truncated or has its header zeroed.
constexpr std::array<unsigned char, 8> JournalMagic = {0xd9, 0xd5, 0x05, 0xf9,
                                                       0x20, 0xa1, 0x63, 0xd7};

[[noreturn]] void Refuse(const std::string& role, const std::string& folder, const std::string& why)
{
    throw platform::PlatformError("cannot write " + role + " " + platform::OneLineText(folder) +
                                  ": " + why);
}

bool HotJournal(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<unsigned char, JournalMagic.size()> start{};
    const ssize_t got = ::read(fd, start.data(), start.size());
    ::close(fd);
    return got == static_cast<ssize_t>(start.size()) && start == JournalMagic;
}

// Checks the files beside the database, then returns it opened with its lock bytes locked by
// this process, or -1 when it does not exist.
int LockDatabase(const std::string& role, const std::string& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return -1; // no database yet; the outputs' checks say what is wrong with the folder
    const std::string database = (std::filesystem::path(folder) / "database.db").string();
    const std::string shown = platform::OneLineText(database);
    if (std::filesystem::exists(database + "-wal", error))
        Refuse(role, folder,
               shown + "-wal holds changes of the old database (a program has it open, or stopped "
                       "without closing it): close that program, or open the database once "
                       "with sqlite3 so that it takes them in, then try again");
    if (HotJournal(database + "-journal"))
        Refuse(role, folder,
               shown + "-journal holds an unfinished change of the old database (a program is "
                       "making it, or stopped in the middle): close that program, or open the "
                       "database once with sqlite3 so that it rolls it back, then try again");
    // A database this process may not write (the folder's rename replaces it all the same) can
    // only be tested for another's lock, not locked.
    int fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
    const bool writable = fd >= 0;
    if (!writable && errno == EACCES)
        fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
            return -1;
        Refuse(role, folder, "cannot open " + shown + ": " + platform::SystemReason(errno));
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = LockBytesStart;
    lock.l_len = LockBytesLength;
    const std::string inUse = shown + " is in use by another program (it holds a lock on it): "
                                      "close that program, then try again";
    if (::fcntl(fd, writable ? F_SETLK : F_GETLK, &lock) != 0)
    {
        const int why = errno;
        ::close(fd);
        if (why == EACCES || why == EAGAIN)
            Refuse(role, folder, inUse);
        Refuse(role, folder, "cannot lock " + shown + ": " + platform::SystemReason(why));
    }
    if (writable)
        return fd;
    ::close(fd);
    if (lock.l_type != F_UNLCK) // the lock another process holds
        Refuse(role, folder, inUse);
    return -1;
}

} // namespace

DatabaseGuard::DatabaseGuard(const std::string& role, const std::string& folder)
    : Descriptor(LockDatabase(role, folder))
{
}

DatabaseGuard::~DatabaseGuard()
{
    if (Descriptor >= 0)
        ::close(Descriptor); // and with it the lock
}

void CheckDatabaseReplaceable(const std::string& role, const std::string& folder)
{
    const DatabaseGuard guard(role, folder);
}

} // namespace vistrel
