#pragma once

// OpenSSL-side builders and readers of encrypted projects, written from the byte layout alone so
// that they check the program's own code rather than share it.

#include "base/ZList.h"
#include "base/ZString.h"
#include "tests/project/SigningTestSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKey;

namespace Zarn::test
{

using Bytes = std::vector<uint8_t>;

// Everything a container holds, for building one with OpenSSL.
struct ContainerSpec
{
    std::string keyName = "Main";
    std::string signerName = "Studio";
    uint32_t version = 2;
    int year = 2024, month = 3, day = 5;
    std::vector<std::string> lines = {"[A]", "x=1"};
    Bytes sessionKey = Bytes(24, 0x42);
    std::string rawPayload; // when set, encrypted instead of the date and lines
};

// The plaintext payload: "DATE", date, "INID", lines with CR LF.
Bytes payloadBytes(const ContainerSpec& spec);
// The 16-byte vector folded from text (byte i XORed into i mod 16).
Bytes foldIv(const std::string& text);
// A whole container encrypted by OpenSSL (raw private RSA, AES-192-CBC, zero fill).
std::string buildContainerWithOpenssl(const RsaTestKey& key, const ContainerSpec& spec);

// A container taken apart and decrypted by OpenSSL.
struct OpenedContainer
{
    bool ok = false;
    std::string keyName;
    std::string signerName;
    Bytes wrappedKey;
    Bytes cipherText;
    Bytes unwrappedBlock; // the public operation on the wrapped key
    Bytes sessionKey;     // its last 24 bytes
    Bytes plainText;  // whole blocks, fill included
    size_t dataOffset = 0; // first byte after "DATA"
};
OpenedContainer openWithOpenssl(const RsaTestKey& key, const std::string& file);

// Owns TKey records for the inspection's key list.
class KeyList
{
public:
    ~KeyList();
    void add(const std::string& name, const ZString& keyText);
    const ZList<TKey*>& get() const { return keys; }

private:
    ZList<TKey*> keys;
};

Bytes toBytes(const std::string& text);
std::string toString(const Bytes& bytes);

} // namespace Zarn::test
