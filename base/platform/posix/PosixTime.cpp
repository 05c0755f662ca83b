/*
 * Gives a monotonic millisecond count, a sleep that lasts through signals, and the local calendar
 * date.
 */
#include "base/platform/Platform.h"

#include <cerrno>
#include <ctime>

namespace Zarn::platform
{

uint32_t systemMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The 32-bit result starts over after about 49.7 days; unsigned subtraction still gives
    // shorter spans correctly.
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms); // wraps like the 32-bit system clock it stands for
}

void sleepMilliseconds(int ms)
{
    if (ms < 0)
        ms = 0;
    timespec remaining { ms / 1000, static_cast<long>(ms % 1000) * 1000000L };
    // An interrupted nanosleep stores the time left, so the next round sleeps only that.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

LocalDate localDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    LocalDate date;
    if (::localtime_r(&now, &parts) == nullptr)
        return date;
    date.year = parts.tm_year + 1900;
    date.month = parts.tm_mon + 1;
    date.day = parts.tm_mday;
    return date;
}

} // namespace Zarn::platform
