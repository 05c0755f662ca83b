#include "crypto/BigNumberBytes.h"

#include <openssl/bn.h>

void BignumClearFree::operator()(BIGNUM* value) const
{
    BN_clear_free(value);
}

Bignum integerFromBytes(const uint8_t* bytes, size_t count)
{
    static const uint8_t none = 0;
    // BN_bin2bn reads at most INT_MAX bytes; numbers here are a few hundred bytes.
    if (count > size_t(1) << 20)
        return nullptr;
    return Bignum(BN_bin2bn(count == 0 ? &none : bytes, int(count), nullptr));
}

bool integerToBytes(const BIGNUM* value, uint8_t* out, int length)
{
    return length >= 0 && BN_bn2binpad(value, out, length) == length;
}
