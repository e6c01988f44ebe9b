// SPDX-License-Identifier: BSD-3-Clause
// The signal thread of TakeTerminatingSignals and the lock it shares with AtomicOutputs.
#include "PendingOutputs.h"

#include "platform/OutputFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Every signal whose default action ends the process and that can be caught, the real-time ones
// included. Left out are the faults a thread raises on itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS) and SIGABRT: held back, a fault would not stop the faulting thread, and abort()
// lets its own through anyway.
sigset_t TerminatingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
    return set;
}

// Set by the signal thread once it has a signal: from then on no step begins.
std::atomic<bool> Ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// What the signal thread and the handler read, set before either can run and never changed.
sigset_t Taken;          // the terminating signals at their default action when the program began
sigset_t BeforeTaking;   // the mask before they were held: a forked child gets it back
pthread_t SignalThread;  // the thread that takes them,
pid_t SignalProcess = 0; // in this process (a forked child has none)

void SetDefaultAction(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// The signal thread: it waits for a signal, takes the lock only between steps and keeps it,
// removes what is pending (temporaries first, then the folders newest first: a folder is empty
// only once its files are gone, and one made inside another was made after it), then lets the
// signal through with its default action. It neither allocates nor takes a lock that another
// thread may hold across a signal: every thread holds these signals back, so none is ever
// interrupted by them, and what it reads (the pending lists, made before it started) only grows
// under the lock.
extern "C" void* TakeSignals(void*)
{
    int signal = 0;
    while (::sigwait(&Taken, &signal) != 0)
    {
    }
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

// Only a thread that lets a signal through again (a library's own) runs this: it hands the
// signal to the signal thread and goes on. Both calls are async-signal-safe.
extern "C" void HandToSignalThread(int signal)
{
    if (::getpid() != SignalProcess)
    {
        SetDefaultAction(signal); // a forked child: it ends by the signal once this returns
        ::raise(signal);
        return;
    }
    const int error = errno;
    ::pthread_kill(SignalThread, signal);
    errno = error;
}

// A forked child starts with the mask the program had, so that a program it runs takes signals.
extern "C" void RestoreMaskInChild()
{
    ::pthread_sigmask(SIG_SETMASK, &BeforeTaking, nullptr);
}

// Once the signal thread has a signal, the calling thread waits for the end of the process.
void WaitIfEnding()
{
    while (Ending.load())
        ::pause(); // every signal that would wake it is held back
}

} // namespace

PendingOutputs& Pending()
{
    static auto* const pending = new PendingOutputs;
    return *pending;
}

Uncut::Uncut()
{
    Pending().Lock.lock();
    if (!Ending.load())
        return;
    Pending().Lock.unlock();
    WaitIfEnding();
}

Uncut::~Uncut()
{
    Pending().Lock.unlock();
    WaitIfEnding();
}

void TakeTerminatingSignals()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            Pending(); // made now: the signal thread must never allocate
            // Only those at their default action: a signal the caller ignores (nohup) stays so.
            const sigset_t terminating = TerminatingSignals();
            sigemptyset(&Taken);
            for (int signal = 1; signal < NSIG; ++signal)
            {
                struct sigaction previous;
                if (sigismember(&terminating, signal) == 1 &&
                    ::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL)
                    sigaddset(&Taken, signal);
            }
            if (sigisemptyset(&Taken))
                return;
            // Held back in this thread and so in every thread it starts from now on; a write to
            // a closed pipe or past the file-size limit then fails with EPIPE or EFBIG, which the
            // program reports, instead of ending it.
            ::pthread_sigmask(SIG_BLOCK, &Taken, &BeforeTaking);
            SignalProcess = ::getpid();
            if (::pthread_create(&SignalThread, nullptr, TakeSignals, nullptr) != 0)
            {
                ::pthread_sigmask(SIG_SETMASK, &BeforeTaking, nullptr);
                return; // the signals keep their default action
            }
            ::pthread_detach(SignalThread);
            ::pthread_setname_np(SignalThread, "signals"); // as debuggers and the tests show it
            ::pthread_atfork(nullptr, nullptr, RestoreMaskInChild);
            for (int signal = 1; signal < NSIG; ++signal)
                if (sigismember(&Taken, signal) == 1)
                {
                    struct sigaction action
                    {
                    };
                    action.sa_handler = HandToSignalThread;
                    action.sa_flags = SA_RESTART;
                    sigfillset(&action.sa_mask);
                    ::sigaction(signal, &action, nullptr);
                }
        });
}

} // namespace platform
