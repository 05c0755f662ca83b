#include "crypto/SecureBuffer.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

// libcrypto's cleanse is as sure as a volatile loop and clears a piece of a container at memset's
// speed; the byte loop took a sixth of signing a small project.
void wipeMemory(void* memory, size_t n)
{
    if (memory != nullptr && n > 0)
        OPENSSL_cleanse(memory, n);
}

SecureBuffer::~SecureBuffer()
{
    clear();
    std::free(bytes);
}

void SecureBuffer::reserve(size_t n)
{
    if (n <= capacity)
        return;
    size_t newCapacity = capacity < 64 ? 64 : capacity;
    while (newCapacity < n)
        newCapacity *= 2;
    auto* grown = static_cast<uint8_t*>(std::calloc(newCapacity, 1));
    if (grown == nullptr)
        return;
    if (used > 0)
        std::memcpy(grown, bytes, used);
    if (bytes != nullptr)
    {
        wipeMemory(bytes, used);
        std::free(bytes);
    }
    bytes = grown;
    capacity = newCapacity;
}

void SecureBuffer::resize(size_t n)
{
    reserve(n);
    if (n > capacity)
        n = capacity; // allocation failed: keep what fits
    // Growing needs no fill: the bytes past used are zero already.
    if (n < used)
        wipeMemory(bytes + n, used - n);
    used = n;
}

void SecureBuffer::append(const uint8_t* source, size_t n)
{
    reserve(used + n);
    if (used + n > capacity)
        n = capacity - used; // allocation failed: the bytes that did not fit are dropped
    if (n > 0)
        std::memcpy(bytes + used, source, n);
    used += n;
}

void SecureBuffer::removeFront(size_t n)
{
    if (n >= used)
    {
        clear();
        return;
    }
    std::memmove(bytes, bytes + n, used - n);
    wipeMemory(bytes + used - n, n);
    used -= n;
}

void SecureBuffer::clear()
{
    // The bytes past used are already zero: new blocks start zeroed, and every shrink wipes.
    wipeMemory(bytes, used);
    used = 0;
}
