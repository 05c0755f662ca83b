#include "base/platform/Platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <mutex>

namespace Zarn::platform
{

uint32_t systemMilliseconds()
{
    // The default timer tick is 10-16 ms; the program's clock and sleeps want 1 ms.
    static std::once_flag resolutionRaised;
    std::call_once(resolutionRaised, [] { ::timeBeginPeriod(1); });
    return static_cast<uint32_t>(::timeGetTime());
}

void sleepMilliseconds(int ms)
{
    ::Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
}

LocalDate localDate()
{
    SYSTEMTIME now {};
    ::GetLocalTime(&now);
    LocalDate date;
    date.year = now.wYear;
    date.month = now.wMonth;
    date.day = now.wDay;
    return date;
}

} // namespace Zarn::platform
