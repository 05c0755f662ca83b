#pragma once

#include <cstddef>
#include <cstdint>

// SHA-1 with a choice of how the 32-bit message words are read from each block.
// Project digests read them least significant byte first; signatures use the standard order.
// The compression is libcrypto's (with the CPU's SHA instructions where it finds them).
class Sha1
{
public:
    enum WordOrder
    {
        standard,
        littleEndianWords
    };

    static constexpr int kDigestSize = 20;
    static constexpr int kBlockSize = 64;

    explicit Sha1(WordOrder order = standard);

    // Initial state, no bytes fed, not finished.
    void reset(WordOrder order);
    // Appends bytes; after finish it first restarts with the same word order.
    void update(const void* bytes, uint32_t length);
    // Pads, appends the bit length and processes the last block(s).
    void finish();
    // H0..H4, each most significant byte first, whatever the word order.
    void getDigest(uint8_t digest[kDigestSize]) const;

    // Standard-order SHA-1 of exactly 20 bytes (the hash inside an RSA signature).
    static void sha1Of20Bytes(const uint8_t input[20], uint8_t output[kDigestSize]);

private:
    // Compresses whole blocks into state, read in this context's word order.
    void processBlocks(const uint8_t* blocks, size_t count);
    void restart();

    uint8_t block[kBlockSize];
    uint64_t bitCount;
    uint32_t state[5];
    bool finished;
    WordOrder wordOrder;
};
