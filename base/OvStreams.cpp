/*
 * Byte streams over a C library file or a growing heap buffer, both used through the base's read,
 * write and seek. A file stream hands each call to the C library and keeps only the handle and the
 * size measured on opening. A memory stream shares one position between reading and writing. Its
 * writes extend the buffer through the same routine that reserve uses, which keeps unwritten bytes
 * zero.
 */
#include "base/OvStreams.h"

#include "base/platform/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Ov
{

// ---- TStream -----------------------------------------------------------------------

int TStream::read(void*, int)
{
    return 0;
}

int TStream::write(const void*, int)
{
    return 0;
}

int TStream::seek(int)
{
    return 0;
}

// ---- TFileStream -------------------------------------------------------------------

TFileStream::~TFileStream()
{
    close();
}

void TFileStream::open(const Zarn::ZString& path, const char* mode)
{
    close();
    file = Zarn::platform::openFile(path, mode);
    if (file == nullptr)
        return;
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        const long end = std::ftell(file);
        fileSize = end > 0 ? static_cast<int>(end) : 0;
    }
    // Measuring left the file position at the end; reading has to begin at the first byte.
    std::fseek(file, 0, SEEK_SET);
}

bool TFileStream::close()
{
    fileSize = 0;
    if (file == nullptr)
        return true;
    // After fclose the handle is unusable even when the call failed, so it is cleared either way.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed;
}

int TFileStream::read(void* buffer, int count)
{
    if (count <= 0)
        return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), file));
}

int TFileStream::write(const void* buffer, int count)
{
    if (count <= 0)
        return 0;
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(count), file));
}

int TFileStream::seek(int position)
{
    return std::fseek(file, position, SEEK_SET);
}

// ---- TMemoryStream -----------------------------------------------------------------

TMemoryStream::~TMemoryStream()
{
    std::free(data);
}

int TMemoryStream::read(void* buffer, int count)
{
    if (data == nullptr || position < 0 || count <= 0)
        return 0;
    // A position past the size makes this negative, which reads as the end.
    const int n = std::min(size - position, count);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int TMemoryStream::write(const void* buffer, int count)
{
    if (position < 0 || count <= 0)
        return 0;
    if (capacity - position < count)
    {
        const int end = position + count;
        // Rounds up to a whole unit beyond the end: with position 4000 and count 200, end is 4200,
        // and 4200 - 104 + 4096 gives 8192. An end of exactly 8192 gives 12288.
        if (!resizeBuffer(end - end % kMemoryStreamGranularity + kMemoryStreamGranularity))
            return 0;
    }
    std::memcpy(data + position, buffer, static_cast<size_t>(count));
    position += count;
    // Overwriting bytes in the middle must not shorten the contents.
    size = std::max(size, position);
    return count;
}

int TMemoryStream::seek(int newPosition)
{
    position = newPosition;
    return position;
}

int TMemoryStream::getPosition() const
{
    return position;
}

bool TMemoryStream::reserve(int n)
{
    if (!resizeBuffer(std::max(n, 0)))
        return false;
    // The bytes past the new end are gone; reading them would run past the buffer.
    size = std::min(size, capacity);
    return true;
}

bool TMemoryStream::resizeBuffer(int n)
{
    // Handled apart because realloc to zero bytes may return null, which would look like a
    // failure.
    if (n == 0)
    {
        std::free(data);
        data = nullptr;
        capacity = 0;
        return true;
    }
    // On failure realloc leaves the old block valid, so data is replaced only after the test.
    auto* fresh = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(n)));
    if (fresh == nullptr)
        return false;
    // Gaps left by a seek past the end read as zeros, not as stale heap bytes.
    if (n > capacity)
        std::memset(fresh + capacity, 0, static_cast<size_t>(n - capacity));
    data = fresh;
    capacity = n;
    return true;
}

} // namespace Ov
