#include "base/platform/Platform.h"

#include <atomic>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

using Zarn::platform::Interruption;

// The first interruption; set from a signal handler, so it must be lock-free.
std::atomic<int> requested { int(Interruption::kNone) };
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

Interruption interruptionOf(int signalNumber)
{
    return signalNumber == SIGTERM ? Interruption::kTerminate : Interruption::kInterrupt;
}

extern "C" void onInterruptSignal(int signalNumber)
{
    int none = int(Interruption::kNone);
    const Interruption interruption = interruptionOf(signalNumber);
    // The second one: whoever sends it wants the process gone now. The kernel's exit itself, not
    // _exit: a sanitizer's _exit flushes standard output first, and waits forever for a thread
    // that is stuck writing into a pipe nobody reads.
    if (!requested.compare_exchange_strong(none, int(interruption)))
    {
#ifdef SYS_exit_group
        ::syscall(SYS_exit_group, Zarn::platform::interruptionExitCode(interruption));
#endif
        ::_exit(Zarn::platform::interruptionExitCode(interruption));
    }
}

void catchSignal(int signalNumber)
{
    struct sigaction old {};
    if (::sigaction(signalNumber, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes go on after the handler: the work in progress is to finish.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

namespace Zarn::platform
{

void catchInterruptions()
{
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
}

Interruption interruptionRequested()
{
    return Interruption(requested.load());
}

} // namespace Zarn::platform
