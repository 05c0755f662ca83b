/*
 * Streams data through AES-192-CBC while callers may pass pieces, room and buffers that do not
 * line up with blocks. process first completes and drains the held-back bytes, then runs whole
 * blocks straight from input to output, and keeps the rest for later. Both routes end in
 * chainBlocks, which saves the chaining value after each run so that libcrypto's context can be
 * started again at that point. setKey and setIvFromText must both come before process, and again
 * after wipe.
 */
#include "crypto/AesCipher.h"

#include <openssl/evp.h>

#include <cstring>

namespace
{

// Fetched once: an implicit fetch on every start of a context costs more than a small payload.
const EVP_CIPHER* aes192Cbc()
{
    // Initialised on first use and kept for the whole process. A failed fetch is kept as null too,
    // which chainBlocks checks.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
    return cipher;
}

// Whether [a, a + aCount) and [b, b + bCount) share any byte.
bool overlaps(const uint8_t* a, int aCount, const uint8_t* b, int bCount)
{
    if (aCount <= 0 || bCount <= 0)
        return false;
    // Compared as integers because ordering pointers into different arrays is not defined. The
    // ends are exclusive: [100, 116) and [116, 132) only touch and do not overlap.
    const auto aStart = reinterpret_cast<uintptr_t>(a);
    const auto bStart = reinterpret_cast<uintptr_t>(b);
    return aStart < bStart + uintptr_t(bCount) && bStart < aStart + uintptr_t(aCount);
}

} // namespace

AesCipher::AesCipher() : context(EVP_CIPHER_CTX_new()), contextDirection(-1)
{
    std::memset(key, 0, sizeof(key));
    std::memset(initialisationVector, 0, sizeof(initialisationVector));
    std::memset(chainingValue, 0, sizeof(chainingValue));
    mode = kModeCbc;
    keySizeBits = 8 * kKeySize;
    vectorSet = false;
    keySet = false;
}

AesCipher::~AesCipher()
{
    // Must come before the free, since wipe still uses the context.
    wipe();
    EVP_CIPHER_CTX_free(context);
}

void AesCipher::setKey(const uint8_t newKey[kKeySize])
{
    std::memcpy(key, newKey, kKeySize);
    // Makes chainBlocks start the context again with the new key. The chaining value is left
    // alone, so chaining goes on from where it was unless the vector is set too.
    contextDirection = -1;
    keySet = true;
}

void AesCipher::setIvFromText(const Zarn::ZString& text)
{
    std::memset(initialisationVector, 0, sizeof(initialisationVector));
    const char* bytes = text.text();
    // For an 18-byte text, bytes 16 and 17 are folded onto positions 0 and 1.
    for (int i = 0; i < text.length(); ++i)
        initialisationVector[i % kBlockSize] ^= uint8_t(bytes[i]);
    std::memcpy(chainingValue, initialisationVector, sizeof(chainingValue));
    contextDirection = -1;
    vectorSet = true;
}

void AesCipher::wipe()
{
    wipeMemory(key, sizeof(key));
    wipeMemory(initialisationVector, sizeof(initialisationVector));
    wipeMemory(chainingValue, sizeof(chainingValue));
    heldBack.clear();
    if (context != nullptr)
        EVP_CIPHER_CTX_reset(context); // frees the key schedule with OPENSSL_cleanse
    contextDirection = -1;
    mode = kModeCbc;
    keySizeBits = 8 * kKeySize;
    vectorSet = false;
    keySet = false;
}

bool AesCipher::chainBlocks(bool encrypt, const uint8_t* in, uint8_t* out, int bytes)
{
    // Also lets callers pass 0 bytes freely without starting the context.
    if (bytes <= 0)
        return true;
    const int direction = encrypt ? 1 : 0;
    if (contextDirection != direction)
    {
        // Starting from chainingValue rather than the original vector lets a restart continue the
        // stream. Padding is turned off because libcrypto would otherwise hold back the last block
        // when decrypting, and the written count would not match.
        if (context == nullptr || aes192Cbc() == nullptr
            || EVP_CipherInit_ex2(context, aes192Cbc(), key, chainingValue, direction, nullptr) != 1
            || EVP_CIPHER_CTX_set_padding(context, 0) != 1)
        {
            contextDirection = -1;
            return false;
        }
        contextDirection = direction;
    }
    // The next chaining value is the last ciphertext block: the input's when decrypting, which
    // the output may overwrite.
    uint8_t nextChaining[kBlockSize];
    if (!encrypt)
        std::memcpy(nextChaining, in + bytes - kBlockSize, kBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(context, out, &written, in, bytes) != 1 || written != bytes)
    {
        contextDirection = -1;
        return false;
    }
    std::memcpy(chainingValue, encrypt ? out + bytes - kBlockSize : nextChaining, kBlockSize);
    return true;
}

int AesCipher::drainHeld(bool encrypt, uint8_t* output, int room)
{
    const size_t heldBlocks = heldBack.size() / kBlockSize;
    const size_t roomBlocks = size_t(room) / kBlockSize;
    // Rounds down to what both sides can hold: 40 held bytes and room for 20 give one block, 16
    // bytes.
    const int bytes = int((heldBlocks < roomBlocks ? heldBlocks : roomBlocks) * kBlockSize);
    if (!chainBlocks(encrypt, heldBack.data(), output, bytes))
        return -1;
    // Removed only after the blocks were processed, so a failure keeps them.
    heldBack.removeFront(size_t(bytes));
    return bytes;
}

int AesCipher::process(int direction, const uint8_t* input, int count, uint8_t* output, int room, bool last)
{
    if (!keySet || !vectorSet)
        return -1;
    if (count < 0)
        count = 0;
    if (room < 0)
        room = 0;
    const bool encrypt = direction == kEncrypt;

    // Blocks made from held-back bytes are written where unread input may lie when the
    // output shares the input's memory: such input goes through the held-back buffer whole.
    const bool shared = overlaps(input, count, output, room);
    int consumed = 0;
    if (!heldBack.isEmpty() || shared)
    {
        int take = count;
        if (!shared)
        {
            // Takes just enough to complete the held block: 5 held bytes need 11 more, and 32 need
            // none.
            const int missing = int((kBlockSize - heldBack.size() % kBlockSize) % kBlockSize);
            take = missing < count ? missing : count;
        }
        heldBack.append(input, size_t(take));
        consumed = take;
    }

    int written = drainHeld(encrypt, output, room);
    if (written < 0)
        return -1;

    // Input may go straight through only when nothing is held, or its blocks would overtake older
    // bytes. With 5 held, 40 separate input bytes and room 64, 16 bytes were drained above; of the
    // 29 left, 16 are processed here and 13 are held next.
    if (heldBack.isEmpty())
    {
        const int inputBlocks = (count - consumed) / kBlockSize;
        const int roomBlocks = (room - written) / kBlockSize;
        const int bytes = (inputBlocks < roomBlocks ? inputBlocks : roomBlocks) * kBlockSize;
        if (!chainBlocks(encrypt, input + consumed, output + written, bytes))
            return -1;
        consumed += bytes;
        written += bytes;
    }

    heldBack.append(input + consumed, size_t(count - consumed));

    if (last && !heldBack.isEmpty())
    {
        // Those 13 bytes grow to 16 and, with last set, bring the total written to 48. A whole
        // number of held blocks gets no filling.
        const size_t partial = heldBack.size() % kBlockSize;
        if (partial != 0)
            heldBack.resize(heldBack.size() + kBlockSize - partial);
        const int drained = drainHeld(encrypt, output + written, room - written);
        if (drained < 0)
            return -1;
        written += drained;
    }
    return written;
}
