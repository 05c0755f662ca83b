#pragma once

// Writing the few DER forms the program makes itself: integers, sequences and the
// SubjectPublicKeyInfo of an RSA public key.

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t kDerInteger = 0x02;
constexpr uint8_t kDerBitString = 0x03;
constexpr uint8_t kDerOctetString = 0x04;
constexpr uint8_t kDerSequence = 0x30;
// AlgorithmIdentifier { rsaEncryption (1.2.840.113549.1.1.1), NULL }.
constexpr uint8_t kDerRsaAlgorithm[15] = { 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                           0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00 };

// Appends tag, length and content (content below 64 KiB, as every key part here is).
void appendDerElement(SecureBuffer& out, uint8_t tag, const uint8_t* content, size_t size);
// Appends an unsigned big-endian number as an INTEGER: leading zero bytes dropped, one zero byte
// put before a high first bit.
void appendDerInteger(SecureBuffer& out, const uint8_t* bytes, size_t size);

// The base64 SubjectPublicKeyInfo text of the RSA key (n, e), big-endian bytes; 216 characters
// for a 1024-bit modulus and a short exponent.
Zarn::ZString rsaPublicKeyText(const uint8_t* n, size_t nSize, const uint8_t* e, size_t eSize);
