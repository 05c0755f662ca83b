/*
 * Finds control bytes in a text and spells them out, scanning up to the terminating NUL.
 */
#include "base/TextEscape.h"

namespace Zarn
{

bool isControlByte(char c)
{
    // Where char is signed, bytes from 128 up are negative and would pass as below 32, so UTF-8
    // letters would be escaped.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

bool hasControlBytes(const ZString& text)
{
    for (const char* c = text.text(); *c != 0; ++c)
        if (isControlByte(*c))
            return true;
    return false;
}

ZString escapeControlBytes(const ZString& text)
{
    if (!hasControlBytes(text))
        return text;
    static const char kHex[] = "0123456789abcdef";
    ZString result;
    for (const char* c = text.text(); *c != 0; ++c)
    {
        const auto byte = static_cast<unsigned char>(*c);
        if (!isControlByte(*c))
            result.append(*c);
        else if (byte == '\n')
            result.append("\\n", 2);
        else if (byte == '\r')
            result.append("\\r", 2);
        else if (byte == '\t')
            result.append("\\t", 2);
        else
        {
            // The high four bits, then the low four: byte 27 gives 1 and 11, written as \x1b.
            const char escaped[] = { '\\', 'x', kHex[byte >> 4], kHex[byte & 15] };
            result.append(escaped, 4);
        }
    }
    return result;
}

} // namespace Zarn
