#pragma once

#include "base/Errors.h"
#include "base/ZString.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IniFile;

namespace Zarn::test
{

// Collects every error message handed to it.
class RecordingSink : public ErrorMessageCallback
{
public:
    void onErrorMessage(int code, const ZString& message) override;
    std::vector<std::string> messages;
    std::vector<int> codes;
};

// A real 1024-bit RSA key made with OpenSSL: the 844-character PKCS #8 private key text, the
// 216-character public key text, and OpenSSL's own handle for cross-checks.
struct RsaTestKey
{
    ZString privateKeyText;
    ZString publicKeyText;
    EVP_PKEY* pkey = nullptr;
};

// One of a few keys, generated on first use and kept for the whole run.
const RsaTestKey& rsaTestKey(int index);

// PKCS #1 v1.5 with SHA-1 over the 20-byte digest, done by OpenSSL; signature as base64.
// The key's 844-character private text with one byte of the modulus changed inside the DER: it
// decodes and walks like a good key, but no private result made with it maps back.
std::string damagedModulusKeyText(const RsaTestKey& key);

bool opensslVerifyDigest(const RsaTestKey& key, const uint8_t digest[20], const ZString& signatureText);
ZString opensslSignDigest(const RsaTestKey& key, const uint8_t digest[20]);

std::string base64DecodeWithOpenssl(const ZString& text);
ZString base64EncodeWithOpenssl(const std::string& bytes);

// A document for a file in folder holding text (written first).
std::unique_ptr<IniFile> loadDocument(const ZString& path, const std::string& text);

// getAllLines of the document, excluding nothing.
std::vector<std::string> allLines(IniFile& document);

std::string hex(const uint8_t* bytes, int count);

// Names of the files and folders in folder, sorted.
std::vector<std::string> folderEntries(const ZString& folder);

} // namespace Zarn::test
