#include "crypto/AesCipher.h"

#include <cstring>

namespace
{

constexpr uint8_t kSBox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

constexpr uint8_t kInvSBox[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};

constexpr uint8_t kRoundConstants[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
inline uint8_t xtime(uint8_t a)
{
    return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

// The state is the block in column order: byte r + 4c is row r of column c.
void addRoundKey(uint8_t* state, const uint8_t* schedule, int round)
{
    const uint8_t* roundKey = schedule + 16 * round;
    for (int i = 0; i < 16; ++i)
        state[i] ^= roundKey[i];
}

void subBytes(uint8_t* state, const uint8_t* box)
{
    for (int i = 0; i < 16; ++i)
        state[i] = box[state[i]];
}

// Row r rotates left by r (right by r for the inverse).
void shiftRows(uint8_t* state, bool inverse)
{
    uint8_t copy[16];
    std::memcpy(copy, state, 16);
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            state[r + 4 * c] = copy[r + 4 * from];
        }
}

void mixColumns(uint8_t* state)
{
    for (int c = 0; c < 4; ++c)
    {
        uint8_t* col = state + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = uint8_t(xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3);
        col[1] = uint8_t(a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3);
        col[2] = uint8_t(a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3));
        col[3] = uint8_t((xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3));
    }
}

void invMixColumns(uint8_t* state)
{
    for (int c = 0; c < 4; ++c)
    {
        uint8_t* col = state + 4 * c;
        uint8_t a[4], x2[4], x4[4], x8[4];
        for (int r = 0; r < 4; ++r)
        {
            a[r] = col[r];
            x2[r] = xtime(a[r]);
            x4[r] = xtime(x2[r]);
            x8[r] = xtime(x4[r]);
        }
        // Row r: 0E.a[r] ^ 0B.a[r+1] ^ 0D.a[r+2] ^ 09.a[r+3], with 0E = 8+4+2, 0B = 8+2+1,
        // 0D = 8+4+1 and 09 = 8+1.
        for (int r = 0; r < 4; ++r)
        {
            const int r1 = (r + 1) & 3, r2 = (r + 2) & 3, r3 = (r + 3) & 3;
            col[r] = uint8_t((x8[r] ^ x4[r] ^ x2[r]) ^ (x8[r1] ^ x2[r1] ^ a[r1]) ^ (x8[r2] ^ x4[r2] ^ a[r2])
                             ^ (x8[r3] ^ a[r3]));
        }
    }
}

// True when the two byte ranges share memory.
bool overlaps(const uint8_t* a, int aSize, const uint8_t* b, int bSize)
{
    const auto aStart = reinterpret_cast<uintptr_t>(a);
    const auto bStart = reinterpret_cast<uintptr_t>(b);
    return aSize > 0 && bSize > 0 && aStart < bStart + uintptr_t(bSize) && bStart < aStart + uintptr_t(aSize);
}

} // namespace

AesCipher::AesCipher()
{
    std::memset(key, 0, sizeof(key));
    std::memset(keySchedule, 0, sizeof(keySchedule));
    std::memset(initialisationVector, 0, sizeof(initialisationVector));
    std::memset(chainingValue, 0, sizeof(chainingValue));
    mode = kModeCbc;
    keySizeBits = 8 * kKeySize;
    nk = kKeyWords;
    nr = kRounds;
    vectorSet = false;
    keySet = false;
}

AesCipher::~AesCipher()
{
    wipe();
}

void AesCipher::setKey(const uint8_t newKey[kKeySize])
{
    std::memcpy(key, newKey, kKeySize);
    expandKey();
    keySet = true;
}

void AesCipher::expandKey()
{
    std::memcpy(keySchedule, key, size_t(4 * nk));
    for (int i = nk; i < 4 * (nr + 1); ++i)
    {
        uint8_t temp[4];
        std::memcpy(temp, keySchedule + 4 * (i - 1), 4);
        if (i % nk == 0)
        {
            const uint8_t first = temp[0];
            temp[0] = uint8_t(kSBox[temp[1]] ^ kRoundConstants[i / nk - 1]);
            temp[1] = kSBox[temp[2]];
            temp[2] = kSBox[temp[3]];
            temp[3] = kSBox[first];
        }
        for (int j = 0; j < 4; ++j)
            keySchedule[4 * i + j] = uint8_t(keySchedule[4 * (i - nk) + j] ^ temp[j]);
        wipeMemory(temp, sizeof(temp));
    }
}

void AesCipher::setIvFromText(const Zarn::ZString& text)
{
    std::memset(initialisationVector, 0, sizeof(initialisationVector));
    const char* bytes = text.text();
    for (int i = 0; i < text.length(); ++i)
        initialisationVector[i % kBlockSize] ^= uint8_t(bytes[i]);
    std::memcpy(chainingValue, initialisationVector, sizeof(chainingValue));
    vectorSet = true;
}

void AesCipher::wipe()
{
    wipeMemory(key, sizeof(key));
    wipeMemory(keySchedule, sizeof(keySchedule));
    wipeMemory(initialisationVector, sizeof(initialisationVector));
    wipeMemory(chainingValue, sizeof(chainingValue));
    heldBack.clear();
    mode = kModeCbc;
    keySizeBits = 8 * kKeySize;
    nk = kKeyWords;
    nr = kRounds;
    vectorSet = false;
    keySet = false;
}

void AesCipher::encryptBlock(uint8_t block[kBlockSize], const uint8_t* schedule, int rounds)
{
    addRoundKey(block, schedule, 0);
    for (int round = 1; round < rounds; ++round)
    {
        subBytes(block, kSBox);
        shiftRows(block, false);
        mixColumns(block);
        addRoundKey(block, schedule, round);
    }
    subBytes(block, kSBox);
    shiftRows(block, false);
    addRoundKey(block, schedule, rounds);
}

void AesCipher::decryptBlock(uint8_t block[kBlockSize], const uint8_t* schedule, int rounds)
{
    addRoundKey(block, schedule, rounds);
    for (int round = rounds - 1; round > 0; --round)
    {
        shiftRows(block, true);
        subBytes(block, kInvSBox);
        addRoundKey(block, schedule, round);
        invMixColumns(block);
    }
    shiftRows(block, true);
    subBytes(block, kInvSBox);
    addRoundKey(block, schedule, 0);
}

void AesCipher::chainBlock(bool encrypt, const uint8_t* in, uint8_t* out)
{
    uint8_t work[kBlockSize];
    if (encrypt)
    {
        for (int i = 0; i < kBlockSize; ++i)
            work[i] = in[i] ^ chainingValue[i];
        encryptBlock(work, keySchedule, nr);
        std::memcpy(chainingValue, work, kBlockSize);
        std::memcpy(out, work, kBlockSize);
    }
    else
    {
        uint8_t cipherText[kBlockSize];
        std::memcpy(cipherText, in, kBlockSize);
        std::memcpy(work, in, kBlockSize);
        decryptBlock(work, keySchedule, nr);
        for (int i = 0; i < kBlockSize; ++i)
            out[i] = work[i] ^ chainingValue[i];
        std::memcpy(chainingValue, cipherText, kBlockSize);
    }
    wipeMemory(work, sizeof(work));
}

int AesCipher::drainHeld(bool encrypt, uint8_t* output, int room)
{
    int written = 0;
    size_t offset = 0;
    while (heldBack.size() - offset >= size_t(kBlockSize) && room - written >= kBlockSize)
    {
        chainBlock(encrypt, heldBack.data() + offset, output + written);
        offset += kBlockSize;
        written += kBlockSize;
    }
    heldBack.removeFront(offset);
    return written;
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
            const int missing = int((kBlockSize - heldBack.size() % kBlockSize) % kBlockSize);
            take = missing < count ? missing : count;
        }
        heldBack.append(input, size_t(take));
        consumed = take;
    }

    int written = drainHeld(encrypt, output, room);

    if (heldBack.isEmpty())
        while (count - consumed >= kBlockSize && room - written >= kBlockSize)
        {
            chainBlock(encrypt, input + consumed, output + written);
            consumed += kBlockSize;
            written += kBlockSize;
        }

    heldBack.append(input + consumed, size_t(count - consumed));

    if (last && !heldBack.isEmpty())
    {
        const size_t partial = heldBack.size() % kBlockSize;
        if (partial != 0)
            heldBack.resize(heldBack.size() + kBlockSize - partial);
        written += drainHeld(encrypt, output + written, room - written);
    }
    return written;
}
