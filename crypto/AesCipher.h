#pragma once

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <cstdint>

// AES-192 in CBC mode, fed in pieces of any size. Bytes that do not fill a block are held
// back for the next call; the last piece is filled up with zero bytes to a whole block.
// Decryption removes nothing: the caller knows how many bytes are real.
class AesCipher
{
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kKeySize = 24;          // 192-bit keys only
    static constexpr int kKeyWords = 6;          // Nk
    static constexpr int kRounds = 12;           // Nr
    static constexpr int kScheduleWords = 4 * (kRounds + 1);
    static constexpr int kModeCbc = 1;           // the only mode
    static constexpr int kDecrypt = 0;
    static constexpr int kEncrypt = 1;

    AesCipher();
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // Stores and expands the key.
    void setKey(const uint8_t key[kKeySize]);
    // Folds the text's bytes into 16 with XOR (byte i into position i mod 16); the result is
    // the initialisation vector and restarts the chaining. Held-back bytes are kept.
    void setIvFromText(const Zarn::ZString& text);

    // Pushes count input bytes through (direction kEncrypt or kDecrypt) and writes at most
    // room bytes (whole blocks) to output, which may be the input's own memory. With last
    // set, held-back bytes are zero-filled to a whole block and written; blocks that do not
    // fit the room stay held back for the next call. Returns the bytes written, or -1 (and
    // changes nothing) before both the key and the vector are set.
    int process(int direction, const uint8_t* input, int count, uint8_t* output, int room, bool last);

    // Zeroes key, schedule, vector, chaining value and held-back bytes; back to the initial state.
    void wipe();

    // The FIPS 197 cipher and inverse cipher on one block, in place.
    static void encryptBlock(uint8_t block[kBlockSize], const uint8_t* schedule, int rounds);
    static void decryptBlock(uint8_t block[kBlockSize], const uint8_t* schedule, int rounds);

private:
    void expandKey();
    void chainBlock(bool encrypt, const uint8_t* in, uint8_t* out);
    // Processes whole held-back blocks while room lasts; returns the bytes written.
    int drainHeld(bool encrypt, uint8_t* output, int room);

    uint8_t key[32];                         // 24 bytes used
    uint8_t keySchedule[kScheduleWords * 4]; // word i = bytes 4i..4i+3
    uint8_t initialisationVector[kBlockSize];
    uint8_t chainingValue[kBlockSize];
    int32_t mode;
    int32_t keySizeBits;
    SecureBuffer heldBack;
    int32_t nk;
    int32_t nr;
    bool vectorSet;
    bool keySet;
};
