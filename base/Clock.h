#pragma once

#include <cstdint>

namespace Zarn
{

// Milliseconds since the first call in the process (32-bit, wraps after about 49 days).
// The first call also asks for the finest system timer resolution, where the system has one.
uint32_t getMillisecondCounter();

} // namespace Zarn
