/*
 * Starts detached threads and wraps Windows events and critical sections behind types whose system
 * objects sit in a heap-allocated State. A new thread receives its function and argument through a
 * small block that the starter allocates and the thread frees. Callers get a thread id instead of
 * a handle, so a thread cannot be joined through it; completion has to be signalled by other
 * means, such as an Event.
 */
#include "base/platform/Platform.h"

#include <windows.h>

#include <process.h>

namespace
{

struct ThreadStart
{
    Zarn::platform::ThreadFunction function;
    void* argument;
};

// The codes do not rise with urgency: 2 is the most urgent and 4 the least, and anything else
// means normal.
int windowsPriority(int priority)
{
    switch (priority)
    {
        case 1: return THREAD_PRIORITY_HIGHEST;
        case 2: return THREAD_PRIORITY_TIME_CRITICAL;
        case 3: return THREAD_PRIORITY_LOWEST;
        case 4: return THREAD_PRIORITY_IDLE;
        default: return THREAD_PRIORITY_NORMAL;
    }
}

unsigned __stdcall threadEntry(void* raw)
{
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    // Copied and freed before the body runs, so the block does not leak even if the body ends the
    // thread itself.
    delete static_cast<ThreadStart*>(raw);
    start.function(start.argument);
    return 0;
}

} // namespace

namespace Zarn::platform
{

uintptr_t startThread(ThreadFunction function, void* argument, int stackSize, int priority)
{
    auto* start = new ThreadStart { function, argument };
    unsigned threadId = 0;
    // Created suspended so the priority holds from the first instruction of the body.
    const uintptr_t handle = ::_beginthreadex(nullptr, stackSize > 0 ? static_cast<unsigned>(stackSize) : 0u,
                                              threadEntry, start, CREATE_SUSPENDED, &threadId);
    if (handle == 0)
    {
        // No thread exists to take over the block, so it is freed here.
        delete start;
        return 0;
    }
    const HANDLE thread = reinterpret_cast<HANDLE>(handle);
    ::SetThreadPriority(thread, windowsPriority(priority)); // best effort: failure keeps normal
    ::ResumeThread(thread);
    // Detached: nobody waits for the handle.
    ::CloseHandle(thread);
    return static_cast<uintptr_t>(threadId);
}

uintptr_t currentThreadId()
{
    return static_cast<uintptr_t>(::GetCurrentThreadId());
}

// ---- Event -------------------------------------------------------------------------

struct Event::State
{
    HANDLE handle;
};

// Auto-reset and initially unset: one signal releases one waiter, and signals sent while nobody
// waits merge into one.
Event::Event() : state(new State { ::CreateEventW(nullptr, FALSE, FALSE, nullptr) })
{
}

Event::~Event()
{
    if (state->handle != nullptr)
        ::CloseHandle(state->handle);
    delete state;
}

void Event::signal()
{
    if (state->handle != nullptr)
        ::SetEvent(state->handle);
}

bool Event::wait(int timeoutMs)
{
    // Without a handle even an endless wait returns false at once.
    if (state->handle == nullptr)
        return false;
    const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return ::WaitForSingleObject(state->handle, timeout) == WAIT_OBJECT_0;
}

// ---- CriticalSection ---------------------------------------------------------------

struct CriticalSection::State
{
    CRITICAL_SECTION section;
};

CriticalSection::CriticalSection() : state(new State)
{
    ::InitializeCriticalSection(&state->section);
}

CriticalSection::~CriticalSection()
{
    ::DeleteCriticalSection(&state->section);
    delete state;
}

// The owning thread may enter again without blocking, but must call exit once for each enter.
void CriticalSection::enter()
{
    ::EnterCriticalSection(&state->section);
}

void CriticalSection::exit()
{
    ::LeaveCriticalSection(&state->section);
}

} // namespace Zarn::platform
