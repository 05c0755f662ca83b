/*
 * Recovers the built-in key text by XORing each stored byte with a mask that depends on its
 * position; an empty result means there is no such key.
 */
#include "encrypted/BuiltinKey.h"

#include "BuiltinKeyData.h" // generated: kScrambledBuiltinKey, kScrambledBuiltinKeyLength

#include <string>

using Zarn::ZString;

bool getBuiltinKeyText(ZString& text)
{
    text = unscrambleKeyText(kScrambledBuiltinKey, kScrambledBuiltinKeyLength);
    return !text.isEmpty();
}

ZString unscrambleKeyText(const uint8_t* scrambled, int length)
{
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // The cast wraps the mask at 256: 165, 194, 223, 252, then 281 - 256 = 25.
    for (int i = 0; i < length; ++i)
        text[static_cast<size_t>(i)] = static_cast<char>(scrambled[i] ^ static_cast<uint8_t>(165 + 29 * i));
    return ZString(text.data(), length);
}
