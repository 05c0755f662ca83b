#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// Big integers enter and leave the arithmetic as big-endian byte strings.

// The first byte is the most significant; any count, leading zero bytes allowed.
juce::BigInteger integerFromBytes(const uint8_t* bytes, size_t count);

// Big-endian into exactly length bytes, left-padded with zeros. A value wider than length
// bytes has only its low length bytes written; callers check the width first.
void integerToBytes(const juce::BigInteger& value, uint8_t* out, int length);

// The number of bytes the value needs (0 for zero).
int byteLengthOf(const juce::BigInteger& value);

// Zeroes the value's words in place, so a secret does not linger in freed memory.
void wipeInteger(juce::BigInteger& value);
