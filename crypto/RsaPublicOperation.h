#pragma once

#include "crypto/BigNumberBytes.h"
#include "crypto/RsaDer.h"

#include <memory>

struct BnCtxFree
{
    void operator()(BN_CTX* context) const;
};
using BnContext = std::unique_ptr<BN_CTX, BnCtxFree>;

// A scratch context for libcrypto's arithmetic in secure memory where there is some. Null when
// libcrypto cannot allocate.
BnContext makeBnContext();

// The public half of a key, n and e, with n's Montgomery context kept for the next operation
// when n is odd (every real modulus is; an even one still computes, more slowly). Once loaded,
// it may be used by several threads at once.
class RsaPublicOperation
{
public:
    RsaPublicOperation();
    ~RsaPublicOperation();
    RsaPublicOperation(const RsaPublicOperation&) = delete;
    RsaPublicOperation& operator=(const RsaPublicOperation&) = delete;

    // False when libcrypto cannot take the numbers.
    bool load(const RsaNumbers& numbers, BN_CTX* context);
    // result = x^e mod n for any x >= 0; false when libcrypto fails (an even n with no inverse, ...).
    bool apply(const BIGNUM* x, BIGNUM* result, BN_CTX* context) const;
    const BIGNUM* modulus() const { return n.get(); }

private:
    struct MontFree
    {
        void operator()(BN_MONT_CTX* mont) const;
    };

    Bignum n, e;
    std::unique_ptr<BN_MONT_CTX, MontFree> mont;
};
