/*
 * Gives the crypto tests their random data, RSA keys, key texts and reference results, all made by
 * OpenSSL. Key texts are built by encoding a key to DER and then to base64, while key numbers pass
 * through a BIGNUM to hex or to fixed-width bytes. The raw RSA, signature and AES functions each
 * set up a context, run one operation and return an empty vector when a step fails, or false for
 * verification. OpenSSL objects are held in unique_ptrs, so early returns release them.
 */
#include "tests/crypto/CryptoTestSupport.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>

namespace Zarn::test
{

namespace
{

// One deleter with an overload for each OpenSSL type, so the same name serves every unique_ptr
// here; the pointer type selects the matching free function.
struct CtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
    void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};

// Runs an i2d_* encoder and returns its DER bytes.
template <typename Encoder>
std::vector<uint8_t> derOf(Encoder encode)
{
    // Given a null pointer, an i2d function allocates the buffer itself and leaves ownership with
    // the caller, hence the OPENSSL_free below. A failed encoding has no positive length and gives
    // an empty vector.
    unsigned char* buffer = nullptr;
    const int length = encode(&buffer);
    std::vector<uint8_t> der;
    if (length > 0)
        der.assign(buffer, buffer + length);
    OPENSSL_free(buffer);
    return der;
}

std::unique_ptr<BIGNUM, CtxFree> keyNumber(EVP_PKEY* key, const char* name)
{
    // Starting from null makes OpenSSL allocate the number. If the key has no such parameter it
    // stays null, which the callers test for.
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    return std::unique_ptr<BIGNUM, CtxFree>(bn);
}

std::string hexOfBignum(const BIGNUM* bn)
{
    char* hex = BN_bn2hex(bn);
    std::string result(hex);
    OPENSSL_free(hex);
    // OpenSSL writes whole bytes; drop the leading zero of an odd digit count.
    const auto first = result.find_first_not_of('0');
    // The exponent 65537 comes as "010001" and leaves as "10001". A text of zeros only has no
    // first digit to keep, so it becomes "0".
    return first == std::string::npos ? "0" : result.substr(first);
}

} // namespace

ZString ivText(const std::vector<uint8_t>& iv)
{
    // Looks for a value that is not in the vector, because a byte equal to the mask would turn
    // into NUL and end the text early. Sixteen bytes can rule out at most sixteen values, so the
    // search ends at 17 or below.
    int mask = 1;
    while (std::find(iv.begin(), iv.end(), uint8_t(mask)) != iv.end())
        ++mask;
    std::string text;
    for (size_t i = 0; i < 16; ++i)
        text += char(iv[i] ^ mask);
    // The second half undoes the mask when folded: with mask 2 the byte 01 is stored as 03, and 03
    // ^ 02 gives 01 again.
    text.append(16, char(mask));
    return ZString(text.c_str());
}

std::vector<uint8_t> randomBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    if (count > 0)
        RAND_bytes(bytes.data(), int(count));
    return bytes;
}

Pkey generateRsaKey()
{
    // Key texts are told apart by length: only 844 (PKCS #8) and 812 (PKCS #1) are private key
    // texts, and a key whose PKCS #8 text is 844 characters long may still give a 808-character
    // PKCS #1 text, which the tests must not hand over as a private key.
    for (;;)
    {
        Pkey key(EVP_RSA_gen(1024));
        // Encoded lengths vary from key to key, so keys are drawn until both texts fit; a failed
        // generation gives null and is simply tried again.
        if (key && pkcs8Text(key.get()).size() == 844 && pkcs1PrivateText(key.get()).size() == 812)
            return key;
    }
}

std::string opensslBase64(const std::vector<uint8_t>& bytes)
{
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes. Four bytes need 8 + 1; the returned length leaves the NUL out, so the resize drops
    // it.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes.data(), int(bytes.size()));
    text.resize(size_t(length));
    return text;
}

std::string pkcs8Text(EVP_PKEY* key)
{
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, CtxFree> info(EVP_PKEY2PKCS8(key));
    return opensslBase64(derOf([&](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(info.get(), out); }));
}

std::string pkcs1PrivateText(EVP_PKEY* key)
{
    return opensslBase64(derOf([&](unsigned char** out) { return i2d_PrivateKey(key, out); }));
}

std::string spkiText(EVP_PKEY* key)
{
    return opensslBase64(derOf([&](unsigned char** out) { return i2d_PUBKEY(key, out); }));
}

std::string rsaPublicKeyText(EVP_PKEY* key)
{
    return opensslBase64(derOf([&](unsigned char** out) { return i2d_PublicKey(key, out); }));
}

std::string hexOf(const SecureBuffer& number)
{
    std::unique_ptr<BIGNUM, CtxFree> bn(BN_bin2bn(number.data(), int(number.size()), nullptr));
    return bn ? hexOfBignum(bn.get()) : std::string();
}

std::string keyNumberHex(EVP_PKEY* key, const char* name)
{
    auto bn = keyNumber(key, name);
    return bn ? hexOfBignum(bn.get()) : std::string();
}


std::vector<uint8_t> keyNumberBytes(EVP_PKEY* key, const char* name, size_t length)
{
    auto bn = keyNumber(key, name);
    std::vector<uint8_t> bytes(length);
    // Pads with zeros on the left up to length, so numbers with leading zero bytes keep their
    // width. A number too large for length fails and gives an empty vector.
    if (!bn || BN_bn2binpad(bn.get(), bytes.data(), int(length)) < 0)
        return {};
    return bytes;
}

std::vector<uint8_t> rawPrivate(EVP_PKEY* key, const std::vector<uint8_t>& block)
{
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
    std::vector<uint8_t> out(size_t(EVP_PKEY_get_size(key)));
    size_t length = out.size();
    // With RSA_NO_PADDING and no digest set, signing is the bare private-key operation, so the
    // block must be as long as the modulus and smaller than it in value.
    if (EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0
        || EVP_PKEY_sign(ctx.get(), out.data(), &length, block.data(), block.size()) <= 0)
        return {};
    out.resize(length);
    return out;
}

std::vector<uint8_t> rawPublic(EVP_PKEY* key, const std::vector<uint8_t>& block)
{
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
    std::vector<uint8_t> out(size_t(EVP_PKEY_get_size(key)));
    size_t length = out.size();
    // Encrypting without padding is the bare public-key operation and undoes rawPrivate; the same
    // limits on the block apply.
    if (EVP_PKEY_encrypt_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0
        || EVP_PKEY_encrypt(ctx.get(), out.data(), &length, block.data(), block.size()) <= 0)
        return {};
    out.resize(length);
    return out;
}

std::vector<uint8_t> pkcs1Sha1Sign(EVP_PKEY* key, const std::vector<uint8_t>& message)
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    std::vector<uint8_t> signature(size_t(EVP_PKEY_get_size(key)));
    size_t length = signature.size();
    // No padding is chosen because PKCS #1 v1.5 is OpenSSL's default for an RSA key.
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) <= 0
        || EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) <= 0)
        return {};
    signature.resize(length);
    return signature;
}

bool pkcs1Sha1Verify(EVP_PKEY* key, const std::vector<uint8_t>& message, const std::vector<uint8_t>& signature)
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // A wrong signature gives 0 and an error may give a negative value, so only exactly 1 counts
    // as verified.
    return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) > 0
           && EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::vector<uint8_t> aes192Cbc(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                               const std::vector<uint8_t>& data)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    std::vector<uint8_t> out(data.size() + 16);
    int length = 0, finalLength = 0;
    // OpenSSL reads 24 key bytes and 16 vector bytes through bare pointers, so the vectors must be
    // at least that long.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_192_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) <= 0
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) <= 0
        || EVP_CipherUpdate(ctx.get(), out.data(), &length, data.data(), int(data.size())) <= 0
        || EVP_CipherFinal_ex(ctx.get(), out.data() + length, &finalLength) <= 0)
        return {};
    out.resize(size_t(length + finalLength));
    return out;
}

} // namespace Zarn::test
