#include "crypto/Sha1.h"

#include <cstring>

namespace
{

constexpr uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t readWord(const uint8_t* b, Sha1::WordOrder order)
{
    if (order == Sha1::littleEndianWords)
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

} // namespace

Sha1::Sha1(WordOrder order)
{
    reset(order);
}

void Sha1::reset(WordOrder order)
{
    wordOrder = order;
    restart();
}

void Sha1::restart()
{
    std::memcpy(state, kInitialState, sizeof(state));
    std::memset(block, 0, sizeof(block));
    bitCount = 0;
    finished = false;
}

void Sha1::update(const void* bytes, uint32_t length)
{
    if (finished)
        restart();
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint32_t position = uint32_t((bitCount / 8) % kBlockSize);
    bitCount += uint64_t(length) * 8;
    while (length > 0)
    {
        uint32_t take = kBlockSize - position;
        if (take > length)
            take = length;
        std::memcpy(block + position, in, take);
        in += take;
        length -= take;
        position += take;
        if (position == kBlockSize)
        {
            processBlock();
            position = 0;
        }
    }
}

void Sha1::finish()
{
    const uint64_t messageBits = bitCount;
    const uint32_t position = uint32_t((bitCount / 8) % kBlockSize);
    uint8_t padding[kBlockSize + 8] = {0x80};
    update(padding, position < 56 ? 56 - position : 120 - position);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(messageBits >> (56 - 8 * i));
    update(length, 8);
    finished = true;
}

void Sha1::getDigest(uint8_t digest[kDigestSize]) const
{
    for (int i = 0; i < 5; ++i)
    {
        digest[4 * i] = uint8_t(state[i] >> 24);
        digest[4 * i + 1] = uint8_t(state[i] >> 16);
        digest[4 * i + 2] = uint8_t(state[i] >> 8);
        digest[4 * i + 3] = uint8_t(state[i]);
    }
}

void Sha1::sha1Of20Bytes(const uint8_t input[20], uint8_t output[kDigestSize])
{
    Sha1 sha(standard);
    sha.update(input, 20);
    sha.finish();
    sha.getDigest(output);
}

void Sha1::processBlock()
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = readWord(block + 4 * t, wordOrder);
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t)
    {
        uint32_t f, k;
        if (t < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        }
        else if (t < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        }
        else if (t < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}
