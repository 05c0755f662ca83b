#pragma once

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zarn::test
{

// A text whose bytes fold (XOR, position mod 16) into the given 16-byte vector. It has 32
// bytes and no NUL byte, so any vector can be set through setIvFromText.
ZString ivText(const std::vector<uint8_t>& iv);

std::vector<uint8_t> randomBytes(size_t count);

// A number read from DER as OpenSSL prints it: upper-case hex without leading zeros ("0" for zero).
std::string hexOf(const SecureBuffer& number);

// OpenSSL as the independent reference.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A fresh 1024-bit RSA key (e = 65537) whose PKCS #8 text has the 844 characters of a key file.
Pkey generateRsaKey();

// A fixture whose N keys are generated once for the whole suite: generating is slow.
template <size_t N>
class GeneratedKeysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (auto& key : keys)
            key = generateRsaKey();
    }
    static void TearDownTestSuite()
    {
        for (auto& key : keys)
            key.reset();
    }

    static inline Pkey keys[N];
};

// Key texts as the program stores them: base64 of DER, no line breaks (written by OpenSSL).
std::string pkcs8Text(EVP_PKEY* key);       // PrivateKeyInfo, 844 characters
std::string pkcs1PrivateText(EVP_PKEY* key); // RSAPrivateKey, 812 characters
std::string spkiText(EVP_PKEY* key);         // SubjectPublicKeyInfo, 216 characters
std::string rsaPublicKeyText(EVP_PKEY* key); // bare RSAPublicKey
std::string opensslBase64(const std::vector<uint8_t>& bytes);

// A key number ("n", "e", "d", "rsa-factor1", "rsa-exponent1", ...) in upper-case hex.
std::string keyNumberHex(EVP_PKEY* key, const char* name);
// A key number as 128 big-endian bytes.
std::vector<uint8_t> keyNumberBytes(EVP_PKEY* key, const char* name, size_t length);

// Raw RSA on a k-byte block (no padding); empty on failure.
std::vector<uint8_t> rawPrivate(EVP_PKEY* key, const std::vector<uint8_t>& block);
std::vector<uint8_t> rawPublic(EVP_PKEY* key, const std::vector<uint8_t>& block);
// RSASSA-PKCS1-v1_5 with SHA-1 over the message.
std::vector<uint8_t> pkcs1Sha1Sign(EVP_PKEY* key, const std::vector<uint8_t>& message);
bool pkcs1Sha1Verify(EVP_PKEY* key, const std::vector<uint8_t>& message, const std::vector<uint8_t>& signature);

// AES-192-CBC without padding; data must be a whole number of blocks.
std::vector<uint8_t> aes192Cbc(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                               const std::vector<uint8_t>& data);

} // namespace Zarn::test
