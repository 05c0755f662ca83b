#include "base/Clock.h"

#include "base/platform/Platform.h"

namespace Zarn
{

uint32_t getMillisecondCounter()
{
    // Initialised once, thread-safely, by the first caller.
    static const uint32_t origin = platform::systemMilliseconds();
    return platform::systemMilliseconds() - origin;
}

} // namespace Zarn
