/*
 * Computes x^e mod n with libcrypto for a public key loaded beforehand. load converts n and e from
 * bytes and prepares a Montgomery context for an odd n; apply uses that context when it exists and
 * the general routine otherwise.
 */
#include "crypto/RsaPublicOperation.h"

#include <openssl/bn.h>

void BnCtxFree::operator()(BN_CTX* context) const
{
    BN_CTX_free(context);
}

BnContext makeBnContext()
{
    return BnContext(BN_CTX_secure_new());
}

void RsaPublicOperation::MontFree::operator()(BN_MONT_CTX* value) const
{
    BN_MONT_CTX_free(value);
}

RsaPublicOperation::RsaPublicOperation() = default;
RsaPublicOperation::~RsaPublicOperation() = default;

bool RsaPublicOperation::load(const RsaNumbers& numbers, BN_CTX* context)
{
    n = integerFromBytes(numbers.n.data(), numbers.n.size());
    e = integerFromBytes(numbers.e.data(), numbers.e.size());
    // A context left from an earlier load belongs to the old modulus and must not be used with a
    // new, even one.
    mont.reset();
    if (!n || !e)
        return false;
    if (BN_is_odd(n.get()))
    {
        mont.reset(BN_MONT_CTX_new());
        if (!mont || BN_MONT_CTX_set(mont.get(), n.get(), context) != 1)
            return false;
    }
    return true;
}

bool RsaPublicOperation::apply(const BIGNUM* x, BIGNUM* result, BN_CTX* context) const
{
    if (!n || !e)
        return false;
    if (mont)
        return BN_mod_exp_mont(result, x, e.get(), n.get(), context, mont.get()) == 1;
    return BN_mod_exp(result, x, e.get(), n.get(), context) == 1;
}
