#include "crypto/RsaKey.h"

#include "crypto/Base64.h"
#include "crypto/BigIntegerBytes.h"
#include "crypto/RsaDer.h"
#include "crypto/Sha1.h"

#include <cstring>

namespace
{

// Longest RSA block the program handles: a 1024-bit key's k is 128.
constexpr int kMaxBlockSize = RsaKey::kDefaultKeyBits / 8;

// DER DigestInfo header for a SHA-1 hash: SEQUENCE { AlgorithmIdentifier sha1, OCTET STRING(20) }.
constexpr uint8_t kSha1DigestInfoPrefix[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

// Decodes a key text; false when it fails to decode or decodes to no bytes.
bool decodeKeyText(const Zarn::ZString& text, SecureBuffer& der)
{
    return !text.isEmpty() && base64Decode(text, der) && !der.isEmpty();
}

// Results of a modulus wider than the block cannot be written: such a key is unusable.
bool fitsBlock(const juce::BigInteger& n, int blockSize)
{
    return !n.isZero() && byteLengthOf(n) <= blockSize;
}

// x^dP mod p and x^dQ mod q recombined (Garner): m = m2 + q * (qInv * (m1 - m2) mod p).
juce::BigInteger crtExponentiation(const juce::BigInteger& x, const RsaNumbers& key)
{
    juce::BigInteger m1(x), m2(x);
    m1.exponentModulo(key.dP, key.p);
    m2.exponentModulo(key.dQ, key.q);
    juce::BigInteger h(m1);
    h -= m2;
    h %= key.p;
    if (h.isNegative())
        h += key.p;
    h *= key.qInv;
    h %= key.p;
    juce::BigInteger m(h);
    m *= key.q;
    m += m2;
    wipeInteger(m1);
    wipeInteger(m2);
    wipeInteger(h);
    return m;
}

// The CRT values are worth trying only when they describe this modulus.
bool crtUsable(const RsaNumbers& key)
{
    if (!key.hasCrt || key.p <= juce::BigInteger(1) || key.q <= juce::BigInteger(1) || key.dP.isZero()
        || key.dQ.isZero() || key.qInv.isZero())
        return false;
    return key.p * key.q == key.n;
}

} // namespace

RsaKey::RsaKey() : keyBits(kDefaultKeyBits)
{
}

void RsaKey::setKeyText(const Zarn::ZString& text)
{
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

    SecureBuffer der;
    bool decoded = decodeKeyText(publicKeyText, der);
    if (!decoded)
        decoded = decodeKeyText(privateKeyText, der);
    if (!decoded)
        return false;

    RsaNumbers key;
    const bool read = der.size() < size_t(2 * k)
                          ? readPublicKeyDer(der.data(), der.size(), key)
                          : readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::publicOnly, key);
    if (!read || !fitsBlock(key.n, k))
        return false;

    juce::BigInteger x = integerFromBytes(input, size_t(k));
    x.exponentModulo(key.e, key.n);
    integerToBytes(x, output, k);
    wipeInteger(x);
    return true;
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

    SecureBuffer der;
    if (!decodeKeyText(privateKeyText, der))
        return false;
    RsaNumbers key;
    const auto parts = useCrt ? PrivateKeyParts::withCrt : PrivateKeyParts::privateExponent;
    if (!readPrivateKeyDer(der.data(), der.size(), parts, key) || !fitsBlock(key.n, k))
        return false;
    der.clear();

    juce::BigInteger x = integerFromBytes(input, size_t(count));
    juce::BigInteger y;
    bool done = false;
    if (useCrt && crtUsable(key))
    {
        // A faulty CRT result can reveal a factor of n: use it only when the public
        // operation maps it back to the input.
        y = crtExponentiation(x, key);
        juce::BigInteger check(y);
        check.exponentModulo(key.e, key.n);
        done = check == x % key.n;
        wipeInteger(check);
    }
    if (!done)
    {
        wipeInteger(y);
        y = x;
        y.exponentModulo(key.d, key.n);
    }
    integerToBytes(y, output, k);
    wipeInteger(x);
    wipeInteger(y);
    return true;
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
