// The DER walks on hand-built structures: the shapes keys come in and the ones they must not.
#include "crypto/RsaDer.h"
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/crypto/VectorFile.h"

#include <gtest/gtest.h>

using namespace Zarn::test;

namespace
{

using Bytes = std::vector<uint8_t>;

// A DER element with a definite length in the shortest form.
Bytes element(uint8_t tag, const Bytes& content)
{
    Bytes out{tag};
    const size_t n = content.size();
    // Lengths below 128 take one byte, those up to 255 follow 0x81, and larger ones follow 0x82 as
    // two bytes, high byte first. So 5 becomes 05, 200 becomes 81 C8 and 300 becomes 82 01 2C.
    // Content must stay below 65536 bytes, since no longer form is written.
    if (n < 0x80)
        out.push_back(uint8_t(n));
    else if (n < 0x100)
        out.insert(out.end(), {0x81, uint8_t(n)});
    else
        out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Adds no header of its own, so a malformed header written as raw bytes can be put in front of
// good elements.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes integer(const Bytes& value) { return element(0x02, value); }
Bytes sequence(std::initializer_list<Bytes> parts) { return element(0x30, cat(parts)); }
// The content of a BIT STRING starts with the number of unused bits in its last byte, here 0.
Bytes bitString(const Bytes& content) { return element(0x03, cat({{0x00}, content})); }
Bytes octetString(const Bytes& content) { return element(0x04, content); }

// The leading zero keeps the INTEGER positive, because C3 has its top bit set. Read back, the
// number is C35A1107.
const Bytes kN = {0x00, 0xC3, 0x5A, 0x11, 0x07};
const Bytes kE = {0x01, 0x00, 0x01};
const Bytes kD = {0x4B, 0x22, 0x19};
const Bytes kRsaAlgorithm = sequence({element(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}),
                                      element(0x05, {})});

const Bytes kRsaPublicKey = sequence({integer(kN), integer(kE)});
const Bytes kSpki = sequence({kRsaAlgorithm, bitString(kRsaPublicKey)});
// Version 0, n, e and d, followed by p, q, dP, dQ and qInv. The last five are made up: 0x0B times
// 0x0D is not n, so reading them shows that the walk does no arithmetic on the numbers. Each takes
// 3 bytes as an element, which the truncation test relies on.
const Bytes kRsaPrivateKey = sequence({integer({0}), integer(kN), integer(kE), integer(kD), integer({0x0B}),
                                       integer({0x0D}), integer({0x03}), integer({0x05}), integer({0x07})});
const Bytes kPrivateKeyInfo = sequence({integer({0}), kRsaAlgorithm, octetString(kRsaPrivateKey)});


} // namespace

TEST(RsaDer, ReadsEveryAcceptedShape)
{
    for (const Bytes& der : {kSpki, kRsaPublicKey})
    {
        RsaNumbers numbers;
        ASSERT_TRUE(readPublicKeyDer(der.data(), der.size(), numbers));
        EXPECT_EQ(hexOf(numbers.n), "C35A1107");
        EXPECT_EQ(hexOf(numbers.e), "10001");
    }
    for (const Bytes& der : {kPrivateKeyInfo, kRsaPrivateKey})
    {
        RsaNumbers numbers;
        ASSERT_TRUE(readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::withCrt, numbers));
        EXPECT_EQ(hexOf(numbers.n), "C35A1107");
        EXPECT_EQ(hexOf(numbers.d), "4B2219");
        EXPECT_TRUE(numbers.hasCrt);
        // qInv is the last value in the structure, so it comes out right only if the four before
        // it were stepped over correctly.
        EXPECT_EQ(hexOf(numbers.qInv), "7");
    }
    // A private key read for its public half: the zero version is passed over.
    RsaNumbers numbers;
    // If the version were taken for n, the result would be 0 and the real modulus would land in e.
    ASSERT_TRUE(readPublicKeyDer(kRsaPrivateKey.data(), kRsaPrivateKey.size(), numbers));
    EXPECT_EQ(hexOf(numbers.n), "C35A1107");
}

TEST(RsaDer, EveryTruncationFails)
{
    // The full length is left out because it is the one that succeeds; length 0 checks empty
    // input.
    for (size_t length = 0; length < kSpki.size(); ++length)
    {
        RsaNumbers numbers;
        EXPECT_FALSE(readPublicKeyDer(kSpki.data(), length, numbers)) << length;
    }
    // The private walk stops at d, so only cuts before d's end must fail.
    const size_t dEnd = kPrivateKeyInfo.size() - 5 * 3;
    for (size_t length = 0; length < dEnd; ++length)
    {
        RsaNumbers numbers;
        EXPECT_FALSE(readPrivateKeyDer(kPrivateKeyInfo.data(), length, PrivateKeyParts::privateExponent, numbers))
            << length;
    }
}

TEST(RsaDer, RejectedShapes)
{
    // In the cases with a second element, the good key sits in that second one, so a walk that
    // searched on after the first would find it and wrongly succeed.
    struct Case
    {
        const char* what;
        Bytes der;
        bool isPrivate;
    } cases[] = {
        {"indefinite length", cat({{0x30, 0x80}, integer(kN), integer(kE), {0x00, 0x00}}), false},
        {"five length bytes", cat({{0x30, 0x85, 0, 0, 0, 0, 10}, integer(kN), integer(kE)}), false},
        {"length past the end", cat({{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}, integer(kN), integer(kE)}), false},
        {"second BIT STRING", sequence({kRsaAlgorithm, bitString({}), bitString(kRsaPublicKey)}), false},
        {"second SEQUENCE in the BIT STRING",
         sequence({kRsaAlgorithm, bitString(cat({sequence({}), kRsaPublicKey}))}), false},
        {"only n", sequence({integer(kN)}), false},
        {"n and e split by another element", sequence({integer(kN), element(0x05, {}), integer(kE)}), false},
        {"empty BIT STRING", sequence({kRsaAlgorithm, element(0x03, {})}), false},
        {"non-zero version", sequence({integer({1}), integer(kN), integer(kE), integer(kD)}), true},
        {"second OCTET STRING",
         sequence({integer({0}), kRsaAlgorithm, octetString({}), octetString(kRsaPrivateKey)}), true},
        {"second SEQUENCE in the OCTET STRING",
         sequence({integer({0}), kRsaAlgorithm, octetString(cat({sequence({}), kRsaPrivateKey}))}), true},
        {"no d", sequence({integer({0}), integer(kN), integer(kE)}), true},
    };
    for (const auto& c : cases)
    {
        RsaNumbers numbers;
        // Asking only for the private exponent keeps missing CRT values from being the reason a
        // private case fails.
        const bool read = c.isPrivate
                              ? readPrivateKeyDer(c.der.data(), c.der.size(), PrivateKeyParts::privateExponent, numbers)
                              : readPublicKeyDer(c.der.data(), c.der.size(), numbers);
        EXPECT_FALSE(read) << c.what;
    }
}

TEST(RsaDer, MissingCrtValuesLeaveThePlainKey)
{
    // Of the five CRT values only p is there. The read still succeeds with d, and hasCrt tells the
    // caller not to use the CRT fields.
    const Bytes der = sequence({integer({0}), integer(kN), integer(kE), integer(kD), integer({0x0B})});
    RsaNumbers numbers;
    ASSERT_TRUE(readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::withCrt, numbers));
    EXPECT_EQ(hexOf(numbers.d), "4B2219");
    EXPECT_FALSE(numbers.hasCrt);
}
