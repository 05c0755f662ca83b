// Known-answer vectors from the data files, each run through every entry point.
#include "crypto/AesCipher.h"
#include "crypto/Base64.h"
#include "crypto/Sha1.h"
#include "tests/crypto/CryptoTestSupport.h"
#include "tests/crypto/VectorFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace Zarn;
using namespace Zarn::test;

namespace
{

// Runs the vectors from the data files through Sha1, AesCipher and the Base64 functions, comparing
// results as hex text. The helpers build a SHA-1 message from a record and drive a fresh cipher
// over data cut into pieces. The tests then repeat each hash and CBC vector with different cuts,
// because the state carried between calls must not depend on where the input was divided. Record
// counts are checked as well, so that an empty or renamed section cannot pass unnoticed.
std::string sha1Hex(Sha1& sha)
{
    uint8_t digest[Sha1::kDigestSize];
    sha.getDigest(digest);
    return toHex(digest, sizeof(digest));
}

// The message of a record: Text or In, repeated Repeat times.
std::vector<uint8_t> sha1Message(const VectorRecord& record)
{
    std::vector<uint8_t> unit;
    if (record.has("Text"))
        unit.assign(record.get("Text").begin(), record.get("Text").end());
    else
        unit = record.bytes("In");
    // Without Repeat the unit is used once; a 3-byte unit with Repeat 2 gives a 6-byte message.
    const int repeat = record.has("Repeat") ? std::stoi(record.get("Repeat")) : 1;
    std::vector<uint8_t> message;
    for (int i = 0; i < repeat; ++i)
        message.insert(message.end(), unit.begin(), unit.end());
    return message;
}

// Encrypts or decrypts data in pieces of the given size with one cipher.
std::vector<uint8_t> runCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, int direction,
                            const std::vector<uint8_t>& data, size_t pieceSize)
{
    AesCipher cipher;
    cipher.setKey(key.data());
    cipher.setIvFromText(ivText(iv));
    // The spare block leaves room for output longer than the data, which would then show up in the
    // caller's comparison.
    std::vector<uint8_t> out(data.size() + AesCipher::kBlockSize);
    size_t written = 0;
    // pieceSize must not be zero, or pos would never advance. Empty data makes no call at all.
    for (size_t pos = 0; pos < data.size(); pos += pieceSize)
    {
        const size_t n = std::min(pieceSize, data.size() - pos);
        // Output is appended at written, not at pos, because a call may return fewer or more bytes
        // than it was given while a block is incomplete. The last argument is true only for the
        // final piece: 40 bytes in pieces of 16 go in as 16, 16 and 8, and only the 8 is marked
        // last.
        const int result = cipher.process(direction, data.data() + pos, int(n), out.data() + written,
                                          int(out.size() - written), pos + n == data.size());
        EXPECT_GE(result, 0);
        written += size_t(result);
    }
    out.resize(written);
    return out;
}

} // namespace

TEST(KnownAnswers, Sha1OneShotAndPiecewise)
{
    const auto records = readVectorFile("crypto/sha1.vec");
    ASSERT_GE(records.size(), 30u);
    for (const auto& record : records)
    {
        SCOPED_TRACE("sha1.vec line " + std::to_string(record.line));
        const auto order = record.section == "littleEndianWords" ? Sha1::littleEndianWords : Sha1::standard;
        // The line above takes any unknown section for standard; this stops a misspelt name from
        // being tested in the wrong word order.
        ASSERT_TRUE(record.section == "standard" || order == Sha1::littleEndianWords);
        const auto message = sha1Message(record);
        const std::string expected = record.get("Out");

        Sha1 sha(order);
        sha.update(message.data(), uint32_t(message.size()));
        sha.finish();
        EXPECT_EQ(sha1Hex(sha), expected) << "one shot";

        // SHA-1 works on 64-byte blocks, so 63, 64 and 65 end just before, on and just after a
        // block boundary.
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(4096)})
        {
            if (message.size() > 100000 && piece < 64)
                continue; // keeps the million-byte message quick
            // The same object is used again, so this also checks that reset clears what finish
            // left behind.
            sha.reset(order);
            for (size_t pos = 0; pos < message.size(); pos += piece)
                sha.update(message.data() + pos, uint32_t(std::min(piece, message.size() - pos)));
            sha.finish();
            EXPECT_EQ(sha1Hex(sha), expected) << "pieces of " << piece;
        }

        // Every split point of the short messages, with an empty update in between.
        if (message.size() <= 130)
            for (size_t split = 0; split <= message.size(); ++split)
            {
                // The split runs from 0 to the full size, so a 3-byte message gets four runs, and
                // the first and last have an empty part. The limit of 130 bytes reaches past two
                // whole blocks.
                sha.reset(order);
                sha.update(message.data(), uint32_t(split));
                sha.update(message.data(), 0);
                sha.update(message.data() + split, uint32_t(message.size() - split));
                sha.finish();
                EXPECT_EQ(sha1Hex(sha), expected) << "split at " << split;
            }
    }
}

TEST(KnownAnswers, Aes192Block)
{
    const auto records = readVectorFile("crypto/aes192.vec");
    int blocks = 0;
    for (const auto& record : records)
    {
        if (record.section != "block")
            continue;
        ++blocks;
        SCOPED_TRACE("aes192.vec line " + std::to_string(record.line));
        AesCipher cipher;
        cipher.setKey(record.bytes("Key").data());
        // Under the all-zero vector the first CBC block is the bare block cipher.
        auto plain = record.bytes("Plain");
        cipher.setIvFromText(ZString());
        uint8_t out[16];
        ASSERT_EQ(cipher.process(AesCipher::kEncrypt, plain.data(), 16, out, 16, true), 16);
        EXPECT_EQ(toHex(out, 16), record.get("Cipher"));

        // The cipher carries its chain from call to call, so the vector is set again before the
        // other direction; the key stays.
        cipher.setIvFromText(ZString());
        auto cipherText = record.bytes("Cipher");
        // Not marked as last, yet all 16 bytes must come out: decryption may not hold back a
        // complete block.
        ASSERT_EQ(cipher.process(AesCipher::kDecrypt, cipherText.data(), 16, out, 16, false), 16);
        EXPECT_EQ(toHex(out, 16), record.get("Plain"));
    }
    EXPECT_EQ(blocks, 1);
}

TEST(KnownAnswers, Aes192CbcWholeAndInEveryPieceSize)
{
    const auto records = readVectorFile("crypto/aes192.vec");
    int chains = 0;
    for (const auto& record : records)
    {
        if (record.section != "cbc")
            continue;
        ++chains;
        SCOPED_TRACE("aes192.vec line " + std::to_string(record.line));
        const auto key = record.bytes("Key");
        const auto iv = record.bytes("IV");
        const auto plain = record.bytes("Plain");
        const auto cipherText = record.bytes("Cipher");
        // Sizes that are no multiple of 16 leave partial blocks between calls; the last size
        // passes everything at once.
        for (size_t piece = 1; piece <= plain.size(); ++piece)
        {
            EXPECT_EQ(toHex(runCbc(key, iv, AesCipher::kEncrypt, plain, piece)), record.get("Cipher"))
                << "encrypt, pieces of " << piece;
            EXPECT_EQ(toHex(runCbc(key, iv, AesCipher::kDecrypt, cipherText, piece)), record.get("Plain"))
                << "decrypt, pieces of " << piece;
        }
    }
    EXPECT_EQ(chains, 1);
}

TEST(KnownAnswers, Base64)
{
    const auto records = readVectorFile("crypto/base64.vec");
    int valid = 0, invalid = 0;
    for (const auto& record : records)
    {
        SCOPED_TRACE("base64.vec line " + std::to_string(record.line));
        SecureBuffer decoded;
        if (record.section == "invalid")
        {
            ++invalid;
            std::string text;
            if (record.has("TextHex"))
            {
                const auto bytes = record.bytes("TextHex");
                text.assign(bytes.begin(), bytes.end());
            }
            else
                text = record.get("Text");
            EXPECT_FALSE(base64Decode(ZString(text.c_str()), decoded)) << text;
            // The buffer is new for each record, so a size of 0 means the failed decode left no
            // partial output.
            EXPECT_EQ(decoded.size(), 0u);
            continue;
        }
        ++valid;
        const auto bytes = record.bytes("Bytes");
        const ZString text(record.get("Text").c_str());
        ASSERT_TRUE(base64Decode(text, decoded));
        EXPECT_EQ(toHex(decoded.data(), decoded.size()), record.get("Bytes"));
        // Only this section must also encode back to the same text; the others need only decode to
        // the right bytes.
        if (record.section == "valid")
        {
            EXPECT_STREQ(base64Encode(bytes.data(), int(bytes.size())).text(), text.text());
        }
    }
    EXPECT_GE(valid, 10);
    EXPECT_GE(invalid, 15);
}
