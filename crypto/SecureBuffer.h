#pragma once

#include <cstddef>
#include <cstdint>

// Overwrites n bytes with zeros in a way the compiler may not drop as a dead store.
void wipeMemory(void* memory, size_t n);

// Growable byte buffer for secrets: every block it lets go of is zeroed first.
// Not copyable, so no stray copy of a secret outlives its owner.
class SecureBuffer
{
public:
    SecureBuffer() = default;
    ~SecureBuffer();
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    uint8_t* data() { return bytes; }
    const uint8_t* data() const { return bytes; }
    size_t size() const { return used; }
    bool isEmpty() const { return used == 0; }

    // Sets the used length, growing the block when needed; new bytes are zero.
    void resize(size_t n);
    void append(const uint8_t* source, size_t n);
    // Drops the first n bytes (all of them when n >= size).
    void removeFront(size_t n);
    // Zeroes the whole block and sets the used length to 0; the block is kept.
    void clear();

private:
    void reserve(size_t n);

    uint8_t* bytes = nullptr;
    size_t used = 0;
    size_t capacity = 0;
};
