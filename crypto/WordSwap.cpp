/*
 * Reverses the bytes inside each 32-bit word, with AVX2 when the CPU running the program has it
 * and with 64-bit integer arithmetic otherwise.
 */
#include "crypto/WordSwap.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZARN_HAVE_X86_VECTORS 1
#endif

namespace
{

#ifdef ZARN_HAVE_X86_VECTORS
// 32 bytes at a time: a swap this cheap leaves the compression's speed intact.
__attribute__((target("avx2"))) void swapWordsAvx2(const uint8_t* in, uint8_t* out, size_t bytes)
{
    // The shuffle works within each 16-byte half separately, so the same 16 indexes appear twice.
    const __m256i reverseEachWord = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                                     1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    // There is no tail handling: each step reads and writes a full 32 bytes, so another length
    // would run past both buffers.
    for (size_t i = 0; i < bytes; i += 32)
    {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(words, reverseEachWord));
    }
}
#endif

} // namespace

void swapWords(const uint8_t* in, uint8_t* out, size_t bytes)
{
#ifdef ZARN_HAVE_X86_VECTORS
    static const bool haveAvx2 = __builtin_cpu_supports("avx2");
    if (haveAvx2)
    {
        swapWordsAvx2(in, out, bytes);
        return;
    }
#endif
    swapWordsPortable(in, out, bytes);
}

void swapWordsPortable(const uint8_t* in, uint8_t* out, size_t bytes)
{
    for (size_t i = 0; i < bytes; i += 8)
    {
        uint64_t pair;
        std::memcpy(&pair, in + i, 8);
        // Bytes 01 02 03 04 05 06 07 08 become 08 07 06 05 04 03 02 01 here, and 04 03 02 01 08 07
        // 06 05 once the halves are exchanged.
        pair = __builtin_bswap64(pair);
        pair = (pair >> 32) | (pair << 32); // each word back in its own place
        std::memcpy(out + i, &pair, 8);
    }
}
