/*
 * Checks AesCipher against OpenSSL's AES-192-CBC, with fresh random keys, vectors and data for
 * each test. The fixture holds the key and vector, loads them into a cipher and computes the
 * expected bytes from zero-filled input. The tests rely on process returning the number of bytes
 * written, or -1 when refused, and on its holding back input that does not yet make a block or
 * does not fit the output. They vary piece sizes, output room, in-place buffers and the order of
 * setup calls.
 */
#include "crypto/AesCipher.h"
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/crypto/VectorFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace Zarn;
using namespace Zarn::test;

namespace
{

// GoogleTest builds a new fixture for each test, so key and vector stay fixed within a test and
// ciphers set up from them can be compared with one another.
struct AesFixture : ::testing::Test
{
    std::vector<uint8_t> key = randomBytes(24);
    std::vector<uint8_t> iv = randomBytes(16);

    void setUp(AesCipher& cipher) const
    {
        cipher.setKey(key.data());
        // The cipher takes its vector as text, so ivText builds one that folds back into these 16
        // bytes.
        cipher.setIvFromText(ivText(iv));
    }

    // OpenSSL's CBC over the data filled up with zeros to whole blocks.
    std::vector<uint8_t> reference(bool encrypt, std::vector<uint8_t> data) const
    {
        // Rounds up to whole blocks, as the cipher does on its last piece: 40 bytes become (40 +
        // 15) / 16 * 16 = 48. Sizes that are already multiples of 16, including 0, stay unchanged.
        data.resize((data.size() + 15) / 16 * 16, 0);
        return aes192Cbc(encrypt, key, iv, data);
    }
};

// Pushes the data through in pieces (the last one flagged) into a separate buffer.
std::vector<uint8_t> inPieces(AesCipher& cipher, int direction, const std::vector<uint8_t>& data,
                              const std::vector<size_t>& pieces, bool flagLast)
{
    // One spare block leaves room for the zero fill of a partial last block.
    std::vector<uint8_t> out(data.size() + 16);
    size_t pos = 0, written = 0, next = 0;
    // The test on next forces one call even for empty data, so a flagged empty piece is exercised
    // too.
    while (pos < data.size() || next == 0)
    {
        // The sizes repeat in turn until the data runs out: {5, 27} over 40 bytes gives pieces of
        // 5, 27 and 5, then the remaining 3.
        const size_t n = std::min(pieces[next++ % pieces.size()], data.size() - pos);
        const bool last = flagLast && pos + n == data.size();
        const int result = cipher.process(direction, data.data() + pos, int(n), out.data() + written,
                                          int(out.size() - written), last);
        EXPECT_GE(result, 0);
        // A refusal returns -1; counting it as 0 keeps the output position valid, since EXPECT_GE
        // does not stop the loop.
        written += size_t(std::max(result, 0));
        pos += n;
        if (last)
            break;
    }
    out.resize(written);
    return out;
}

} // namespace

TEST_F(AesFixture, ProcessRefusesUntilKeyAndVectorAreSetAndConsumesNothing)
{
    const auto data = randomBytes(40);
    uint8_t out[64];
    AesCipher cipher;
    // Neither refused call may keep its 40 bytes: they would come out ahead of the data in the
    // accepted call below and change both its length and its contents.
    EXPECT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 40, out, 64, false), -1);
    cipher.setKey(key.data());
    EXPECT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 40, out, 64, false), -1);
    cipher.setIvFromText(ivText(iv));
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 40, out, 64, true), 48);
    EXPECT_EQ(toHex(out, 48), toHex(reference(true, data))) << "a refused call left bytes behind";

    // wipe puts the cipher back to refusing, even for a flagged piece, until key and vector are
    // set again.
    cipher.wipe();
    EXPECT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 40, out, 64, true), -1);
    setUp(cipher);
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 40, out, 64, true), 48);
    EXPECT_EQ(toHex(out, 48), toHex(reference(true, data)));
}

TEST_F(AesFixture, LastPieceIsZeroFilledOnlyWhenPartial)
{
    struct Case
    {
        size_t length;
        // The length rounded up to a multiple of 16. Both 0 and 16 gain nothing, unlike PKCS #7
        // padding, which would add a full block.
        int written;
    } cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {40, 48}, {48, 48}, {255, 256}};
    for (const auto& c : cases)
    {
        const auto data = randomBytes(c.length);
        std::vector<uint8_t> out(c.length + 16);
        AesCipher cipher;
        setUp(cipher);
        ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), int(c.length), out.data(), int(out.size()), true),
                  c.written)
            << c.length;
        out.resize(size_t(c.written));
        EXPECT_EQ(toHex(out), toHex(reference(true, data))) << c.length;
    }
}

TEST_F(AesFixture, PiecesGiveTheSameBytesAsOneCall)
{
    const auto data = randomBytes(266);
    AesCipher whole;
    setUp(whole);
    std::vector<uint8_t> expected(272);
    ASSERT_EQ(whole.process(AesCipher::kEncrypt, data.data(), 266, expected.data(), 272, true), 272);
    EXPECT_EQ(toHex(expected), toHex(reference(true, data)));

    AesCipher split;
    setUp(split);
    // The first 256 bytes are whole blocks; the last 10 are filled up to 16, which gives the 272
    // bytes of the single call.
    EXPECT_EQ(toHex(inPieces(split, AesCipher::kEncrypt, data, {256, 10}, true)), toHex(expected));

    // Held-back bytes first: the block made from them must not be overwritten by later blocks.
    const auto small = randomBytes(110);
    AesCipher held;
    setUp(held);
    std::vector<uint8_t> out(112);
    ASSERT_EQ(held.process(AesCipher::kEncrypt, small.data(), 10, out.data(), 112, false), 0);
    // Ten held bytes and 100 new ones make 110, filled up to 112. The first block takes 10 old
    // bytes and 6 new ones, so block borders no longer line up with the input pointer.
    ASSERT_EQ(held.process(AesCipher::kEncrypt, small.data() + 10, 100, out.data(), 112, true), 112);
    EXPECT_EQ(toHex(out), toHex(reference(true, small)));
}

TEST_F(AesFixture, MatchesOpenSslForManyLengthsAndPieceSizes)
{
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100, 255, 256, 257, 1000, 4097})
    {
        const auto data = randomBytes(length);
        const auto expectedCipher = reference(true, data);
        for (std::vector<size_t> pieces : {std::vector<size_t>{1}, {3}, {16}, {17}, {5, 27}, {256}, {4096}})
        {
            SCOPED_TRACE("length " + std::to_string(length) + ", first piece " + std::to_string(pieces[0]));
            AesCipher encryptor;
            setUp(encryptor);
            const auto cipherText = inPieces(encryptor, AesCipher::kEncrypt, data, pieces, true);
            ASSERT_EQ(toHex(cipherText), toHex(expectedCipher));

            AesCipher decryptor;
            setUp(decryptor);
            // Decryption runs without the last flag: the cipher text is whole blocks, and the
            // comparison below expects all of them out with nothing held back.
            const auto plain = inPieces(decryptor, AesCipher::kDecrypt, cipherText, pieces, false);
            EXPECT_EQ(toHex(plain), toHex(reference(false, cipherText)));
            std::vector<uint8_t> padded = data;
            padded.resize(plain.size(), 0); // decryption keeps the zero fill
            EXPECT_EQ(toHex(plain), toHex(padded));
        }
    }
}

TEST_F(AesFixture, InPlaceWithAndWithoutHeldBackBytes)
{
    // The container's way: 256-byte pieces encrypted in their own buffer, room 256.
    const auto data = randomBytes(700);
    AesCipher cipher;
    setUp(cipher);
    std::vector<uint8_t> result;
    for (size_t pos = 0; pos < data.size(); pos += 256)
    {
        uint8_t buffer[256];
        const size_t n = std::min<size_t>(256, data.size() - pos);
        std::memcpy(buffer, data.data() + pos, n);
        // The short piece marks the end, which works because 700 is not a multiple of 256: the
        // pieces are 256, 256 and 188, and the last one grows to 192, still within the buffer.
        const int written = cipher.process(AesCipher::kEncrypt, buffer, int(n), buffer, 256, n < 256);
        ASSERT_GE(written, 0);
        result.insert(result.end(), buffer, buffer + written);
    }
    EXPECT_EQ(toHex(result), toHex(reference(true, data)));

    // In place while bytes are held back from an earlier call: the block made from them must
    // not overwrite input not yet read.
    const auto small = randomBytes(110);
    AesCipher held;
    setUp(held);
    std::vector<uint8_t> first(small.begin(), small.begin() + 10);
    ASSERT_EQ(held.process(AesCipher::kEncrypt, first.data(), 10, first.data(), 10, false), 0);
    std::vector<uint8_t> buffer(small.begin() + 10, small.end());
    // Room for the result, which is 12 bytes longer than the 100 input bytes in the same buffer.
    buffer.resize(112);
    ASSERT_EQ(held.process(AesCipher::kEncrypt, buffer.data(), 100, buffer.data(), 112, true), 112);
    EXPECT_EQ(toHex(buffer), toHex(reference(true, small)));
}

TEST_F(AesFixture, RoomLimitsOutputAndKeepsTheRestForTheNextCall)
{
    const auto data = randomBytes(90);
    AesCipher cipher;
    setUp(cipher);
    std::vector<uint8_t> out(96);
    // Only two blocks fit: the rest stays held back, also when the piece is the last.
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 50, out.data(), 32, false), 32);
    // The first call left 50 - 32 = 18 bytes; with 40 more and 16 written, 42 remain held although
    // this piece was flagged.
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data() + 50, 40, out.data() + 32, 16, true), 16);
    // A flagged call without input drains the cipher: the 42 held bytes and 6 zeros make the last
    // 48.
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, nullptr, 0, out.data() + 48, 48, true), 48);
    EXPECT_EQ(toHex(out), toHex(reference(true, data)));
}

TEST_F(AesFixture, VectorIsTheTextFoldedWithXor)
{
    const ZString text("ABCDEFGHIJKLMNOPQRST"); // bytes 16-19 fold into positions 0-3
    std::vector<uint8_t> folded(text.text(), text.text() + 16);
    for (int i = 0; i < 4; ++i)
        folded[size_t(i)] ^= uint8_t(text.text()[16 + i]);
    const auto data = randomBytes(64);

    AesCipher cipher;
    cipher.setKey(key.data());
    cipher.setIvFromText(text);
    std::vector<uint8_t> out(64);
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 64, out.data(), 64, true), 64);
    EXPECT_EQ(toHex(out), toHex(aes192Cbc(true, key, folded, data)));

    // Setting the vector again restarts the chaining.
    cipher.setIvFromText(text);
    std::vector<uint8_t> again(64);
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 64, again.data(), 64, true), 64);
    EXPECT_EQ(toHex(again), toHex(out));

    // The empty text gives the all-zero vector.
    cipher.setIvFromText(ZString());
    ASSERT_EQ(cipher.process(AesCipher::kEncrypt, data.data(), 64, out.data(), 64, true), 64);
    EXPECT_EQ(toHex(out), toHex(aes192Cbc(true, key, std::vector<uint8_t>(16, 0), data)));
}
