#include "crypto/RsaKey.h"

#include "crypto/Base64.h"
#include "crypto/BigNumberBytes.h"
#include "crypto/HeldPrivateKey.h"
#include "crypto/RsaDer.h"
#include "crypto/RsaPrivateKeys.h"
#include "crypto/RsaPublicOperation.h"
#include "crypto/Sha1.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

namespace
{

// Longest RSA block the program handles: a 1024-bit key's k is 128.
constexpr int kMaxBlockSize = RsaKey::kDefaultKeyBits / 8;

// DER DigestInfo header for a SHA-1 hash: SEQUENCE { AlgorithmIdentifier sha1, OCTET STRING(20) }.
constexpr uint8_t kSha1DigestInfoPrefix[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// The state of something made from a key text: not tried yet, made, or not possible.
enum class Readiness
{
    untried,
    ready,
    unusable
};

// The private operation of one key: the shared prepared key and this object's own context.
struct PrivateOperation
{
    Readiness readiness = Readiness::untried;
    std::shared_ptr<const PreparedPrivateKey> key;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context;

    bool load(const RsaKey& owner, bool useCrt)
    {
        key = preparedPrivateKey(owner.getPrivateKeyText(), useCrt, owner.getBlockSize());
        if (!key)
            return false;
        context.reset(EVP_PKEY_CTX_new(key->key, nullptr));
        return context && EVP_PKEY_sign_init(context.get()) == 1
               && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) == 1;
    }
};

} // namespace

struct RsaKey::Prepared
{
    BnContext context = makeBnContext();
    Readiness publicReadiness = Readiness::untried;
    RsaPublicOperation publicKey;
    PrivateOperation withCrt, plain;

    // The public numbers, read from the public key text or else from the private one.
    const RsaPublicOperation* publicOperation(const RsaKey& key)
    {
        if (publicReadiness == Readiness::untried)
            publicReadiness = loadPublic(key) ? Readiness::ready : Readiness::unusable;
        return publicReadiness == Readiness::ready ? publicInUse : nullptr;
    }

    PrivateOperation* privateOperation(const RsaKey& key, bool useCrt)
    {
        PrivateOperation& operation = useCrt ? withCrt : plain;
        if (operation.readiness == Readiness::untried)
            operation.readiness = operation.load(key, useCrt) ? Readiness::ready : Readiness::unusable;
        return operation.readiness == Readiness::ready ? &operation : nullptr;
    }

private:
    // The kept private key whose public half this key uses, and the half in use.
    std::shared_ptr<const PreparedPrivateKey> keptPrivate;
    const RsaPublicOperation* publicInUse = nullptr;

    bool loadPublic(const RsaKey& key)
    {
        const int k = key.getBlockSize();
        // A private key's public half is kept with its prepared key: signing checks its own
        // signatures and containers with it, and reading the text again for each check cost more
        // than the public operation itself.
        if (key.getPublicKeyText().isEmpty() && !key.getPrivateKeyText().isEmpty() && !key.isHeld())
        {
            keptPrivate = preparedPrivateKey(key.getPrivateKeyText(), true, k);
            if (keptPrivate)
            {
                publicInUse = &keptPrivate->publicHalf;
                return true;
            }
        }
        SecureBuffer der;
        bool decoded = false;
        if (isHeldKeyText(key.getPrivateKeyText()))
        {
            // A held key's public half comes from its holder; without one it has none.
            const std::shared_ptr<const HeldPrivateKey> held = findHeldKey(key.getPrivateKeyText());
            decoded = held && decodeKeyText(held->publicKeyText(), der);
            if (!decoded)
                return false;
        }
        if (!decoded)
            decoded = decodeKeyText(key.getPublicKeyText(), der);
        if (!decoded)
            decoded = decodeKeyText(key.getPrivateKeyText(), der);
        if (!decoded || !context)
            return false;
        RsaNumbers numbers;
        const bool read = der.size() < size_t(2 * k)
                              ? readPublicKeyDer(der.data(), der.size(), numbers)
                              : readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::publicOnly, numbers);
        publicInUse = &publicKey;
        return read && modulusFits(numbers, k) && publicKey.load(numbers, context.get());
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
    if (length == kPrivateKeyTextLength || length == kPkcs1PrivateKeyTextLength || isHeldKeyText(text))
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
    const RsaPublicOperation* key = state.publicOperation(*this);
    if (key == nullptr || !state.context)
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

bool RsaKey::isHeld() const
{
    return isHeldKeyText(privateKeyText);
}

bool RsaKey::applyPrivateWith(bool useCrt, const uint8_t* input, int count, uint8_t* output) const
{
    const int k = getBlockSize();
    if (k <= 0 || k > kMaxBlockSize || count < 0 || count > k)
        return false;
    if (isHeld())
        return applyHeldPrivate(input, count, output);
    Prepared& state = prepared();
    PrivateOperation* operation = state.privateOperation(*this, useCrt);
    if (operation == nullptr || !state.context)
        return false;
    BN_CTX* context = state.context.get();
    const RsaPublicOperation& publicHalf = operation->key->publicHalf;
    const BIGNUM* n = publicHalf.modulus();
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
    done = done && publicHalf.apply(y.get(), check.get(), context) && BN_cmp(check.get(), x.get()) == 0
           && integerToBytes(y.get(), output, k);
    wipeMemory(block, sizeof(block));
    wipeMemory(result, sizeof(result));
    return done;
}

bool RsaKey::applyHeldPrivate(const uint8_t* input, int count, uint8_t* output) const
{
    const int k = getBlockSize();
    const std::shared_ptr<const HeldPrivateKey> held = findHeldKey(privateKeyText);
    // A reason noted by an earlier operation on this thread is not this one's.
    takeHeldKeyFailure();
    Prepared& state = prepared();
    const RsaPublicOperation* publicHalf = state.publicOperation(*this);
    if (!held || k != HeldPrivateKey::kBlockSize || publicHalf == nullptr || !state.context)
        return false;
    BN_CTX* context = state.context.get();
    // The token takes a block below n, as libcrypto does; x^d = (x mod n)^d.
    const Bignum x = integerFromBytes(input, size_t(count));
    const Bignum y(BN_new()), check(BN_new());
    uint8_t block[HeldPrivateKey::kBlockSize];
    uint8_t result[HeldPrivateKey::kBlockSize];
    bool done = x && y && check && BN_nnmod(x.get(), x.get(), publicHalf->modulus(), context) == 1
                && integerToBytes(x.get(), block, k) && held->applyPrivate(block, result)
                && BN_bin2bn(result, k, y.get()) != nullptr;
    // The holder's result is checked as our own would be: it must map back to the input.
    done = done && publicHalf->apply(y.get(), check.get(), context) && BN_cmp(check.get(), x.get()) == 0;
    if (done)
        std::memcpy(output, result, size_t(k));
    wipeMemory(block, sizeof(block));
    wipeMemory(result, sizeof(result));
    return done;
}

Zarn::ZString RsaKey::signHeld(const uint8_t message[kMessageSize]) const
{
    const int k = getBlockSize();
    const std::shared_ptr<const HeldPrivateKey> held = findHeldKey(privateKeyText);
    takeHeldKeyFailure(); // as in applyHeldPrivate
    if (!held || k != HeldPrivateKey::kBlockSize)
        return Zarn::ZString();
    uint8_t hash[Sha1::kDigestSize];
    uint8_t signature[HeldPrivateKey::kBlockSize];
    uint8_t recovered[HeldPrivateKey::kBlockSize];
    uint8_t expected[HeldPrivateKey::kBlockSize];
    Sha1::sha1Of20Bytes(message, hash);
    encodeSignatureBlock(message, expected);
    // A signature that does not verify under the public half is never handed out.
    const bool done = held->signSha1(hash, signature) && applyPublic(signature, recovered)
                      && std::memcmp(recovered, expected, size_t(k)) == 0;
    return done ? base64Encode(signature, k) : Zarn::ZString();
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
    if (isHeld())
        return signHeld(message);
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
