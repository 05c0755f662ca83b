#pragma once

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <cstddef>
#include <cstdint>

// The numbers of an RSA key as read from DER: unsigned big-endian bytes without leading zero
// bytes (zero is no bytes at all). Their buffers are wiped when the numbers go.
struct RsaNumbers
{
    SecureBuffer n, e, d;
    SecureBuffer p, q, dP, dQ, qInv; // the CRT values, valid only when hasCrt
    bool hasCrt = false;
};

// What a private key walk has to deliver before it succeeds.
enum class PrivateKeyParts
{
    publicOnly,     // n and e
    privateExponent, // n, e and d
    withCrt          // n, e and d; p, q, dP, dQ and qInv too when the key holds them
};

// Walks a SubjectPublicKeyInfo or a bare RSAPublicKey for n and e. False when the data
// ends before both are read or is malformed.
bool readPublicKeyDer(const uint8_t* der, size_t size, RsaNumbers& numbers);

// Walks an RSAPrivateKey or a PrivateKeyInfo holding one. Succeeds when the parts asked for
// are read; for withCrt, missing or malformed CRT values only leave hasCrt false.
bool readPrivateKeyDer(const uint8_t* der, size_t size, PrivateKeyParts parts, RsaNumbers& numbers);

// Decodes a base64 key text into DER; false when it fails to decode or decodes to no bytes.
bool decodeKeyText(const Zarn::ZString& text, SecureBuffer& der);

// Whether results under n can be written into blockSize bytes; a key whose modulus is zero or
// wider is unusable.
bool modulusFits(const RsaNumbers& numbers, int blockSize);
