/*
 * Creates RSA private key texts, derives the public key text from a private one, and stores a new
 * key in a key file. Generation takes the numbers from OpenSSL and builds the PKCS #8 structure
 * from the inside out before encoding it in base64. Derivation goes the other way: it decodes the
 * base64 and walks the DER by offsets just far enough to find the modulus and exponent. Key files
 * must hold texts of one fixed length, so generation repeats until a key fits.
 */
#include "keys/KeyPair.h"

#include "base/platform/Platform.h"
#include "crypto/Base64.h"
#include "crypto/DerWriter.h"
#include "crypto/SecureBuffer.h"
#include "keys/KeyFile.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <vector>

using Zarn::ZString;

namespace
{

// Tied to kKeyFileKeyTextLength: another size would give texts that key files do not accept.
constexpr int kKeyBits = 1024;
constexpr uint8_t kTagInteger = kDerInteger;
constexpr uint8_t kTagOctetString = kDerOctetString;
constexpr uint8_t kTagSequence = kDerSequence;
// The RSAPrivateKey fields after its version, in order: n, e, d, p, q, dP, dQ, qInv.
const char* const kPrivateKeyParams[] = { OSSL_PKEY_PARAM_RSA_N,          OSSL_PKEY_PARAM_RSA_E,
                                          OSSL_PKEY_PARAM_RSA_D,          OSSL_PKEY_PARAM_RSA_FACTOR1,
                                          OSSL_PKEY_PARAM_RSA_FACTOR2,    OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                          OSSL_PKEY_PARAM_RSA_EXPONENT2,  OSSL_PKEY_PARAM_RSA_COEFFICIENT1 };

// ---- DER writing ----

void appendBignum(SecureBuffer& out, const BIGNUM* value)
{
    // BN_bn2bin writes the magnitude, big-endian and without a sign, and needs the buffer sized
    // beforehand.
    SecureBuffer bytes;
    bytes.resize(size_t(BN_num_bytes(value)));
    BN_bn2bin(value, bytes.data());
    appendDerInteger(out, bytes.data(), bytes.size());
}

// ---- DER reading ----

// One element at der[pos]: its tag, where its content starts and how long it is. False when the
// header or the content runs past size or the length form is not one DER allows here.
bool readElement(const uint8_t* der, size_t size, size_t& pos, uint8_t& tag, size_t& start, size_t& length)
{
    // An element needs at least a tag and one length byte.
    if (pos + 2 > size)
        return false;
    tag = der[pos];
    size_t at = pos + 1;
    const uint8_t first = der[at++];
    if (first < 0x80)
        length = first;
    else
    {
        // Long form: the low seven bits count the length bytes that follow. 82 02 5C gives 0x025C,
        // or 604. A count of 0, the indefinite form, is refused, as is one above 2, so a length is
        // at most 65535.
        const int count = first & 0x7f;
        if (count < 1 || count > 2 || at + size_t(count) > size)
            return false;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | der[at++];
    }
    if (at + length > size)
        return false;
    // pos moves to the next element only once the whole element is known to fit.
    start = at;
    pos = at + length;
    return true;
}

// Reads the element at pos, which must have tag; its content is [start, start + length).
bool expect(const uint8_t* der, size_t size, size_t& pos, uint8_t wanted, size_t& start, size_t& length)
{
    // With a wrong tag pos has already moved past the element, so a caller that wants to try
    // another tag must look ahead with readElement instead.
    uint8_t tag = 0;
    return readElement(der, size, pos, tag, start, length) && tag == wanted;
}

// The RSAPrivateKey inside der (itself, or the one a PrivateKeyInfo wraps): n and e as DER
// integer contents. False when the structure does not hold them.
bool findModulusAndExponent(const uint8_t* der, size_t size, size_t& nStart, size_t& nLength, size_t& eStart,
                            size_t& eLength)
{
    size_t pos = 0, start = 0, length = 0;
    if (!expect(der, size, pos, kTagSequence, start, length))
        return false;
    // Later reads are bounded by the end of this sequence, not of the buffer.
    const size_t end = start + length;
    pos = start;
    if (!expect(der, end, pos, kTagInteger, start, length)) // version
        return false;
    // Looks ahead through a copy of pos: the element after the version tells the two structures
    // apart, a SEQUENCE in PrivateKeyInfo and the INTEGER n in RSAPrivateKey.
    size_t next = pos;
    uint8_t tag = 0;
    if (!readElement(der, end, next, tag, start, length))
        return false;
    if (tag == kTagSequence) // PrivateKeyInfo: algorithm, then the key as an OCTET STRING
    {
        pos = next;
        if (!expect(der, end, pos, kTagOctetString, start, length))
            return false;
        if (!findModulusAndExponent(der + start, length, nStart, nLength, eStart, eLength))
            return false;
        // The inner call counts from the start of the OCTET STRING's content. If that begins at 26
        // and n at 10 within it, n lies at 36 in der.
        nStart += start;
        eStart += start;
        return true;
    }
    // pos still stands before n, as only next was advanced. The content keeps DER's leading zero,
    // so a modulus of exactly 1024 bits takes 129 bytes.
    if (!expect(der, end, pos, kTagInteger, nStart, nLength))
        return false;
    return expect(der, end, pos, kTagInteger, eStart, eLength);
}

// Gives an empty text on failure; the length of a good one is left to the caller to check.
ZString generateOnce()
{
    EVP_PKEY* pkey = EVP_RSA_gen(kKeyBits);
    if (pkey == nullptr)
        return ZString();
    SecureBuffer fields;
    const uint8_t version = 0;
    appendDerInteger(fields, &version, 1);
    bool complete = true;
    for (const char* name : kPrivateKeyParams)
    {
        // Starts null so that OpenSSL allocates the number, which must then be freed here.
        BIGNUM* value = nullptr;
        if (EVP_PKEY_get_bn_param(pkey, name, &value) != 1)
        {
            // Leaves the loop rather than the function, so that pkey is freed on this path too.
            complete = false;
            break;
        }
        appendBignum(fields, value);
        BN_clear_free(value);
    }
    EVP_PKEY_free(pkey);
    if (!complete)
        return ZString();

    // Each layer needs its content's length in its header, so the inner structure is finished
    // before it is wrapped.
    SecureBuffer rsaKey;
    appendDerElement(rsaKey, kTagSequence, fields.data(), fields.size());
    SecureBuffer info;
    appendDerInteger(info, &version, 1);
    info.append(kDerRsaAlgorithm, sizeof(kDerRsaAlgorithm));
    appendDerElement(info, kTagOctetString, rsaKey.data(), rsaKey.size());
    SecureBuffer der;
    appendDerElement(der, kTagSequence, info.data(), info.size());
    return base64Encode(der.data(), int(der.size()));
}

} // namespace

// DER drops leading zero bytes, so a key with a small d or CRT value can come out shorter than
// usual. Padded base64 of 844 characters stands for 631 to 633 bytes; a key outside that range is
// discarded and another made.
bool generatePrivateKeyText(ZString& text)
{
    for (int attempt = 0; attempt < kKeyGenerationAttempts; ++attempt)
    {
        text = generateOnce();
        // A failure of the generator itself ends the attempts at once; only a wrong length is
        // retried.
        if (text.isEmpty())
            return false;
        if (text.length() == kKeyFileKeyTextLength)
            return true;
    }
    // Keeps the last text of the wrong length from reaching the caller.
    text = ZString();
    return false;
}

ZString publicKeyTextOf(const ZString& privateKeyText)
{
    SecureBuffer der;
    if (!base64Decode(privateKeyText, der))
        return ZString();
    size_t nStart = 0, nLength = 0, eStart = 0, eLength = 0;
    // The offsets point into der, which must stay alive until the public key text is built.
    if (!findModulusAndExponent(der.data(), der.size(), nStart, nLength, eStart, eLength) || nLength == 0
        || eLength == 0)
        return ZString();

    return rsaPublicKeyText(der.data() + nStart, nLength, der.data() + eStart, eLength);
}

bool writeNewKeyFile(const ZString& path, const ZString& name, const ZString& displayName, const ZString& keyText,
                     ZString& error)
{
    ZString content = ZString("[") + kKeysSection + "]\nName1=" + name + "\n";
    if (!displayName.isEmpty())
        content = content + "DisplayName1=" + displayName + "\n";
    content = content + "Key1=" + keyText + "\n";

    // Exclusive creation keeps an existing key file from being overwritten. What is at the path is
    // looked up only after a failure, to choose the message.
    FILE* file = Zarn::platform::createOwnerOnlyFileExclusive(path);
    if (file == nullptr)
    {
        error = Zarn::platform::fileExists(path) || Zarn::platform::folderExists(path)
                    ? ZString("already exists: ") + path
                    : ZString("cannot create file: ") + path;
        return false;
    }
    const size_t size = size_t(content.length());
    // Each step runs even if the one before failed, so the file is closed in every case before it
    // may be deleted.
    const bool written = std::fwrite(content.text(), 1, size, file) == size;
    const bool flushed = Zarn::platform::flushToDisk(file);
    const bool closed = std::fclose(file) == 0;
    // content holds the private key in plain text, so it is wiped whether or not the write
    // succeeded.
    wipeMemory(const_cast<char*>(content.text()), size);
    if (written && flushed && closed)
        return true;
    // A partial file left behind would make the next attempt fail as already existing.
    Zarn::platform::deleteFile(path);
    error = ZString("cannot write to file: ") + path;
    return false;
}
