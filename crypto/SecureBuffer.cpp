#include "crypto/SecureBuffer.h"

#include <cstdlib>
#include <cstring>

void wipeMemory(void* memory, size_t n)
{
    volatile uint8_t* p = static_cast<volatile uint8_t*>(memory);
    while (n-- > 0)
        *p++ = 0;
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
        wipeMemory(bytes, capacity);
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
    if (n > used)
        std::memset(bytes + used, 0, n - used);
    else if (n < used)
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
    if (bytes != nullptr)
        wipeMemory(bytes, capacity);
    used = 0;
}
