// SPDX-License-Identifier: BSD-3-Clause
#include "OutputFiles.h"

#include "platform/FileChecks.h"
#include "platform/PlatformError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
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

// The temporaries and the made folders of every AtomicOutputs not yet committed or removed, and
// the lock that makes each step the signal thread must not cut one step: making a temporary or a
// folder and recording it, and a Commit's renames and their undoing. Never destroyed: a signal
// may come while the program ends.
struct PendingOutputs
{
    std::mutex Lock;
    std::vector<std::string> Temporaries;
    std::vector<std::string> Folders; // in the order they were made
};

PendingOutputs& Pending()
{
    static auto* const pending = new PendingOutputs;
    return *pending;
}

constexpr std::array<int, 4> TerminatingSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t SignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : TerminatingSignals)
        sigaddset(&set, signal);
    return set;
}

std::atomic<bool> Ending{false};       // a signal was taken: the process is ending
std::atomic<pthread_t> SignalThread{}; // the thread that takes them,
std::atomic<pid_t> SignalProcess{0};   // in this process (a forked child has none)
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<pthread_t>::is_always_lock_free &&
              std::atomic<pid_t>::is_always_lock_free); // so the handler may use them

// Lets the signal thread end the process: every signal held, the calling thread waits for ever.
[[noreturn]] void WaitForTheEnd()
{
    sigset_t all;
    sigfillset(&all);
    for (;;)
        ::sigsuspend(&all);
}

void SetDefaultAction(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// The signal thread: it takes the lock only between steps and keeps it, removes what is pending
// (temporaries first, then the folders newest first: a folder is empty only once its files are
// gone, and one made inside another was made after it), then raises the signal at itself with the
// default action. Nothing here allocates: the main thread may have stopped inside malloc.
[[noreturn]] void EndBySignal(int signal)
{
    Ending.store(true);
    PendingOutputs& pending = Pending();
    pending.Lock.lock();
    for (const auto& temporary : pending.Temporaries)
        ::unlink(temporary.c_str());
    for (auto folder = pending.Folders.rbegin(); folder != pending.Folders.rend(); ++folder)
        ::rmdir(folder->c_str());
    SetDefaultAction(signal);
    ::raise(signal); // held in this thread until the mask lets it through
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::_exit(128 + signal); // not reached: the default action of these signals ends the process
}

extern "C" void* TakeSignals(void* taken)
{
    int signal = 0;
    while (::sigwait(static_cast<const sigset_t*>(taken), &signal) != 0)
    {
    }
    EndBySignal(signal);
}

// Any other thread that gets one (sent to it, to the process, or raised by its own write to a
// closed pipe) hands it to the signal thread. The main thread then waits there, so that it never
// goes on past a signal (to an error of its own after that write); any other goes on, as it may
// hold a lock (malloc's) that the main thread needs to finish a step.
extern "C" void ForwardToSignalThread(int signal)
{
    if (::getpid() != SignalProcess.load(std::memory_order_acquire))
    {
        SetDefaultAction(signal); // a forked child: it ends by the signal once this handler returns
        ::raise(signal);
        return;
    }
    const int error = errno;
    Ending.store(true); // at once: the signal thread may wait a while for a processor
    ::pthread_kill(SignalThread.load(std::memory_order_acquire), signal);
    if (::gettid() == ::getpid())
        WaitForTheEnd();
    errno = error;
}

// One step the signal thread must not cut: the calling thread holds the terminating signals back
// and takes the lock of the pending outputs. When a signal came meanwhile, the thread waits at the
// end of the step for the signal thread to end the process.
class Uncut
{
public:
    Uncut()
    {
        const sigset_t held = SignalSet();
        ::pthread_sigmask(SIG_BLOCK, &held, &Previous);
        Pending().Lock.lock();
    }
    ~Uncut()
    {
        Pending().Lock.unlock();
        ::pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
        if (Ending.load())
            WaitForTheEnd();
    }
    Uncut(const Uncut&) = delete;
    Uncut& operator=(const Uncut&) = delete;

private:
    sigset_t Previous;
};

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
    if (::stat(path.c_str(), &given) == 0)
        if (const auto stream = StandardStreamOrDevice(given))
            Refuse(role, path, *stream + streamHint);
    OutputTarget target;
    target.Path = path;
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
        const Identity identity =
            IdentityOf(ResolveOutput(output.Role, output.Path, streamHint).Final);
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

void TakeTerminatingSignals()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            // Only those at their default action: a signal the caller ignores (nohup) stays so.
            static sigset_t taken;
            sigemptyset(&taken);
            for (const int signal : TerminatingSignals)
            {
                struct sigaction previous;
                if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL)
                    sigaddset(&taken, signal);
            }
            if (sigisemptyset(&taken))
                return;
            // The signal thread starts with them held, as it takes them with sigwait.
            sigset_t previous;
            ::pthread_sigmask(SIG_BLOCK, &taken, &previous);
            pthread_t thread;
            const bool started = ::pthread_create(&thread, nullptr, TakeSignals, &taken) == 0;
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            if (!started)
                return; // the signals keep their default action
            ::pthread_detach(thread);
            ::pthread_setname_np(thread, "signals"); // as debuggers and the tests' seam show it
            // What the handler reads is stored before the handler can run.
            SignalThread.store(thread, std::memory_order_release);
            SignalProcess.store(::getpid(), std::memory_order_release);
            for (const int signal : TerminatingSignals)
                if (sigismember(&taken, signal))
                {
                    struct sigaction action
                    {
                    };
                    action.sa_handler = ForwardToSignalThread;
                    action.sa_flags = SA_RESTART; // the threads that go on see no EINTR
                    sigfillset(&action.sa_mask);
                    ::sigaction(signal, &action, nullptr);
                }
        });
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
        ::unlink(file.Temporary.c_str());
        Forget(Pending().Temporaries, file.Temporary);
    }
    Files.clear();
}

void AtomicOutputs::Add(const std::string& role, const std::string& path,
                        const std::string& content)
{
    Staged file{role, ResolveOutput(role, path), {}};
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

void AtomicOutputs::Commit()
{
    std::set<std::string> folders;
    {
        const Uncut uncut;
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
        for (const auto& file : Files)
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
