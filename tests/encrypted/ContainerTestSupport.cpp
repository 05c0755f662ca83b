/*
 * Converts between a ContainerSpec, the container bytes and an OpenedContainer. The builder
 * appends tagged fields in a fixed order and the reader walks the same order with a moving offset,
 * so a layout change has to be made in both. The two names are folded into the AES vector, which
 * ties the payload to the header: the names must be known before the payload can be encrypted or
 * decrypted. The RSA and AES helpers report failure as an empty vector, and the reader sets ok
 * only at its very end, so fields filled before an early return stay readable.
 */
#include "tests/encrypted/ContainerTestSupport.h"

#include "keys/TKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

namespace Zarn::test
{
namespace
{

// Least significant byte first: 6 becomes 06 00 00 00.
void putUint32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

uint32_t getUint32(const std::string& in, size_t at)
{
    uint32_t value = 0;
    // Starts at the highest byte. The cast to uint8_t keeps a byte such as 0xE8 from being
    // sign-extended over the bits already gathered.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
    return value;
}

// Raw RSA through OpenSSL without padding: the public operation as encryption, the private one
// as decryption of the block.
Bytes rawRsa(EVP_PKEY* pkey, bool usePrivate, const Bytes& block)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(pkey, nullptr);
    Bytes out(256);
    // In: the room in out. After the call: the number of bytes written.
    size_t length = out.size();
    bool done = false;
    if (usePrivate)
        done = EVP_PKEY_decrypt_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1 &&
               EVP_PKEY_decrypt(context, out.data(), &length, block.data(), block.size()) == 1;
    else
        done = EVP_PKEY_encrypt_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1 &&
               EVP_PKEY_encrypt(context, out.data(), &length, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(context);
    if (!done)
        return Bytes();
    out.resize(length);
    return out;
}

Bytes aesCbc(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // One spare block, since OpenSSL may write up to a block more than the input when decrypting.
    Bytes out(data.size() + 16);
    int length = 0;
    int total = 0;
    // With padding off the data must be whole 16-byte blocks; otherwise the final step fails and
    // the result is empty.
    bool done = EVP_CipherInit_ex(context, EVP_aes_192_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
                EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                EVP_CipherUpdate(context, out.data(), &length, data.data(), static_cast<int>(data.size())) == 1;
    // Saved first because the final step overwrites length with its own count.
    total = length;
    done = done && EVP_CipherFinal_ex(context, out.data() + total, &length) == 1;
    total += length;
    EVP_CIPHER_CTX_free(context);
    if (!done)
        return Bytes();
    out.resize(static_cast<size_t>(total));
    return out;
}

} // namespace

Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string toString(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes payloadBytes(const ContainerSpec& spec)
{
    std::string text = "DATE";
    // Low byte first: 2024 is 0x07E8, stored as E8 07.
    text += static_cast<char>(spec.year & 0xFF);
    text += static_cast<char>(spec.year >> 8);
    text += static_cast<char>(spec.month);
    text += static_cast<char>(spec.day);
    text += "INID";
    for (const std::string& line : spec.lines)
        text += line + "\r\n";
    return toBytes(text);
}

Bytes foldIv(const std::string& text)
{
    Bytes iv(16, 0);
    // "MainStudio" fills only the first ten bytes; the other six stay 0.
    for (size_t i = 0; i < text.size(); ++i)
        iv[i % 16] ^= static_cast<uint8_t>(text[i]);
    return iv;
}

std::string buildContainerWithOpenssl(const RsaTestKey& key, const ContainerSpec& spec)
{
    std::string file = "ZOVE";
    putUint32(file, spec.version);
    file += "KEYN";
    putUint32(file, static_cast<uint32_t>(spec.keyName.size()));
    file += spec.keyName + "LICN";
    putUint32(file, static_cast<uint32_t>(spec.signerName.size()));
    file += spec.signerName + "SYMK";

    // A 24-byte key lands at offsets 104 to 127. The zeros in front keep the number below the
    // modulus, as unpadded RSA requires.
    Bytes block(128, 0);
    std::memcpy(block.data() + 128 - spec.sessionKey.size(), spec.sessionKey.data(), spec.sessionKey.size());
    file += toString(rawRsa(key.pkey, true, block));
    file += "DATA";

    Bytes payload = spec.rawPayload.empty() ? payloadBytes(spec) : toBytes(spec.rawPayload);
    // The default payload of 22 bytes grows to 32; a length that is already a multiple of 16
    // stays.
    payload.resize((payload.size() + 15) / 16 * 16, 0);
    file += toString(aesCbc(true, spec.sessionKey, foldIv(spec.keyName + spec.signerName), payload));
    return file;
}

OpenedContainer openWithOpenssl(const RsaTestKey& key, const std::string& file)
{
    OpenedContainer opened;
    // Past "ZOVE", the version and "KEYN". The version is not checked here.
    size_t at = 12;
    if (file.size() < at + 4 || file.compare(0, 4, "ZOVE") != 0 || file.compare(8, 4, "KEYN") != 0)
        return opened;
    const uint32_t keyLength = getUint32(file, at);
    opened.keyName = file.substr(at + 4, keyLength);
    at += 4 + keyLength;
    if (file.compare(at, 4, "LICN") != 0)
        return opened;
    const uint32_t signerLength = getUint32(file, at + 4);
    opened.signerName = file.substr(at + 8, signerLength);
    at += 8 + signerLength;
    if (file.size() < at + 4 + 128 + 4 || file.compare(at, 4, "SYMK") != 0 ||
        file.compare(at + 4 + 128, 4, "DATA") != 0)
        return opened;
    opened.wrappedKey = toBytes(file.substr(at + 4, 128));
    opened.dataOffset = at + 4 + 128 + 4;
    opened.cipherText = toBytes(file.substr(opened.dataOffset));

    opened.unwrappedBlock = rawRsa(key.pkey, false, opened.wrappedKey);
    if (opened.unwrappedBlock.size() != 128)
        return opened;
    opened.sessionKey.assign(opened.unwrappedBlock.end() - 24, opened.unwrappedBlock.end());
    opened.plainText = aesCbc(false, opened.sessionKey, foldIv(opened.keyName + opened.signerName), opened.cipherText);
    // An empty plaintext means failure only if there was something to decrypt.
    opened.ok = opened.cipherText.empty() || !opened.plainText.empty();
    return opened;
}

KeyList::~KeyList()
{
    // The list holds plain pointers, so those reached through get() are valid only while this
    // object lives.
    for (int i = 0; i < keys.count(); ++i)
        delete keys[i];
}

void KeyList::add(const std::string& name, const ZString& keyText)
{
    keys.add(new TKey(name.c_str(), "", keyText, "/keys/test.zovk"));
}

} // namespace Zarn::test
