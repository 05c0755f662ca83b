/*
 * Checks the SHA-1 class and the word-swap routines against results reached another way: OpenSSL's
 * SHA1, fixed digests and a byte-order formula written out here. Digests are read as hex through
 * digestOf after finish, so a mismatch prints as readable text. Two word orders are in play: the
 * default one must equal OpenSSL's, while littleEndianWords has its own expected digest for "abc".
 */
#include "crypto/Sha1.h"
#include "crypto/WordSwap.h"
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/crypto/VectorFile.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

using namespace Zarn::test;

namespace
{

std::string digestOf(Sha1& sha)
{
    uint8_t digest[Sha1::kDigestSize];
    sha.getDigest(digest);
    return toHex(digest, sizeof(digest));
}

constexpr const char* kEmptyStandard = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
constexpr const char* kAbcLittleEndianWords = "14C20690F653FB16396E4F804C9DAFB46E513D4F";

} // namespace

TEST(Sha1, UpdateAfterFinishStartsANewDigestInTheSameOrder)
{
    Sha1 sha(Sha1::littleEndianWords);
    sha.update("abc", 3);
    sha.finish();
    EXPECT_EQ(digestOf(sha), kAbcLittleEndianWords);
    // No reset is called here: the update itself must drop the finished message and keep the word
    // order given to the constructor.
    sha.update("abc", 3);
    sha.finish();
    EXPECT_EQ(digestOf(sha), kAbcLittleEndianWords) << "continued the old message or lost the order";

    Sha1 standard;
    standard.update("abc", 3);
    standard.finish();
    standard.update("", 0); // an empty update after finish restarts too
    standard.finish();
    EXPECT_EQ(digestOf(standard), kEmptyStandard);
}

TEST(Sha1, StandardOrderMatchesOpenSsl)
{
    // Lengths run 0, 7, 14 up to 294 and fall on both sides of the 64-byte block; 56 is the first
    // length whose padding no longer fits in the same block.
    for (size_t length = 0; length <= 300; length += 7)
    {
        const auto message = randomBytes(length);
        Sha1 sha;
        sha.update(message.data(), uint32_t(message.size()));
        sha.finish();
        uint8_t expected[SHA_DIGEST_LENGTH];
        SHA1(message.data(), message.size(), expected);
        EXPECT_EQ(digestOf(sha), toHex(expected, sizeof(expected))) << length;
    }

    const auto twenty = randomBytes(20);
    uint8_t ours[Sha1::kDigestSize], theirs[SHA_DIGEST_LENGTH];
    Sha1::sha1Of20Bytes(twenty.data(), ours);
    SHA1(twenty.data(), twenty.size(), theirs);
    EXPECT_EQ(toHex(ours, 20), toHex(theirs, 20));
}

TEST(Sha1, WordSwapPathsAgreeWithTheByteOrderRule)
{
    const auto data = randomBytes(4096);
    std::vector<uint8_t> expected(data.size());
    // Reverses the bytes inside each 4-byte word: for i = 5 the word starts at 4, so the byte
    // comes from 4 + 3 - 1 = 6.
    for (size_t i = 0; i < data.size(); ++i)
        expected[i] = data[(i & ~size_t(3)) + 3 - (i & 3)];
    for (const size_t bytes : {size_t(32), size_t(64), size_t(4096)})
    {
        std::vector<uint8_t> vector(bytes), portable(bytes);
        swapWords(data.data(), vector.data(), bytes);
        swapWordsPortable(data.data(), portable.data(), bytes);
        const std::vector<uint8_t> want(expected.begin(), expected.begin() + long(bytes));
        EXPECT_EQ(toHex(vector), toHex(want)) << bytes;
        EXPECT_EQ(toHex(portable), toHex(want)) << bytes;
    }
}
