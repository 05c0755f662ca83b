#pragma once

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <cstdint>

struct evp_cipher_ctx_st;

// AES-192 in CBC mode, fed in pieces of any size. Bytes that do not fill a block are held
// back for the next call; the last piece is filled up with zero bytes to a whole block.
// Decryption removes nothing: the caller knows how many bytes are real. The block cipher is
// libcrypto's (AES instructions where the CPU has them).
class AesCipher
{
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kKeySize = 24;          // 192-bit keys only
    static constexpr int kModeCbc = 1;           // the only mode
    static constexpr int kDecrypt = 0;
    static constexpr int kEncrypt = 1;

    AesCipher();
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // Stores the key.
    void setKey(const uint8_t key[kKeySize]);
    // Folds the text's bytes into 16 with XOR (byte i into position i mod 16); the result is
    // the initialisation vector and restarts the chaining. Held-back bytes are kept.
    void setIvFromText(const Zarn::ZString& text);

    // Pushes count input bytes through (direction kEncrypt or kDecrypt) and writes at most
    // room bytes (whole blocks) to output, which may be the input's own memory. With last
    // set, held-back bytes are zero-filled to a whole block and written; blocks that do not
    // fit the room stay held back for the next call. Returns the bytes written, or -1 (and
    // changes nothing) before both the key and the vector are set, or when libcrypto fails.
    int process(int direction, const uint8_t* input, int count, uint8_t* output, int room, bool last);

    // Zeroes key, vector, chaining value and held-back bytes and frees libcrypto's key
    // schedule with its clearing call; back to the initial state.
    void wipe();

private:
    // CBC over whole blocks (bytes a multiple of 16) from in to out (the same memory or apart);
    // the chaining value carries over between calls. False when libcrypto fails.
    bool chainBlocks(bool encrypt, const uint8_t* in, uint8_t* out, int bytes);
    // Processes whole held-back blocks while room lasts; returns the bytes written or -1.
    int drainHeld(bool encrypt, uint8_t* output, int room);

    uint8_t key[32];                         // 24 bytes used
    uint8_t initialisationVector[kBlockSize];
    uint8_t chainingValue[kBlockSize];
    int32_t mode;
    int32_t keySizeBits;
    SecureBuffer heldBack;
    bool vectorSet;
    bool keySet;
    // libcrypto's state for the key, direction and chaining value it was started with; started
    // again when any of them is set anew (-1: not started).
    evp_cipher_ctx_st* context;
    int contextDirection;
};
