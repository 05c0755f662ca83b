#include "crypto/BigIntegerBytes.h"

juce::BigInteger integerFromBytes(const uint8_t* bytes, size_t count)
{
    juce::BigInteger value;
    // Most significant byte first: the first set bit allocates the whole value at once,
    // so no partial copy of a secret is left behind by a reallocation.
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t byte = bytes[i];
        if (byte == 0)
            continue;
        const int base = int((count - 1 - i) * 8);
        for (int bit = 7; bit >= 0; --bit)
            if ((byte >> bit) & 1)
                value.setBit(base + bit);
    }
    return value;
}

void integerToBytes(const juce::BigInteger& value, uint8_t* out, int length)
{
    for (int i = 0; i < length; ++i)
        out[length - 1 - i] = uint8_t(value.getBitRangeAsInt(i * 8, 8));
}

int byteLengthOf(const juce::BigInteger& value)
{
    return (value.getHighestBit() + 8) / 8;
}

void wipeInteger(juce::BigInteger& value)
{
    const int highest = value.getHighestBit();
    if (highest >= 0)
        value.setRange(0, highest + 1, false);
}
