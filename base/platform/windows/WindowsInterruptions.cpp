#include "base/platform/Platform.h"

#include <windows.h>

#include <atomic>

namespace
{

using Zarn::platform::Interruption;

// The first interruption; set on the console's control thread.
std::atomic<int> requested { int(Interruption::kNone) };

BOOL WINAPI onConsoleControl(DWORD event)
{
    Interruption interruption = Interruption::kNone;
    switch (event)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        interruption = Interruption::kInterrupt;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        interruption = Interruption::kTerminate;
        break;
    default:
        return FALSE;
    }
    int none = int(Interruption::kNone);
    // The second one: whoever sends it wants the process gone now.
    if (!requested.compare_exchange_strong(none, int(interruption)))
        ::TerminateProcess(::GetCurrentProcess(), UINT(Zarn::platform::interruptionExitCode(interruption)));
    // The system ends the process as soon as a close, log-off or shut-down handler returns: keep
    // it waiting (for the few seconds the system allows) while the files in progress finish; the
    // program's exit ends this thread.
    if (interruption == Interruption::kTerminate)
        ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

namespace Zarn::platform
{

void catchInterruptions()
{
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

Interruption interruptionRequested()
{
    return Interruption(requested.load());
}

} // namespace Zarn::platform
