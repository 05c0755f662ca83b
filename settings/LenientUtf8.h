#pragma once

// The forgiving UTF-8 decoding shared by the JSON reader and writer: it never rejects input.

#include <cstdint>

namespace Zarn
{

// Decodes the code point at p and moves p past it. A lead byte announces its further bytes by
// its leading one bits; each following 10xxxxxx byte adds six bits until the count is reached
// or another byte comes, which is left in place. A stray continuation byte (80-BF) or a byte
// F8-FF stands for its own value. At the terminating NUL the result is 0 and p stays.
inline uint32_t decodeLenientUtf8(const char*& p)
{
    const uint8_t lead = static_cast<uint8_t>(*p);
    if (lead == 0)
        return 0;
    ++p;
    if (lead < 0xC0 || lead >= 0xF8)
        return lead;
    const int further = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t codePoint = lead & (0x3Fu >> further);
    for (int i = 0; i < further; ++i)
    {
        const uint8_t next = static_cast<uint8_t>(*p);
        if ((next & 0xC0) != 0x80)
            break;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
        ++p;
    }
    return codePoint;
}

} // namespace Zarn
