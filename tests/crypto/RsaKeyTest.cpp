// RsaKey against OpenSSL on freshly generated keys.
#include "crypto/Base64.h"
#include "crypto/BigNumberBytes.h"
#include "crypto/RsaDer.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/crypto/VectorFile.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>

using namespace Zarn;
using namespace Zarn::test;

namespace
{

// Compares RsaKey with OpenSSL on generated keys, feeding it each key as Base64 text in the
// private and public forms. The reference values come from OpenSSL through the support helpers:
// key numbers, signatures and raw RSA results. Later tests damage a key's DER, encode it again and
// check whether RsaKey recovers, refuses private results or fails altogether. The last test covers
// the conversion between big numbers and fixed-size byte blocks.
constexpr size_t k = 128;

// The tests index keys from 0 to 2, so the count given to the base must not go below 3.
class RsaKeyTest : public GeneratedKeysTest<3>
{
protected:
    // The key gets just this one text, so a test shows what that form can do without help from
    // another.
    static RsaKey keyFrom(const std::string& text)
    {
        RsaKey key;
        key.setKeyText(ZString(text.c_str()));
        return key;
    }

    // A random block below the modulus (top byte cleared), as OpenSSL's raw operations want.
    static std::vector<uint8_t> blockBelowModulus()
    {
        auto block = randomBytes(k);
        // A modulus that fills 128 bytes is at least 2^1016, and a block with a zero first byte is
        // below that, so no comparison with n is needed.
        block[0] = 0;
        return block;
    }
};

// Text that does not decode gives an empty vector, which then fails the caller's comparison or
// size check.
std::vector<uint8_t> decode(const ZString& text)
{
    SecureBuffer bytes;
    if (!base64Decode(text, bytes))
        return {};
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}


} // namespace

TEST_F(RsaKeyTest, KeyTextsHaveTheLengthsOfKeyFiles)
{
    for (auto& key : keys)
    {
        EXPECT_EQ(pkcs8Text(key.get()).size(), size_t(RsaKey::kPrivateKeyTextLength));
        EXPECT_EQ(pkcs1PrivateText(key.get()).size(), size_t(RsaKey::kPkcs1PrivateKeyTextLength));
        EXPECT_EQ(spkiText(key.get()).size(), size_t(RsaKey::kPublicKeyTextLength));
    }

    RsaKey key;
    key.setKeyText(ZString(spkiText(keys[0].get()).c_str()));
    // The order matters. A private text drops the public one set before it, so an old public half
    // cannot stay next to a new private key. A public text set afterwards leaves the private one
    // in place, even from another key pair, as with keys[1] below.
    key.setKeyText(ZString(pkcs8Text(keys[0].get()).c_str()));
    EXPECT_TRUE(key.getPublicKeyText().isEmpty()) << "a private text empties the public one";
    EXPECT_EQ(key.getPrivateKeyText().length(), RsaKey::kPrivateKeyTextLength);
    key.setKeyText(ZString(spkiText(keys[1].get()).c_str()));
    EXPECT_EQ(key.getPrivateKeyText().length(), RsaKey::kPrivateKeyTextLength) << "a public text keeps the private";
    EXPECT_EQ(key.getBlockSize(), int(k));
}

TEST_F(RsaKeyTest, DerWalkReadsTheNumbersOpenSslWrote)
{
    for (auto& pkey : keys)
    {
        // These numbers are taken from the key object and not from its DER, so they are a
        // reference independent of the walk.
        EVP_PKEY* key = pkey.get();
        const std::string n = keyNumberHex(key, OSSL_PKEY_PARAM_RSA_N);
        const std::string e = keyNumberHex(key, OSSL_PKEY_PARAM_RSA_E);
        const std::string d = keyNumberHex(key, OSSL_PKEY_PARAM_RSA_D);

        for (const auto& text : {spkiText(key), rsaPublicKeyText(key)})
        {
            const auto der = decode(ZString(text.c_str()));
            RsaNumbers numbers;
            ASSERT_TRUE(readPublicKeyDer(der.data(), der.size(), numbers));
            EXPECT_EQ(hexOf(numbers.n), n);
            EXPECT_EQ(hexOf(numbers.e), e);
        }
        for (const auto& text : {pkcs8Text(key), pkcs1PrivateText(key)})
        {
            const auto der = decode(ZString(text.c_str()));
            RsaNumbers numbers;
            ASSERT_TRUE(readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::withCrt, numbers));
            EXPECT_EQ(hexOf(numbers.n), n);
            EXPECT_EQ(hexOf(numbers.e), e);
            EXPECT_EQ(hexOf(numbers.d), d);
            // Fatal on failure, because the five values compared next mean something only when the
            // flag is set.
            ASSERT_TRUE(numbers.hasCrt);
            // FACTOR1 and FACTOR2 are p and q, the exponents are d modulo p - 1 and q - 1, and the
            // coefficient is the inverse of q modulo p. Comparing all five catches two values read
            // in swapped order.
            EXPECT_EQ(hexOf(numbers.p), keyNumberHex(key, OSSL_PKEY_PARAM_RSA_FACTOR1));
            EXPECT_EQ(hexOf(numbers.q), keyNumberHex(key, OSSL_PKEY_PARAM_RSA_FACTOR2));
            EXPECT_EQ(hexOf(numbers.dP), keyNumberHex(key, OSSL_PKEY_PARAM_RSA_EXPONENT1));
            EXPECT_EQ(hexOf(numbers.dQ), keyNumberHex(key, OSSL_PKEY_PARAM_RSA_EXPONENT2));
            EXPECT_EQ(hexOf(numbers.qInv), keyNumberHex(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));

            // A fresh object, so that n and e cannot be left over from the full read above.
            RsaNumbers publicPart;
            ASSERT_TRUE(readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::publicOnly, publicPart));
            EXPECT_EQ(hexOf(publicPart.n), n);
            EXPECT_EQ(hexOf(publicPart.e), e);
        }
    }
}

TEST_F(RsaKeyTest, SignEqualsOpenSslAndOpenSslVerifiesIt)
{
    for (auto& pkey : keys)
        for (int round = 0; round < 3; ++round)
        {
            const auto message = randomBytes(RsaKey::kMessageSize);
            for (const auto& text : {pkcs8Text(pkey.get()), pkcs1PrivateText(pkey.get())})
            {
                const ZString signature = keyFrom(text).sign(message.data());
                // 128 bytes are 42 groups of three and 2 bytes over, so Base64 needs 43 groups of
                // four characters.
                ASSERT_EQ(signature.length(), 172);
                const auto bytes = decode(signature);
                // PKCS #1 v1.5 signatures have no random part, so the bytes must be equal and not
                // merely verify.
                EXPECT_EQ(toHex(bytes), toHex(pkcs1Sha1Sign(pkey.get(), message)));
                EXPECT_TRUE(pkcs1Sha1Verify(pkey.get(), message, bytes));
            }

            // Ours verifies OpenSSL's signature with every form of the key.
            const ZString theirs(opensslBase64(pkcs1Sha1Sign(pkey.get(), message)).c_str());
            for (const auto& text : {spkiText(pkey.get()), rsaPublicKeyText(pkey.get()), pkcs8Text(pkey.get()),
                                     pkcs1PrivateText(pkey.get())})
                EXPECT_TRUE(keyFrom(text).verify(message.data(), theirs)) << text.size();
        }
}

TEST_F(RsaKeyTest, AnyChangedByteMakesASignatureInvalid)
{
    const RsaKey signer = keyFrom(pkcs8Text(keys[0].get()));
    const RsaKey verifier = keyFrom(spkiText(keys[0].get()));
    const auto message = randomBytes(RsaKey::kMessageSize);
    const ZString signature = signer.sign(message.data());
    // A good signature has to pass first, or the rejections below would prove nothing.
    ASSERT_TRUE(verifier.verify(message.data(), signature));
    const auto bytes = decode(signature);

    // Each byte is changed in its lowest bit, its highest bit and all its bits: 384 forgeries for
    // 128 bytes. A change in the first byte can lift the number above the modulus, and that must
    // be refused as well.
    for (size_t i = 0; i < bytes.size(); ++i)
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)})
        {
            auto forged = bytes;
            forged[i] ^= flip;
            EXPECT_FALSE(verifier.verify(message.data(), base64Encode(forged.data(), int(forged.size()))))
                << "signature byte " << i;
        }
    for (size_t i = 0; i < message.size(); ++i)
    {
        auto other = message;
        other[i] ^= 0x01;
        EXPECT_FALSE(verifier.verify(other.data(), signature)) << "message byte " << i;
    }
    EXPECT_FALSE(keyFrom(spkiText(keys[1].get())).verify(message.data(), signature)) << "another key";
}

TEST_F(RsaKeyTest, SignatureTextMustDecodeToExactlyOneBlock)
{
    const RsaKey key = keyFrom(pkcs8Text(keys[0].get()));
    const auto message = randomBytes(RsaKey::kMessageSize);
    const ZString signature = key.sign(message.data());
    ASSERT_TRUE(key.verify(message.data(), signature)) << "a private text alone verifies";
    const auto bytes = decode(signature);

    std::string withBreak(signature.text());
    // The same characters with one line break after the 76th, as wrapped Base64 has it; verify
    // must not skip over the break.
    withBreak.insert(76, "\n");
    // Dropping the first byte leaves 127.
    auto shorter = std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
    auto longer = bytes;
    // A zero in front keeps the value of the number but makes 129 bytes, so this case must be
    // refused for its length alone.
    longer.insert(longer.begin(), 0);
    const ZString cases[] = {ZString(withBreak.c_str()), base64Encode(shorter.data(), int(shorter.size())),
                             base64Encode(longer.data(), int(longer.size())), ZString(), ZString("%%%%")};
    for (const auto& text : cases)
        EXPECT_FALSE(key.verify(message.data(), text)) << text.text();
}

TEST_F(RsaKeyTest, RawOperationsEqualOpenSsl)
{
    for (auto& pkey : keys)
    {
        const RsaKey privateKey = keyFrom(pkcs8Text(pkey.get()));
        const RsaKey publicKey = keyFrom(spkiText(pkey.get()));
        for (int round = 0; round < 4; ++round)
        {
            const auto block = blockBelowModulus();
            uint8_t crt[k], plain[k], back[k];
            // The same block goes through both private paths, and each is compared with OpenSSL,
            // so an error common to the two would still show.
            ASSERT_TRUE(privateKey.applyPrivate(block.data(), int(k), crt));
            ASSERT_TRUE(privateKey.applyPrivatePlain(block.data(), int(k), plain));
            const auto expected = toHex(rawPrivate(pkey.get(), block));
            EXPECT_EQ(toHex(crt, k), expected) << "CRT path";
            EXPECT_EQ(toHex(plain, k), expected) << "plain path";

            ASSERT_TRUE(publicKey.applyPublic(crt, back));
            // Matches only if the result is written at full width, because the block starts with a
            // zero byte that the number itself does not keep.
            EXPECT_EQ(toHex(back, k), toHex(block));
            EXPECT_EQ(toHex(back, k), toHex(rawPublic(pkey.get(), std::vector<uint8_t>(crt, crt + k))));
        }
    }
}

TEST_F(RsaKeyTest, WrappedSessionKeyComesBackInTheLastBytes)
{
    const RsaKey privateKey = keyFrom(pkcs8Text(keys[0].get()));
    const RsaKey publicKey = keyFrom(spkiText(keys[0].get()));
    const auto session = randomBytes(24);
    uint8_t wrapped[k], unwrapped[k];
    ASSERT_TRUE(privateKey.applyPrivate(session.data(), 24, wrapped));
    std::vector<uint8_t> padded(k, 0);
    // A short input counts as a number, so its bytes belong at the end of the block: 24 bytes fill
    // 104 to 127, with zeros before them. OpenSSL gets this padded block, while applyPrivate gets
    // just the 24 bytes.
    std::copy(session.begin(), session.end(), padded.end() - 24);
    EXPECT_EQ(toHex(wrapped, k), toHex(rawPrivate(keys[0].get(), padded)));
    ASSERT_TRUE(publicKey.applyPublic(wrapped, unwrapped));
    EXPECT_EQ(toHex(unwrapped, k), toHex(padded));
    // The private text alone serves the public operation too.
    ASSERT_TRUE(privateKey.applyPublic(wrapped, unwrapped));
    EXPECT_EQ(toHex(unwrapped, k), toHex(padded));
}

TEST_F(RsaKeyTest, FaultyCrtValuesFallBackToThePlainResult)
{
    EVP_PKEY* pkey = keys[1].get();
    auto der = decode(ZString(pkcs1PrivateText(pkey).c_str()));
    // Corrupt the last byte of dP inside the DER: the walk still reads a full key.
    auto dP = keyNumberBytes(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1, 64);
    // DER holds the number without leading zero bytes (about one key in 256 has one).
    dP.erase(dP.begin(), std::find_if(dP.begin(), dP.end(), [](uint8_t byte) { return byte != 0; }));
    // The DER is searched for the bytes of dP, so the test needs no fixed offsets, which shift
    // with the lengths of the numbers.
    auto at = std::search(der.begin(), der.end(), dP.begin(), dP.end());
    ASSERT_NE(at, der.end());
    // XOR with a non-zero value always changes the byte, and no length changes, so the DER headers
    // still fit.
    at[dP.size() - 1] ^= 0x5A;
    const std::string text = opensslBase64(der);
    ASSERT_EQ(text.size(), size_t(RsaKey::kPkcs1PrivateKeyTextLength));
    RsaNumbers numbers;
    ASSERT_TRUE(readPrivateKeyDer(der.data(), der.size(), PrivateKeyParts::withCrt, numbers));
    // Makes sure the damaged dP is really offered to the CRT path; without the CRT values the
    // plain path would run and the test would show nothing.
    ASSERT_TRUE(numbers.hasCrt);

    const RsaKey key = keyFrom(text);
    const auto block = blockBelowModulus();
    uint8_t out[k];
    // With a wrong dP the CRT result is right modulo q but wrong modulo p. The caller must still
    // get the correct block, so the bad result has to be noticed and the work done again with d,
    // which is undamaged. A result that is right for one prime only would give away a factor of n.
    ASSERT_TRUE(key.applyPrivate(block.data(), int(k), out));
    EXPECT_EQ(toHex(out, k), toHex(rawPrivate(pkey, block)));
    const auto message = randomBytes(RsaKey::kMessageSize);
    // Signing must recover in the same way, not just the raw operation.
    EXPECT_EQ(toHex(decode(key.sign(message.data()))), toHex(pkcs1Sha1Sign(pkey, message)));
}

TEST_F(RsaKeyTest, DamagedModulusIsRefusedNotUsed)
{
    EVP_PKEY* pkey = keys[2].get();
    auto der = decode(ZString(pkcs8Text(pkey).c_str()));
    // A modulus of full width has no leading zero byte, so unlike dP it can be searched for
    // untrimmed.
    const auto n = keyNumberBytes(pkey, OSSL_PKEY_PARAM_RSA_N, k);
    auto at = std::search(der.begin(), der.end(), n.begin(), n.end());
    ASSERT_NE(at, der.end());
    at[k / 2] ^= 0x10; // p * q no longer gives n, and d no longer inverts e modulo it
    const RsaKey key = keyFrom(opensslBase64(der));
    // The text keeps its normal length, so the refusals below come from the numbers and not from
    // the form of the text.
    ASSERT_EQ(key.getPrivateKeyText().length(), RsaKey::kPrivateKeyTextLength);

    const auto block = blockBelowModulus();
    uint8_t out[k];
    EXPECT_FALSE(key.applyPrivate(block.data(), int(k), out));
    // With n damaged the plain path has no correct result to fall back on, so it must refuse too.
    EXPECT_FALSE(key.applyPrivatePlain(block.data(), int(k), out));
    const auto session = randomBytes(24);
    // The short input is tried as well, since it is padded before use and must not get past the
    // check.
    EXPECT_FALSE(key.applyPrivate(session.data(), 24, out));
    const auto message = randomBytes(RsaKey::kMessageSize);
    EXPECT_TRUE(key.sign(message.data()).isEmpty());
    // Its public half still computes: only the private results are refused.
    EXPECT_TRUE(key.applyPublic(block.data(), out));
}

TEST_F(RsaKeyTest, UnusableKeysFailEveryOperation)
{
    const std::string pkcs8 = pkcs8Text(keys[0].get());
    std::string badCharacter = pkcs8;
    // One character outside the Base64 alphabet makes the whole text undecodable.
    badCharacter[100] = '*';
    auto der = decode(ZString(pkcs8.c_str()));
    // n and e lie whole before the cut, yet the public operations are expected to fail along with
    // the private ones.
    der.resize(300); // cut inside the private exponent
    const std::string truncated = opensslBase64(der);

    // The 844 letters A are valid Base64 but decode to 633 zero bytes, which do not begin with a
    // SEQUENCE; the row of equals signs does not decode at all.
    const std::string texts[] = {std::string(), badCharacter, truncated, std::string(844, 'A'),
                                 std::string(216, '=')};
    const auto message = randomBytes(RsaKey::kMessageSize);
    const auto block = blockBelowModulus();
    for (const auto& text : texts)
    {
        const RsaKey key = keyFrom(text);
        uint8_t out[k];
        EXPECT_TRUE(key.sign(message.data()).isEmpty()) << text;
        EXPECT_FALSE(key.applyPrivate(block.data(), int(k), out)) << text;
        EXPECT_FALSE(key.applyPublic(block.data(), out)) << text;
        EXPECT_FALSE(key.verify(message.data(), ZString(std::string(172, 'A').c_str()))) << text;
    }

    uint8_t out[k + 1];
    const auto tooLong = randomBytes(k + 1);
    // The key is good here, so the one byte too many is the only reason to fail.
    EXPECT_FALSE(keyFrom(pkcs8).applyPrivate(tooLong.data(), int(k + 1), out));
}

TEST_F(RsaKeyTest, UndecodablePublicTextFallsBackToThePrivateText)
{
    RsaKey key;
    key.setKeyText(ZString(pkcs8Text(keys[2].get()).c_str()));
    // Set second, because a private text would empty the public one. The key now holds both, and
    // applyPublic has to get past the bad text to n and e in the private one.
    key.setKeyText(ZString("not*base64"));
    const auto block = blockBelowModulus();
    uint8_t out[k];
    ASSERT_TRUE(key.applyPublic(block.data(), out));
    EXPECT_EQ(toHex(out, k), toHex(rawPublic(keys[2].get(), block)));
}

TEST_F(RsaKeyTest, ModulusWiderThanTheBlockIsUnusable)
{
    // RSAPublicKey { n of 2048 bits, e = 65537 }
    std::vector<uint8_t> der = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x82, 0x01, 0x01, 0x00};
    auto n = randomBytes(256);
    // Makes the number a true 2048 bits wide, which is also why the header above ends in a zero
    // byte: the INTEGER has 257 bytes, 0x0101.
    n[0] |= 0x80;
    // An RSA modulus is odd; an even one could be refused for that and hide what is tested here.
    n[255] |= 0x01;
    der.insert(der.end(), n.begin(), n.end());
    der.insert(der.end(), {0x02, 0x03, 0x01, 0x00, 0x01});
    const RsaKey key = keyFrom(opensslBase64(der));
    const auto block = blockBelowModulus();
    uint8_t out[k];
    // The numbers are well formed, but a modulus of 256 bytes does not fit the 128-byte block and
    // must not be cut down to it.
    EXPECT_FALSE(key.applyPublic(block.data(), out));
}

TEST(BigNumberBytes, BigEndianWithPadding)
{
    uint8_t four[4] = {1, 2, 3, 4};
    // No bytes at all, even with a null pointer, must give the number zero and not a failure.
    const Bignum zero = integerFromBytes(nullptr, 0);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(BN_is_zero(zero.get()));
    // Zero has no significant bytes, so the whole room must be filled with padding; the old 1, 2,
    // 3, 4 would show if it were not.
    ASSERT_TRUE(integerToBytes(zero.get(), four, 4));
    EXPECT_EQ(toHex(four, 4), "00000000");
    const uint8_t one[3] = {0, 0, 1};
    // Leading zero bytes do not change the value.
    EXPECT_TRUE(BN_is_one(integerFromBytes(one, 3).get()));

    auto bytes = randomBytes(40);
    bytes[0] |= 0x80; // all 40 bytes significant: the value must not fit in 39
    const Bignum value = integerFromBytes(bytes.data(), bytes.size());
    char* hex = BN_bn2hex(value.get());
    EXPECT_EQ(std::string(hex), toHex(bytes));
    // OpenSSL allocated the string, so it has to be released with OpenSSL's own function.
    OPENSSL_free(hex);
    uint8_t back[48];
    ASSERT_TRUE(integerToBytes(value.get(), back, 48));
    // 40 bytes in a room of 48 leave 8 zero bytes in front, which are 16 hex digits.
    EXPECT_EQ(toHex(back, 48), "0000000000000000" + toHex(bytes));
    EXPECT_FALSE(integerToBytes(value.get(), back, 39)) << "a value wider than the room is not cut";
}
