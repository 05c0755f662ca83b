#pragma once

#include <cstddef>
#include <cstdint>

// Reverses the bytes of every 32-bit word of in into out: a block read least significant byte
// first equals the swapped block read in the standard order. bytes is a multiple of 32.

// With the CPU's vector byte shuffle where it has one, else swapWordsPortable.
void swapWords(const uint8_t* in, uint8_t* out, size_t bytes);

// Plain integer code, for any CPU.
void swapWordsPortable(const uint8_t* in, uint8_t* out, size_t bytes);
