#pragma once

#include <cstdint>

namespace Zarn
{

// Milliseconds since the first call (which returns 0); wraps after about 49 days.
uint32_t getMillisecondCounter();

} // namespace Zarn
