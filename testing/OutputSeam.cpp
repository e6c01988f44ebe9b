// SPDX-License-Identifier: BSD-3-Clause
// For the tests only: a library put before the C library (LD_PRELOAD) that watches, slows or fails
// the system calls the output files are written with, and sends a signal at a chosen call, as
// the environment says:
//   OUTPUT_SEAM_LOG=FILE           appends "fsync PATH" (a regular file) and "rename FROM TO"
//   OUTPUT_SEAM_FSYNC_ERROR=N      fsync of a regular file fails with errno N
//   OUTPUT_SEAM_RENAME_DELAY=US    each renameat2 waits US microseconds first
//   OUTPUT_SEAM_SIGNAL="S C K"     signal S to the process at the start of the K-th call C
//                                  (mkostemp or rename), as kill(1) sends it

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

template <typename Function> Function Real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void Log(const std::string& line)
{
    const char* file = std::getenv("OUTPUT_SEAM_LOG");
    if (file == nullptr)
        return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size()); // one write: lines of two threads never mix
    ::close(fd);
}

std::string PathOf(int fd)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    return length < 0 ? std::string() : std::string(path, std::size_t(length));
}

// Whether the thread named "signals" has taken a signal: it is no longer waiting in sigwait (or
// there is none).
bool SignalTaken()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return true;
    bool taken = true;
    while (const dirent* entry = ::readdir(tasks))
    {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        char name[32] = {}, call[32] = {};
        FILE* comm = std::fopen((task + "/comm").c_str(), "r");
        if (comm == nullptr)
            continue;
        const bool named =
            std::fscanf(comm, "%31s", name) == 1 && std::strcmp(name, "signals") == 0;
        std::fclose(comm);
        FILE* syscall = named ? std::fopen((task + "/syscall").c_str(), "r") : nullptr;
        if (syscall == nullptr)
            continue;
        taken = std::fscanf(syscall, "%31s", call) != 1 || std::atol(call) != SYS_rt_sigtimedwait;
        std::fclose(syscall);
    }
    ::closedir(tasks);
    return taken;
}

// At the start of each call named call: the signal, once, when its turn has come.
void SignalAt(const char* call)
{
    static int calls[2] = {0, 0};
    const char* setting = std::getenv("OUTPUT_SEAM_SIGNAL");
    int signal = 0, count = 0;
    char name[16] = {};
    if (setting == nullptr || std::sscanf(setting, "%d %15s %d", &signal, name, &count) != 3 ||
        std::strcmp(name, call) != 0)
        return;
    if (++calls[std::strcmp(call, "rename") == 0] != count)
        return;
    ::kill(::getpid(), signal);
    // The call goes on once the signal thread has taken the signal (at most 2 s: a signal the
    // program ignores is never taken), and a scheduler's tick or two after that.
    for (int wait = 0; wait < 2000 && !SignalTaken(); ++wait)
        ::usleep(1000);
    ::usleep(20000);
}

bool IsRegularFile(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

extern "C" int fsync(int fd)
{
    if (IsRegularFile(fd))
    {
        Log("fsync " + PathOf(fd));
        if (const char* error = std::getenv("OUTPUT_SEAM_FSYNC_ERROR"))
        {
            errno = std::atoi(error);
            return -1;
        }
    }
    return Real<int (*)(int)>("fsync")(fd);
}

extern "C" int mkostemp(char* pattern, int flags)
{
    SignalAt("mkostemp");
    return Real<int (*)(char*, int)>("mkostemp")(pattern, flags);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept
{
    SignalAt("rename");
    if (const char* delay = std::getenv("OUTPUT_SEAM_RENAME_DELAY"))
        ::usleep(static_cast<useconds_t>(std::atol(delay)));
    Log(std::string("rename ") + from + " " + to);
    return Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromFolder, from, toFolder, to, flags);
}
