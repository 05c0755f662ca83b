#include "crypto/Sha1.h"

#include "crypto/WordSwap.h"

// libcrypto's block function is reached through SHA1_Update on a context whose chaining value we
// set ourselves: the one-shot and EVP interfaces cannot take the swapped words of the other order.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

namespace
{

constexpr uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// Blocks swapped per round trip through the stack buffer: large enough that the call overhead
// vanishes, small enough for the stack.
constexpr size_t kSwapBlocks = 64;

// Runs the compression over whole blocks, read in the standard order, starting from state.
void compressBlocks(uint32_t state[5], const uint8_t* blocks, size_t count)
{
    SHA_CTX context;
    std::memset(&context, 0, sizeof(context));
    context.h0 = state[0];
    context.h1 = state[1];
    context.h2 = state[2];
    context.h3 = state[3];
    context.h4 = state[4];
    // With no partial block pending, SHA1_Update hands whole blocks straight to the block function.
    SHA1_Update(&context, blocks, count * Sha1::kBlockSize);
    state[0] = context.h0;
    state[1] = context.h1;
    state[2] = context.h2;
    state[3] = context.h3;
    state[4] = context.h4;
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
    if (length == 0)
        return; // bytes may be null then
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint32_t position = uint32_t((bitCount / 8) % kBlockSize);
    bitCount += uint64_t(length) * 8;

    if (position != 0)
    {
        const uint32_t take = length < kBlockSize - position ? length : kBlockSize - position;
        std::memcpy(block + position, in, take);
        in += take;
        length -= take;
        position += take;
        if (position < kBlockSize)
            return;
        processBlocks(block, 1);
    }
    const uint32_t whole = length / kBlockSize;
    if (whole > 0)
        processBlocks(in, whole);
    in += size_t(whole) * kBlockSize;
    length -= whole * kBlockSize;
    if (length > 0)
        std::memcpy(block, in, length);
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

void Sha1::processBlocks(const uint8_t* blocks, size_t count)
{
    if (wordOrder == standard)
    {
        compressBlocks(state, blocks, count);
        return;
    }
    uint8_t swapped[kSwapBlocks * kBlockSize];
    while (count > 0)
    {
        const size_t now = count < kSwapBlocks ? count : kSwapBlocks;
        swapWords(blocks, swapped, now * kBlockSize);
        compressBlocks(state, swapped, now);
        blocks += now * kBlockSize;
        count -= now;
    }
}
