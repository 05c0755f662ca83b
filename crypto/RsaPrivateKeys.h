#pragma once

#include "base/ZString.h"
#include "crypto/RsaPublicOperation.h"

#include <openssl/types.h>

#include <memory>

// libcrypto's form of one private key text: a key of n, e and d (and the CRT values when the
// text holds them and they describe n), with the public half that checks its results.
struct PreparedPrivateKey
{
    PreparedPrivateKey();
    ~PreparedPrivateKey(); // EVP_PKEY_free clears the key's numbers
    PreparedPrivateKey(const PreparedPrivateKey&) = delete;
    PreparedPrivateKey& operator=(const PreparedPrivateKey&) = delete;

    EVP_PKEY* key = nullptr;
    RsaPublicOperation publicHalf;
};

// The prepared key of a private key text whose modulus fits blockSize bytes, or null when the
// text is unusable. Keys are kept for the next call with the same text, a few at a time: the
// blinding libcrypto sets up on a key's first private operation costs more than the operation,
// and a batch signs and wraps with one key thousands of times. Safe to call from any thread; the
// key may be used by several threads at once, each with its own EVP_PKEY_CTX.
std::shared_ptr<const PreparedPrivateKey> preparedPrivateKey(const Zarn::ZString& privateKeyText, bool useCrt,
                                                             int blockSize);
