// SPDX-License-Identifier: BSD-3-Clause
#include "OutputFiles.h"

#include "platform/FileChecks.h"
#include "platform/PendingOutputs.h"
#include "platform/PlatformError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <variant>

namespace platform
{

namespace
{

[[noreturn]] void Refuse(const std::string& role, const std::string& path, const std::string& why)
{
    throw platform::PlatformError("cannot write " + role + " " + path + ": " + why);
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Follows the links of path to the file they end at; a relative link target is taken from the
// folder of the link.
std::string FollowLinks(const std::string& role, const std::string& path)
{
    std::string current = path;
    for (int links = 0; links < 40; ++links)
    {
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (length < 0)
            Refuse(role, path, platform::SystemReason(errno));
        const std::filesystem::path next(std::string(target.data(), std::size_t(length)));
        current = next.is_absolute() ? next.string()
                                     : (std::filesystem::path(FolderOf(current)) / next).string();
    }
    Refuse(role, path, "too many symbolic links");
}

// Umask of the process, read once (reading it means setting it).
mode_t NewFileMode()
{
    static const mode_t mode = []
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// With the lock held.
void Forget(std::vector<std::string>& pending, const std::string& path)
{
    const auto found = std::find(pending.begin(), pending.end(), path);
    if (found != pending.end())
        pending.erase(found);
}

bool WriteAll(int fd, const std::string& content)
{
    std::size_t written = 0;
    while (written < content.size())
    {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// One file's identity: its device and inode, or its full path when it does not exist yet.
using Identity = std::variant<std::pair<dev_t, ino_t>, std::string>;

Identity IdentityOf(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return std::pair(status.st_dev, status.st_ino);
    std::error_code error;
    const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    return error ? path : full.string();
}

// What putting one temporary in place did, to undo it: swapped it with the old file, created the
// target, or replaced the old file for good (a file system without the atomic swap).
enum class Step
{
    Direct, // written to a pipe already: nothing to undo
    Swapped,
    Created,
    Replaced
};

// Puts a temporary in place of its target. A target that appears or goes meanwhile (another run
// writing the same file) is looked at again. Returns the step, or why it failed.
std::variant<Step, std::string> PutInPlace(const std::string& temporary, const std::string& target)
{
    int error = 0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        struct stat status;
        const bool exists = ::lstat(target.c_str(), &status) == 0;
        if (exists && !S_ISREG(status.st_mode))
            return platform::NotRegularReason(status.st_mode);
        const unsigned flags = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), flags) == 0)
            return exists ? Step::Swapped : Step::Created;
        error = errno;
        if (error == EEXIST || error == ENOENT)
            continue;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
        {
            if (::rename(temporary.c_str(), target.c_str()) == 0)
                return exists ? Step::Replaced : Step::Created;
            error = errno;
        }
        break;
    }
    return platform::SystemReason(error);
}

// /dev/null: what goes there is gone, whoever else writes to it.
bool IsNullDevice(const struct stat& file)
{
    return S_ISCHR(file.st_mode) && file.st_rdev == makedev(1, 3);
}

// Why a file that exists must not be written over: it is where standard output or standard
// error goes, or a device; nothing when it may.
std::optional<std::string> StandardStreamOrDevice(const struct stat& file)
{
    for (const auto& [fd, name] :
         {std::pair(1, "it is the standard output"), std::pair(2, "it is the standard error")})
    {
        struct stat stream;
        if (::fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev &&
            stream.st_ino == file.st_ino)
            return name;
    }
    if (S_ISCHR(file.st_mode)) // a terminal too
        return platform::NotRegularReason(file.st_mode);
    return std::nullopt;
}

} // namespace

OutputTarget ResolveOutput(const std::string& role, const std::string& path,
                           const std::string& streamHint)
{
    if (path.empty())
        Refuse(role, path, "the file name is empty");
    // The kernel's own resolution first: /dev/stdout and /proc/self/fd/1 lead through links
    // whose text names no file (pipe:[...]) or names the very file standard output appends to.
    struct stat given;
    OutputTarget target;
    target.Path = path;
    if (::stat(path.c_str(), &given) == 0)
    {
        // The user's own pipe (a FIFO, bash's >(...)) and /dev/null are written to as they are.
        if (IsNullDevice(given) || (S_ISFIFO(given.st_mode) && !StandardStreamOrDevice(given)))
        {
            target.Final = path;
            target.Direct = target.Exists = true;
            return target;
        }
        if (const auto stream = StandardStreamOrDevice(given))
            Refuse(role, path, *stream + streamHint);
    }
    target.Final = FollowLinks(role, path);
    struct stat status;
    if (::stat(target.Final.c_str(), &status) == 0)
    {
        if (!S_ISREG(status.st_mode))
            Refuse(role, path, platform::NotRegularReason(status.st_mode));
        if (::access(target.Final.c_str(), W_OK) != 0)
            Refuse(role, path, platform::SystemReason(errno));
        target.Exists = true;
        target.Mode = status.st_mode & 0777;
        target.Owner = status.st_uid;
        target.Group = status.st_gid;
    }
    else if (errno != ENOENT)
        Refuse(role, path, platform::SystemReason(errno));
    const std::string folder = FolderOf(target.Final);
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        Refuse(role, path, "there is no folder " + folder);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        Refuse(role, path,
               "the folder " + folder + " cannot be written: " + platform::SystemReason(errno));
    return target;
}

void CheckOutputs(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                  const std::string& streamHint)
{
    std::vector<std::pair<Identity, const NamedFile*>> seen;
    for (const auto& input : inputs)
        seen.emplace_back(IdentityOf(input.Path), &input);
    for (const auto& output : outputs)
    {
        const OutputTarget target = ResolveOutput(output.Role, output.Path, streamHint);
        struct stat status;
        if (target.Direct && ::stat(target.Final.c_str(), &status) == 0 && IsNullDevice(status))
            continue; // nothing kept there can be lost
        const Identity identity = IdentityOf(target.Final);
        for (const auto& [other, file] : seen)
            if (other == identity)
                throw platform::PlatformError(file->Role + " and " + output.Role +
                                              " are the same file " + output.Path);
        seen.emplace_back(identity, &output);
    }
}

bool CheckOutputFolder(const std::string& role, const std::string& path)
{
    if (path.empty())
        Refuse(role, path, "the folder name is empty");
    const std::string final = FollowLinks(role, path);
    struct stat status;
    if (::stat(final.c_str(), &status) == 0)
    {
        if (!S_ISDIR(status.st_mode))
            Refuse(role, path, "it is not a folder");
        if (::access(final.c_str(), W_OK | X_OK) != 0)
            Refuse(role, path, platform::SystemReason(errno));
        return true;
    }
    if (errno != ENOENT)
        Refuse(role, path, platform::SystemReason(errno));
    const std::string parent = FolderOf(final);
    if (::stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        Refuse(role, path, "there is no folder " + parent);
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        Refuse(role, path,
               "the folder " + parent + " cannot be written: " + platform::SystemReason(errno));
    return false;
}

AtomicOutputs::~AtomicOutputs()
{
    const Uncut uncut;
    RemoveTemporaries();
    RemoveMadeFolders();
}

void AtomicOutputs::RemoveMadeFolders()
{
    for (auto folder = MadeFolders.rbegin(); folder != MadeFolders.rend(); ++folder)
    {
        ::rmdir(folder->c_str()); // only when empty: never what another program put there
        Forget(Pending().Folders, *folder);
    }
    MadeFolders.clear();
}

void AtomicOutputs::AddFolder(const std::string& role, const std::string& path)
{
    if (CheckOutputFolder(role, path))
        return;
    const std::string final = FollowLinks(role, path);
    // Room is made first, so that recording the folder cannot fail once it exists.
    std::string made = final, recorded = final;
    MadeFolders.reserve(MadeFolders.size() + 1);
    const Uncut uncut;
    Pending().Folders.reserve(Pending().Folders.size() + 1);
    if (::mkdir(final.c_str(), 0777) != 0)
    {
        const int error = errno;
        if (error != EEXIST || !CheckOutputFolder(role, path)) // made meanwhile by another run
            Refuse(role, path, platform::SystemReason(error));
        return;
    }
    MadeFolders.push_back(std::move(made));
    Pending().Folders.push_back(std::move(recorded));
}

void AtomicOutputs::RemoveTemporaries()
{
    for (const auto& file : Files)
    {
        if (file.Target.Direct)
            continue;
        ::unlink(file.Temporary.c_str());
        Forget(Pending().Temporaries, file.Temporary);
    }
    Files.clear();
}

void AtomicOutputs::Add(const std::string& role, const std::string& path,
                        const std::string& content)
{
    Staged file{role, ResolveOutput(role, path), {}, {}};
    if (file.Target.Direct)
    {
        file.Content = content; // written at Commit, before the files are put in place
        Files.push_back(std::move(file));
        return;
    }
    // A hidden name beside the target, so that the rename stays inside one file system.
    const std::string name = std::filesystem::path(file.Target.Final).filename().string();
    // Built by appending: GCC 12 at -O3 takes "." + name for an overlapping copy (-Wrestrict).
    std::string hidden(".");
    hidden.append(name, 0, 200);
    file.Temporary =
        (std::filesystem::path(FolderOf(file.Target.Final)) / hidden).string() + ".XXXXXX";
    std::string recorded = file.Temporary;
    Files.reserve(Files.size() + 1);
    int fd = -1;
    {
        // The file is made and recorded in one step; room is made first, so that recording
        // cannot fail once the file exists.
        const Uncut uncut;
        Pending().Temporaries.reserve(Pending().Temporaries.size() + 1);
        fd = ::mkostemp(file.Temporary.data(), O_CLOEXEC);
        if (fd < 0)
            Refuse(role, path, platform::SystemReason(errno));
        recorded.replace(0, recorded.size(), file.Temporary);
        Pending().Temporaries.push_back(std::move(recorded));
        Files.push_back(std::move(file));
    }
    const OutputTarget& target = Files.back().Target;
    bool written = WriteAll(fd, content);
    int error = errno;
    if (written && target.Exists && ::geteuid() == 0)
        (void)!::fchown(fd, target.Owner, target.Group); // as root, keep the owner
    if (written && ::fchmod(fd, target.Exists ? target.Mode : NewFileMode()) != 0)
        written = false, error = errno;
    if (written && ::fsync(fd) != 0)
        written = false, error = errno;
    if (::close(fd) != 0 && written)
        written = false, error = errno;
    if (!written)
        Refuse(role, path, platform::SystemReason(error));
}

namespace
{

// The content into a pipe or /dev/null as it is; or why it could not be.
std::optional<std::string> WriteDirect(const std::string& path, const std::string& content)
{
    // A FIFO that nobody reads would hold the program for ever: it is refused instead
    // (ENXIO), and once open, the writes wait for the reader as usual.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENXIO ? "no program reads from it" : platform::SystemReason(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool written = WriteAll(fd, content);
    const int error = errno;
    if (::close(fd) != 0 && written && errno != EINTR)
        return platform::SystemReason(errno);
    if (!written)
        return platform::SystemReason(error);
    return std::nullopt;
}

} // namespace

void AtomicOutputs::Commit()
{
    // The pipes first: one that fails leaves every file as it was.
    for (const auto& file : Files)
        if (file.Target.Direct)
            if (const auto why = WriteDirect(file.Target.Final, file.Content))
                Refuse(file.Role, file.Target.Path, *why);
    std::set<std::string> folders;
    {
        const Uncut uncut;
        std::vector<Step> done;
        std::string failure;
        for (const auto& file : Files)
        {
            if (file.Target.Direct)
            {
                done.push_back(Step::Direct);
                continue;
            }
            const auto step = PutInPlace(file.Temporary, file.Target.Final);
            if (const auto* why = std::get_if<std::string>(&step))
            {
                failure = "cannot write " + file.Role + " " + file.Target.Path + ": " + *why;
                break;
            }
            done.push_back(std::get<Step>(step));
        }
        if (!failure.empty())
        {
            std::string lost;
            for (std::size_t k = done.size(); k-- > 0;)
            {
                if (done[k] == Step::Direct)
                    continue;
                const char* temporary = Files[k].Temporary.c_str();
                const char* target = Files[k].Target.Final.c_str();
                const bool undone =
                    done[k] == Step::Swapped
                        ? ::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0
                        : done[k] == Step::Created && ::rename(target, temporary) == 0;
                if (!undone)
                    lost += (lost.empty() ? "; already replaced: " : ", ") + Files[k].Target.Path;
            }
            RemoveTemporaries();
            RemoveMadeFolders();
            throw platform::PlatformError(failure + lost);
        }
        // The swapped temporaries now hold the old files.
        for (const auto& file : Files)
            if (!file.Target.Direct)
                folders.insert(FolderOf(file.Target.Final));
        for (const auto& folder : MadeFolders)
        {
            folders.insert(FolderOf(folder));
            Forget(Pending().Folders, folder);
        }
        MadeFolders.clear();
        RemoveTemporaries();
    }
    for (const auto& folder : folders)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

} // namespace platform
