#include "crypto/RsaKey.h"

#include "crypto/Base64.h"
#include "crypto/BigNumberBytes.h"
#include "crypto/RsaDer.h"
#include "crypto/Sha1.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include <cstring>

namespace
{

// Longest RSA block the program handles: a 1024-bit key's k is 128.
constexpr int kMaxBlockSize = RsaKey::kDefaultKeyBits / 8;

// DER DigestInfo header for a SHA-1 hash: SEQUENCE { AlgorithmIdentifier sha1, OCTET STRING(20) }.
constexpr uint8_t kSha1DigestInfoPrefix[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

struct BnCtxFree
{
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
struct MontFree
{
    void operator()(BN_MONT_CTX* mont) const { BN_MONT_CTX_free(mont); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } // clears the key's numbers
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct ParamBuildFree
{
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
// The parameter block holds copies of d and the CRT values: cleansed before it is freed.
struct ParamsClearFree
{
    void operator()(OSSL_PARAM* params) const
    {
        for (OSSL_PARAM* param = params; param != nullptr && param->key != nullptr; ++param)
            if (param->data != nullptr)
                OPENSSL_cleanse(param->data, param->data_size);
        OSSL_PARAM_free(params);
    }
};

// Decodes a key text; false when it fails to decode or decodes to no bytes.
bool decodeKeyText(const Zarn::ZString& text, SecureBuffer& der)
{
    return !text.isEmpty() && base64Decode(text, der) && !der.isEmpty();
}

// Results of a modulus wider than the block cannot be written: such a key is unusable.
bool fitsBlock(const SecureBuffer& n, int blockSize)
{
    return !n.isEmpty() && n.size() <= size_t(blockSize);
}

Bignum bignumOf(const SecureBuffer& bytes)
{
    return integerFromBytes(bytes.data(), bytes.size());
}

// n and e, with n's Montgomery context kept for the next operation when n is odd (every real
// modulus is; an even one still computes, more slowly).
class PublicNumbers
{
public:
    bool load(const RsaNumbers& numbers, BN_CTX* context)
    {
        n = bignumOf(numbers.n);
        e = bignumOf(numbers.e);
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

    // result = x^e mod n for any x >= 0.
    bool apply(const BIGNUM* x, BIGNUM* result, BN_CTX* context) const
    {
        if (mont)
            return BN_mod_exp_mont(result, x, e.get(), n.get(), context, mont.get()) == 1;
        return BN_mod_exp(result, x, e.get(), n.get(), context) == 1;
    }

    const BIGNUM* modulus() const { return n.get(); }

private:
    Bignum n, e;
    std::unique_ptr<BN_MONT_CTX, MontFree> mont;
};

// The CRT values are worth giving to libcrypto only when they describe this modulus.
bool crtUsable(const RsaNumbers& numbers, const BIGNUM* n, BN_CTX* context)
{
    if (!numbers.hasCrt || numbers.dP.isEmpty() || numbers.dQ.isEmpty() || numbers.qInv.isEmpty())
        return false;
    const Bignum p = bignumOf(numbers.p), q = bignumOf(numbers.q), product(BN_new());
    if (!p || !q || !product || BN_cmp(p.get(), BN_value_one()) <= 0 || BN_cmp(q.get(), BN_value_one()) <= 0)
        return false;
    return BN_mul(product.get(), p.get(), q.get(), context) == 1 && BN_cmp(product.get(), n) == 0;
}

// A libcrypto RSA key of n, e and d (and the CRT values when usable), ready for the raw
// private operation: libcrypto blinds it and exponentiates in constant time.
std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> makePrivateContext(const RsaNumbers& numbers, bool withCrt,
                                                              BN_CTX* context)
{
    const Bignum n = bignumOf(numbers.n), e = bignumOf(numbers.e), d = bignumOf(numbers.d);
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!n || !e || !d || !build)
        return nullptr;
    bool pushed = OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1
                  && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1
                  && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) == 1;
    Bignum crt[5];
    if (pushed && withCrt && crtUsable(numbers, n.get(), context))
    {
        const char* const names[5] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                                      OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                      OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        const SecureBuffer* const values[5] = {&numbers.p, &numbers.q, &numbers.dP, &numbers.dQ, &numbers.qInv};
        for (int i = 0; i < 5 && pushed; ++i)
        {
            crt[i] = bignumOf(*values[i]);
            pushed = crt[i] && OSSL_PARAM_BLD_push_BN(build.get(), names[i], crt[i].get()) == 1;
        }
    }
    if (!pushed)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamsClearFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> maker(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !maker || EVP_PKEY_fromdata_init(maker.get()) != 1
        || EVP_PKEY_fromdata(maker.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return nullptr;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> operation(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!operation || EVP_PKEY_sign_init(operation.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(operation.get(), RSA_NO_PADDING) != 1)
        return nullptr;
    return operation;
}

// The state of something made from a key text: not tried yet, made, or not possible.
enum class Readiness
{
    untried,
    ready,
    unusable
};

// The private operation of one key, with the public half that checks its results.
struct PrivateOperation
{
    Readiness readiness = Readiness::untried;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context;
    PublicNumbers publicHalf;
};

} // namespace

struct RsaKey::Prepared
{
    std::unique_ptr<BN_CTX, BnCtxFree> context{BN_CTX_secure_new()};
    Readiness publicReadiness = Readiness::untried;
    PublicNumbers publicKey;
    PrivateOperation withCrt, plain;

    // The public numbers, read from the public key text or else from the private one.
    const PublicNumbers* publicNumbers(const RsaKey& key)
    {
        if (publicReadiness == Readiness::untried)
            publicReadiness = loadPublic(key) ? Readiness::ready : Readiness::unusable;
        return publicReadiness == Readiness::ready ? &publicKey : nullptr;
    }

    PrivateOperation* privateOperation(const RsaKey& key, bool useCrt)
    {
        PrivateOperation& operation = useCrt ? withCrt : plain;
        if (operation.readiness == Readiness::untried)
            operation.readiness = loadPrivate(key, useCrt, operation) ? Readiness::ready : Readiness::unusable;
        return operation.readiness == Readiness::ready ? &operation : nullptr;
    }

private:
    bool loadPublic(const RsaKey& key)
    {
        const int k = key.getBlockSize();
        SecureBuffer der;
        bool decoded = decodeKeyText(key.getPublicKeyText(), der);
        if (!decoded)
            decoded = decodeKeyText(key.getPrivateKeyText(), der);
        if (!decoded || !context)
            return false;
        RsaNumbers numbers;
        const bool read = der.size() < size_t(2 * k)
                              ? readPublicKeyDer(der.data(), der.size(), numbers)
                              : readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::publicOnly, numbers);
        return read && fitsBlock(numbers.n, k) && publicKey.load(numbers, context.get());
    }

    bool loadPrivate(const RsaKey& key, bool useCrt, PrivateOperation& operation)
    {
        SecureBuffer der;
        if (!decodeKeyText(key.getPrivateKeyText(), der) || !context)
            return false;
        RsaNumbers numbers;
        const auto parts = useCrt ? PrivateKeyParts::withCrt : PrivateKeyParts::privateExponent;
        if (!readPrivateKeyDer(der.data(), der.size(), parts, numbers) || !fitsBlock(numbers.n, key.getBlockSize()))
            return false;
        if (!operation.publicHalf.load(numbers, context.get()))
            return false;
        operation.context = makePrivateContext(numbers, useCrt, context.get());
        return operation.context != nullptr;
    }
};

RsaKey::RsaKey() : keyBits(kDefaultKeyBits)
{
}

RsaKey::~RsaKey() = default;

RsaKey::RsaKey(const RsaKey& other)
    : keyBits(other.keyBits), privateKeyText(other.privateKeyText), publicKeyText(other.publicKeyText)
{
}

RsaKey& RsaKey::operator=(const RsaKey& other)
{
    if (this != &other)
    {
        keyBits = other.keyBits;
        privateKeyText = other.privateKeyText;
        publicKeyText = other.publicKeyText;
        cache.reset();
    }
    return *this;
}

RsaKey::Prepared& RsaKey::prepared() const
{
    if (!cache)
        cache = std::make_unique<Prepared>();
    return *cache;
}

void RsaKey::setKeyText(const Zarn::ZString& text)
{
    cache.reset();
    const int length = text.length();
    if (length == kPrivateKeyTextLength || length == kPkcs1PrivateKeyTextLength)
    {
        privateKeyText = text;
        publicKeyText = Zarn::ZString();
        keyBits = kDefaultKeyBits;
    }
    else if (length == kPublicKeyTextLength)
    {
        publicKeyText = text;
        keyBits = kDefaultKeyBits;
    }
    else
        publicKeyText = text;
}

bool RsaKey::applyPublic(const uint8_t* input, uint8_t* output) const
{
    const int k = getBlockSize();
    if (k <= 0 || k > kMaxBlockSize)
        return false;
    Prepared& state = prepared();
    const PublicNumbers* key = state.publicNumbers(*this);
    if (key == nullptr)
        return false;
    const Bignum x = integerFromBytes(input, size_t(k));
    const Bignum y(BN_new());
    return x && y && key->apply(x.get(), y.get(), state.context.get()) && integerToBytes(y.get(), output, k);
}

bool RsaKey::applyPrivate(const uint8_t* input, int count, uint8_t* output) const
{
    return applyPrivateWith(true, input, count, output);
}

bool RsaKey::applyPrivatePlain(const uint8_t* input, int count, uint8_t* output) const
{
    return applyPrivateWith(false, input, count, output);
}

bool RsaKey::applyPrivateWith(bool useCrt, const uint8_t* input, int count, uint8_t* output) const
{
    const int k = getBlockSize();
    if (k <= 0 || k > kMaxBlockSize || count < 0 || count > k)
        return false;
    Prepared& state = prepared();
    PrivateOperation* operation = state.privateOperation(*this, useCrt);
    if (operation == nullptr)
        return false;
    BN_CTX* context = state.context.get();
    const BIGNUM* n = operation->publicHalf.modulus();
    const int size = BN_num_bytes(n);

    // libcrypto takes exactly n's length in bytes and a value below n; x^d = (x mod n)^d.
    const Bignum x = integerFromBytes(input, size_t(count));
    const Bignum y(BN_new()), check(BN_new());
    if (!x || !y || !check || BN_nnmod(x.get(), x.get(), n, context) != 1)
        return false;
    uint8_t block[kMaxBlockSize];
    uint8_t result[kMaxBlockSize];
    size_t resultSize = sizeof(result);
    bool done = integerToBytes(x.get(), block, size)
                && EVP_PKEY_sign(operation->context.get(), result, &resultSize, block, size_t(size)) == 1
                && BN_bin2bn(result, int(resultSize), y.get()) != nullptr;
    // A result that the public operation does not map back to the input comes from a damaged
    // key, and a faulty CRT result can reveal a factor of n: neither may leave this function.
    done = done && operation->publicHalf.apply(y.get(), check.get(), context) && BN_cmp(check.get(), x.get()) == 0
           && integerToBytes(y.get(), output, k);
    wipeMemory(block, sizeof(block));
    wipeMemory(result, sizeof(result));
    return done;
}

void RsaKey::encodeSignatureBlock(const uint8_t message[kMessageSize], uint8_t* block) const
{
    const int k = getBlockSize();
    const int fill = k - 3 - int(sizeof(kSha1DigestInfoPrefix)) - Sha1::kDigestSize;
    uint8_t* p = block;
    *p++ = 0x00;
    *p++ = 0x01;
    std::memset(p, 0xFF, size_t(fill));
    p += fill;
    *p++ = 0x00;
    std::memcpy(p, kSha1DigestInfoPrefix, sizeof(kSha1DigestInfoPrefix));
    p += sizeof(kSha1DigestInfoPrefix);
    Sha1::sha1Of20Bytes(message, p);
}

Zarn::ZString RsaKey::sign(const uint8_t message[kMessageSize]) const
{
    const int k = getBlockSize();
    if (privateKeyText.isEmpty())
        return Zarn::ZString();
    uint8_t block[kMaxBlockSize];
    uint8_t signature[kMaxBlockSize];
    encodeSignatureBlock(message, block);
    if (!applyPrivate(block, k, signature))
        return Zarn::ZString();
    return base64Encode(signature, k);
}

bool RsaKey::verify(const uint8_t message[kMessageSize], const Zarn::ZString& signatureText) const
{
    const int k = getBlockSize();
    if (privateKeyText.isEmpty() && publicKeyText.isEmpty())
        return false;
    SecureBuffer signature;
    if (!base64Decode(signatureText, signature) || signature.size() != size_t(k))
        return false;
    uint8_t recovered[kMaxBlockSize];
    if (!applyPublic(signature.data(), recovered))
        return false;
    uint8_t expected[kMaxBlockSize];
    encodeSignatureBlock(message, expected);
    return std::memcmp(recovered, expected, size_t(k)) == 0;
}
