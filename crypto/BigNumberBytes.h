#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// Big integers enter and leave libcrypto's arithmetic as unsigned big-endian byte strings.

// Frees with BN_clear_free, so a secret does not linger in freed memory.
struct BignumClearFree
{
    void operator()(BIGNUM* value) const;
};
using Bignum = std::unique_ptr<BIGNUM, BignumClearFree>;

// The first byte is the most significant; any count, leading zero bytes allowed. Null when
// libcrypto cannot allocate.
Bignum integerFromBytes(const uint8_t* bytes, size_t count);

// Big-endian into exactly length bytes, left-padded with zeros. False (nothing written) when
// the value needs more than length bytes.
bool integerToBytes(const BIGNUM* value, uint8_t* out, int length);
