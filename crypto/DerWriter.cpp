/*
 * Builds DER from the inside out: a length precedes its content, so each level is completed in its
 * own buffer before appendDerElement wraps it into the next, up to the base64 text of a public
 * key.
 */
#include "crypto/DerWriter.h"

#include "crypto/Base64.h"

namespace
{

// DER demands the shortest form: 127 gives 7F, 200 gives 81 C8, 300 gives 82 01 2C.
void appendLength(SecureBuffer& out, size_t length)
{
    uint8_t bytes[3];
    size_t count = 0;
    if (length < 0x80)
        bytes[count++] = uint8_t(length);
    else if (length <= 0xff)
    {
        bytes[count++] = 0x81;
        bytes[count++] = uint8_t(length);
    }
    else
    {
        bytes[count++] = 0x82;
        bytes[count++] = uint8_t(length >> 8);
        bytes[count++] = uint8_t(length);
    }
    out.append(bytes, count);
}

} // namespace

void appendDerElement(SecureBuffer& out, uint8_t tag, const uint8_t* content, size_t size)
{
    out.append(&tag, 1);
    appendLength(out, size);
    out.append(content, size);
}

void appendDerInteger(SecureBuffer& out, const uint8_t* bytes, size_t size)
{
    // The last byte stays even when zero, since an INTEGER needs content.
    while (size > 1 && bytes[0] == 0)
    {
        ++bytes;
        --size;
    }
    SecureBuffer content;
    // INTEGER is signed: 80 alone would read as -128, so it becomes 00 80; empty input becomes a
    // single 00.
    if (size == 0 || (bytes[0] & 0x80) != 0)
    {
        const uint8_t zero = 0;
        content.append(&zero, 1);
    }
    content.append(bytes, size);
    appendDerElement(out, kDerInteger, content.data(), content.size());
}

Zarn::ZString rsaPublicKeyText(const uint8_t* n, size_t nSize, const uint8_t* e, size_t eSize)
{
    SecureBuffer numbers;
    appendDerInteger(numbers, n, nSize);
    appendDerInteger(numbers, e, eSize);
    SecureBuffer publicKey;
    appendDerElement(publicKey, kDerSequence, numbers.data(), numbers.size());
    SecureBuffer bits; // a BIT STRING with no unused bits
    const uint8_t unused = 0;
    bits.append(&unused, 1);
    bits.append(publicKey.data(), publicKey.size());
    // The algorithm bytes are already a complete element, so they go in unwrapped.
    SecureBuffer info;
    info.append(kDerRsaAlgorithm, sizeof(kDerRsaAlgorithm));
    appendDerElement(info, kDerBitString, bits.data(), bits.size());
    SecureBuffer spki;
    appendDerElement(spki, kDerSequence, info.data(), info.size());
    return base64Encode(spki.data(), int(spki.size()));
}
