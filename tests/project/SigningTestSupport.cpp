/*
 * Supplies the signing tests with real RSA keys and with an independent OpenSSL implementation of
 * signing, verifying and base64 to compare the project's own code against. The keys are made
 * together on first use and shared by reference from then on, each as two base64 texts plus the
 * OpenSSL handle they came from. One private encode() produces the base64 for keys, signatures and
 * the public encoder. The remaining helpers turn documents, bytes and folders into plain standard
 * types that test assertions can compare and print.
 */
#include "tests/project/SigningTestSupport.h"

#include "base/ZStringList.h"
#include "project/IniFile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

namespace Zarn::test
{
namespace
{

constexpr int kTestKeyCount = 3;

ZString encode(const unsigned char* bytes, int count)
{
    // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
    // terminating zero that its result does not count. For 128 bytes that is 4 * 43 = 172
    // characters in a buffer of 173.
    std::string text(static_cast<size_t>(4 * ((count + 2) / 3) + 1), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes, count);
    return ZString(text.data(), length);
}

// PKCS #8 DER of a 1024-bit key is usually, but not always, 633 bytes (844 base64 characters):
// the integers' leading zero bytes vary, so keys are made until the length fits.
RsaTestKey generateKey()
{
    for (;;)
    {
        EVP_PKEY* pkey = EVP_RSA_gen(1024);
        if (pkey == nullptr)
            std::abort();
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(pkey);
        // Starting from null makes OpenSSL allocate the buffer, which is why OPENSSL_free has to
        // release it.
        unsigned char* der = nullptr;
        const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
        PKCS8_PRIV_KEY_INFO_free(info);
        const ZString privateText = encode(der, length);
        OPENSSL_free(der);
        if (privateText.length() != 844)
        {
            EVP_PKEY_free(pkey);
            continue;
        }
        unsigned char* publicDer = nullptr;
        const int publicLength = i2d_PUBKEY(pkey, &publicDer);
        RsaTestKey key;
        key.privateKeyText = privateText;
        key.publicKeyText = encode(publicDer, publicLength);
        // The handle lives on in the returned key, so it is freed on the retry path only.
        key.pkey = pkey;
        OPENSSL_free(publicDer);
        return key;
    }
}

} // namespace

void RecordingSink::onErrorMessage(int code, const ZString& message)
{
    // Both lists grow together, so codes[i] belongs to messages[i].
    codes.push_back(code);
    messages.emplace_back(message.text());
}

// The first call makes all the keys, even if one is wanted, and call_once holds back other threads
// until they are ready. The index wraps round, so 4 gives key 1; it must not be negative.
const RsaTestKey& rsaTestKey(int index)
{
    static std::once_flag once;
    static RsaTestKey keys[kTestKeyCount];
    std::call_once(once, [] {
        for (RsaTestKey& key : keys)
            key = generateKey();
    });
    return keys[index % kTestKeyCount];
}

std::string damagedModulusKeyText(const RsaTestKey& key)
{
    std::string der = base64DecodeWithOpenssl(key.privateKeyText);
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key.pkey, OSSL_PKEY_PARAM_RSA_N, &n);
    // The modulus is searched for as the 128 big-endian bytes that DER stores, padded to full
    // width.
    std::string modulus(128, '\0');
    BN_bn2binpad(n, reinterpret_cast<unsigned char*>(&modulus[0]), 128);
    BN_free(n);
    const size_t at = der.find(modulus);
    if (at == std::string::npos)
    {
        ADD_FAILURE() << "the modulus is not in the key's DER";
        return {};
    }
    // Flipping one bit in the middle byte leaves the DER's tags and lengths intact, as well as the
    // modulus's top and lowest bits.
    der[at + 64] = char(der[at + 64] ^ 0x10);
    return base64EncodeWithOpenssl(der).text();
}

// The 20 bytes are passed as the message, so OpenSSL hashes them with SHA-1 once more before
// checking. Text that is not base64 decodes to an empty signature and is simply not valid.
bool opensslVerifyDigest(const RsaTestKey& key, const uint8_t digest[20], const ZString& signatureText)
{
    const std::string signature = base64DecodeWithOpenssl(signatureText);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool valid = EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key.pkey) == 1 &&
                 EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                  digest, 20) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

ZString opensslSignDigest(const RsaTestKey& key, const uint8_t digest[20])
{
    unsigned char signature[256];
    // Holds the buffer's capacity going in and the signature's real size coming out, 128 bytes for
    // a 1024-bit key.
    size_t length = sizeof(signature);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool done = EVP_DigestSignInit(context, nullptr, EVP_sha1(), nullptr, key.pkey) == 1 &&
                      EVP_DigestSign(context, signature, &length, digest, 20) == 1;
    EVP_MD_CTX_free(context);
    return done ? encode(signature, static_cast<int>(length)) : ZString();
}

std::string base64DecodeWithOpenssl(const ZString& text)
{
    std::string bytes(static_cast<size_t>(text.length()), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                                       reinterpret_cast<const unsigned char*>(text.text()), text.length());
    if (length < 0)
        return std::string();
    // EVP_DecodeBlock counts padding as decoded zero bytes, so these are cut off again: 172
    // characters give 129 bytes, and one "=" brings that to the real 128.
    int padding = 0;
    for (int i = text.length() - 1; i >= 0 && text.text()[i] == '='; --i)
        ++padding;
    bytes.resize(static_cast<size_t>(length - padding));
    return bytes;
}

ZString base64EncodeWithOpenssl(const std::string& bytes)
{
    return encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Null means that writing or loading failed, so callers have to check before using the document.
std::unique_ptr<IniFile> loadDocument(const ZString& path, const std::string& text)
{
    if (!writeFile(path, text))
        return nullptr;
    auto document = std::make_unique<IniFile>(path);
    if (!document->load())
        return nullptr;
    return document;
}

std::vector<std::string> allLines(IniFile& document)
{
    ZStringList lines;
    document.getAllLines(lines, ZString::empty);
    std::vector<std::string> result;
    for (int i = 0; i < lines.count(); ++i)
        result.emplace_back(lines[i].text());
    return result;
}

std::string hex(const uint8_t* bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        // High half first: 0x3A becomes "3A".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Lists direct children only and skips hidden ones. Sorting is needed because the order a
// directory is read in is not fixed.
std::vector<std::string> folderEntries(const ZString& folder)
{
    std::vector<std::string> names;
    const juce::File dir(juce::String::fromUTF8(folder.text()));
    for (const juce::File& child :
         dir.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.emplace_back(child.getFileName().toRawUTF8());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace Zarn::test
