#include "OutputFiles.h"

#include "platform/PlatformError.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace vistrel
{

namespace
{

[[noreturn]] void Refuse(const std::string& role, const std::string& path, const std::string& why)
{
    throw platform::PlatformError("cannot write " + role + " " + path + ": " + why);
}

std::string SystemReason(int error)
{
    std::string reason = std::strerror(error);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

const char* KindOf(mode_t mode)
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
            Refuse(role, path, SystemReason(errno));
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

// The temporaries not yet committed or removed (1) and the folders made for them (2), for the
// signal handler: a list that only grows, at its head, so that the handler only follows pointers,
// reads memory and calls unlink and rmdir. A freed entry is used again; there is no fixed number
// of entries, so a program with many outputs has every one of them cleaned up.
struct Pending
{
    std::string Path;
    volatile std::sig_atomic_t Kind = 0; // 0 free, 1 a temporary, 2 a folder made for outputs
    Pending* Next = nullptr;
};
std::atomic<Pending*> PendingHead{nullptr};
constexpr std::array<int, 4> CleanedSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemovePendingAndDie(int signal)
{
    // Temporaries first, then the folders, newest first: a folder is empty only once its files
    // are gone, and a folder made inside another was made after it.
    for (Pending* p = PendingHead.load(); p != nullptr; p = p->Next)
        if (p->Kind == 1)
            ::unlink(p->Path.c_str());
    for (Pending* p = PendingHead.load(); p != nullptr; p = p->Next)
        if (p->Kind == 2)
            ::rmdir(p->Path.c_str());
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallCleanup()
{
    static const bool installed = []
    {
        for (const int signal : CleanedSignals)
        {
            struct sigaction previous;
            if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL)
            {
                struct sigaction action
                {
                };
                action.sa_handler = RemovePendingAndDie;
                sigemptyset(&action.sa_mask);
                ::sigaction(signal, &action, nullptr);
            }
        }
        return true;
    }();
    (void)installed;
}

// Called with the cleaned signals free to arrive at any moment: an entry's path is written while
// the entry is free (the handler skips it), and a new entry is complete before it joins the list.
// Only temporaries reuse entries, so the folders stay in the order they were made.
void Remember(const std::string& path, std::sig_atomic_t kind = 1)
{
    for (Pending* p = PendingHead.load(); p != nullptr; p = p->Next)
        if (kind == 1 && p->Kind == 0 && p->Path.capacity() > path.size())
        {
            p->Path = path;
            p->Kind = kind;
            return;
        }
    auto* entry = new Pending{path, kind, PendingHead.load()};
    PendingHead.store(entry);
}

void Forget(const std::string& path)
{
    for (Pending* p = PendingHead.load(); p != nullptr; p = p->Next)
        if (p->Kind != 0 && p->Path == path)
            p->Kind = 0;
}

// Holds the cleaned signals back while the renames run, so that none stops them half-way.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : CleanedSignals)
            sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &Previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &Previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t Previous;
};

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
            return std::string(KindOf(status.st_mode));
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
    return SystemReason(error);
}

} // namespace

OutputTarget ResolveOutput(const std::string& role, const std::string& path)
{
    if (path.empty())
        Refuse(role, path, "the file name is empty");
    OutputTarget target;
    target.Path = path;
    target.Final = FollowLinks(role, path);
    struct stat status;
    if (::stat(target.Final.c_str(), &status) == 0)
    {
        if (!S_ISREG(status.st_mode))
            Refuse(role, path, KindOf(status.st_mode));
        if (::access(target.Final.c_str(), W_OK) != 0)
            Refuse(role, path, SystemReason(errno));
        target.Exists = true;
        target.Mode = status.st_mode & 0777;
        target.Owner = status.st_uid;
        target.Group = status.st_gid;
    }
    else if (errno != ENOENT)
        Refuse(role, path, SystemReason(errno));
    const std::string folder = FolderOf(target.Final);
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        Refuse(role, path, "there is no folder " + folder);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        Refuse(role, path, "the folder " + folder + " cannot be written: " + SystemReason(errno));
    return target;
}

void CheckOutputs(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs)
{
    std::vector<std::pair<Identity, const NamedFile*>> seen;
    for (const auto& input : inputs)
        seen.emplace_back(IdentityOf(input.Path), &input);
    for (const auto& output : outputs)
    {
        const Identity identity = IdentityOf(ResolveOutput(output.Role, output.Path).Final);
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
            Refuse(role, path, SystemReason(errno));
        return true;
    }
    if (errno != ENOENT)
        Refuse(role, path, SystemReason(errno));
    const std::string parent = FolderOf(final);
    if (::stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        Refuse(role, path, "there is no folder " + parent);
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        Refuse(role, path, "the folder " + parent + " cannot be written: " + SystemReason(errno));
    return false;
}

AtomicOutputs::~AtomicOutputs()
{
    RemoveTemporaries();
    RemoveMadeFolders();
}

void AtomicOutputs::RemoveMadeFolders()
{
    for (auto folder = MadeFolders.rbegin(); folder != MadeFolders.rend(); ++folder)
    {
        ::rmdir(folder->c_str()); // only when empty: never what another program put there
        Forget(*folder);
    }
    MadeFolders.clear();
}

void AtomicOutputs::AddFolder(const std::string& role, const std::string& path)
{
    InstallCleanup();
    if (CheckOutputFolder(role, path))
        return;
    const std::string final = FollowLinks(role, path);
    if (::mkdir(final.c_str(), 0777) != 0)
    {
        const int error = errno;
        if (error != EEXIST || !CheckOutputFolder(role, path)) // made meanwhile by another run
            Refuse(role, path, SystemReason(error));
        return;
    }
    MadeFolders.push_back(final);
    Remember(final, 2);
}

void AtomicOutputs::RemoveTemporaries()
{
    for (const auto& file : Files)
    {
        ::unlink(file.Temporary.c_str());
        Forget(file.Temporary);
    }
    Files.clear();
}

void AtomicOutputs::Add(const std::string& role, const std::string& path,
                        const std::string& content)
{
    InstallCleanup();
    Staged file{role, ResolveOutput(role, path), {}};
    // A hidden name beside the target, so that the rename stays inside one file system.
    const std::string name = std::filesystem::path(file.Target.Final).filename().string();
    // Built by appending: GCC 12 at -O3 takes "." + name for an overlapping copy (-Wrestrict).
    std::string hidden(".");
    hidden.append(name, 0, 200);
    std::string pattern =
        (std::filesystem::path(FolderOf(file.Target.Final)) / hidden).string() + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        Refuse(role, path, SystemReason(errno));
    file.Temporary = pattern;
    Remember(file.Temporary);
    Files.push_back(file);

    bool written = WriteAll(fd, content);
    int error = errno;
    if (written && file.Target.Exists && ::geteuid() == 0)
        (void)!::fchown(fd, file.Target.Owner, file.Target.Group); // as root, keep the owner
    if (written && ::fchmod(fd, file.Target.Exists ? file.Target.Mode : NewFileMode()) != 0)
        written = false, error = errno;
    if (written && ::fsync(fd) != 0)
        written = false, error = errno;
    if (::close(fd) != 0 && written)
        written = false, error = errno;
    if (!written)
        Refuse(role, path, SystemReason(error));
}

void AtomicOutputs::Commit()
{
    const SignalsHeld held;
    std::vector<Step> done;
    std::string failure;
    for (const auto& file : Files)
    {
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
    std::set<std::string> folders;
    for (const auto& file : Files)
        folders.insert(FolderOf(file.Target.Final));
    for (const auto& folder : MadeFolders)
    {
        folders.insert(FolderOf(folder));
        Forget(folder);
    }
    MadeFolders.clear();
    RemoveTemporaries();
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

} // namespace vistrel
