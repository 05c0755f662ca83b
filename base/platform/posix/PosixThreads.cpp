/*
 * Builds detached threads, auto-reset events and recursive locks on pthreads. startThread hands a
 * heap block to threadEntry, which frees it, adjusts its own nice value and then runs the caller's
 * function. Since the threads are detached, nobody can join them; a caller that needs to know of
 * the end must have the function tell it, for example through an Event.
 */
#include "base/platform/Platform.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Owned by startThread until pthread_create succeeds, and by the new thread from then on.
struct ThreadStart
{
    Zarn::platform::ThreadFunction function;
    void* argument;
    int niceChange;
};

// Nice steps relative to the process for the priorities 0..4; raising needs privileges,
// so 1 and 2 usually stay at normal.
int niceChangeFor(int priority)
{
    switch (priority)
    {
        case 1: return -5;
        case 2: return -10;
        case 3: return 5;
        case 4: return 19;
        default: return 0;
    }
}

void applyNiceChange(int change)
{
    if (change == 0)
        return;
    // On Linux a thread id addresses just this thread. Best effort: failure keeps normal.
    const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
    // -1 is a valid nice value as well as getpriority's error result, so only errno tells them
    // apart, and it must be zero beforehand.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno != 0)
        return;
    // Kept within the nice range -20 to 19: a process at 5 with a change of 19 gives 24, which
    // becomes 19.
    int wanted = current + change;
    if (wanted > 19)
        wanted = 19;
    if (wanted < -20)
        wanted = -20;
    (void) ::setpriority(PRIO_PROCESS, self, wanted);
}

void* threadEntry(void* raw)
{
    // Copied and freed before the function runs, so the block doesn't live as long as the thread.
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    applyNiceChange(start.niceChange);
    start.function(start.argument);
    return nullptr;
}

size_t validStackSize(int requested)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096u;
    size_t size = static_cast<size_t>(requested);
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = static_cast<size_t>(PTHREAD_STACK_MIN);
    // Rounded up to whole pages, as some systems refuse other sizes: with 4096-byte pages, 20000
    // becomes 5 pages, 20480 bytes.
    return (size + pageSize - 1) / pageSize * pageSize;
}

timespec deadlineAfter(int timeoutMs)
{
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    // The nanoseconds must stay below one second or the timed wait rejects the deadline. For 1500
    // ms from 10.7 s the sum is 11 s and 1200000000 ns, carried over to 12.2 s.
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

namespace Zarn::platform
{

uintptr_t startThread(ThreadFunction function, void* argument, int stackSize, int priority)
{
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return 0;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Zero or a negative size keeps the system's default stack.
    if (stackSize > 0)
        (void) ::pthread_attr_setstacksize(&attributes, validStackSize(stackSize));

    // On the heap because startThread may return before the new thread has read it.
    auto* start = new ThreadStart { function, argument, niceChangeFor(priority) };
    pthread_t thread {};
    const int result = ::pthread_create(&thread, &attributes, threadEntry, start);
    ::pthread_attr_destroy(&attributes);
    if (result != 0)
    {
        // No thread was started, so threadEntry will not free the block.
        delete start;
        return 0;
    }
    return static_cast<uintptr_t>(thread);
}

uintptr_t currentThreadId()
{
    // The same form as startThread's result, so the two can be compared.
    return static_cast<uintptr_t>(::pthread_self());
}

// ---- Event -------------------------------------------------------------------------

struct Event::State
{
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool signalled = false;
};

Event::Event() : state(new State)
{
    ::pthread_mutex_init(&state->mutex, nullptr);
    pthread_condattr_t attributes;
    ::pthread_condattr_init(&attributes);
    // Timed waits measure against the monotonic clock so that changes of the wall clock don't matter.
    ::pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    ::pthread_cond_init(&state->condition, &attributes);
    ::pthread_condattr_destroy(&attributes);
}

Event::~Event()
{
    ::pthread_cond_destroy(&state->condition);
    ::pthread_mutex_destroy(&state->mutex);
    delete state;
}

void Event::signal()
{
    ::pthread_mutex_lock(&state->mutex);
    // The flag keeps a signal that comes before anyone waits. Signals don't add up: two before a
    // wait release just one wait.
    state->signalled = true;
    ::pthread_cond_signal(&state->condition);
    ::pthread_mutex_unlock(&state->mutex);
}

bool Event::wait(int timeoutMs)
{
    ::pthread_mutex_lock(&state->mutex);
    if (timeoutMs < 0)
    {
        // A wake-up alone proves nothing: it may be spurious, or another waiter may have taken the
        // signal first.
        while (!state->signalled)
            ::pthread_cond_wait(&state->condition, &state->mutex);
    }
    else
    {
        // Fixed once before the loop, so that spurious wake-ups don't lengthen the wait. A timeout
        // of 0 takes a signal that is already set, or gives up at once.
        const timespec deadline = deadlineAfter(timeoutMs);
        while (!state->signalled)
            if (::pthread_cond_timedwait(&state->condition, &state->mutex, &deadline) == ETIMEDOUT)
                break;
    }
    // Taken from the flag, not from the wait's result: a signal set just as the time ran out still
    // counts.
    const bool signalled = state->signalled;
    state->signalled = false; // auto-reset: this wait consumed the signal
    ::pthread_mutex_unlock(&state->mutex);
    return signalled;
}

// ---- CriticalSection ---------------------------------------------------------------

struct CriticalSection::State
{
    pthread_mutex_t mutex;
};

CriticalSection::CriticalSection() : state(new State)
{
    // Recursive: the owning thread may enter again without blocking itself, and must call exit
    // once for each enter before others get in.
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    ::pthread_mutex_init(&state->mutex, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
}

CriticalSection::~CriticalSection()
{
    ::pthread_mutex_destroy(&state->mutex);
    delete state;
}

void CriticalSection::enter()
{
    ::pthread_mutex_lock(&state->mutex);
}

void CriticalSection::exit()
{
    ::pthread_mutex_unlock(&state->mutex);
}

} // namespace Zarn::platform
