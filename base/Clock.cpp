#include "base/Clock.h"

#include "base/platform/Platform.h"

namespace Zarn
{

uint32_t getMillisecondCounter()
{
    // Unsigned subtraction keeps the difference right across a wrap of the system clock.
    static const uint32_t start = platform::systemMilliseconds();
    return platform::systemMilliseconds() - start;
}

} // namespace Zarn
