/*
 * Output streams that send text and lines through one virtual write, into a file or a heap buffer,
 * and an input stream that reads from memory. The file stream owns its handle and closes it before
 * taking another. The memory stream makes room before each copy, so a failed write leaves its
 * contents as they were. The input stream moves a position forward through a block it may own.
 */
#include "base/ZStreams.h"

#include "base/Errors.h"
#include "base/platform/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Zarn
{

// ---- ZOutputStream -----------------------------------------------------------------

ZOutputStream::ZOutputStream() : newline("\r\n")
{
}

void ZOutputStream::reserve(int)
{
}

bool ZOutputStream::writeText(const ZString& text)
{
    return write(text.text(), text.length());
}

bool ZOutputStream::writeLine(const ZString& text)
{
    // The line end is tried only after the text was written whole.
    return writeText(text) && writeText(newline);
}

// ---- ZFileOutputStream -------------------------------------------------------------

ZFileOutputStream::ZFileOutputStream(const ZString& filePath, FILE* handle)
    : path(filePath), file(handle)
{
}

ZFileOutputStream::~ZFileOutputStream()
{
    close();
}

bool ZFileOutputStream::open(const ZString& filePath)
{
    attach(filePath, platform::openFile(filePath, "wb"));
    return isOpen();
}

void ZFileOutputStream::attach(const ZString& filePath, FILE* handle)
{
    close();
    path = filePath;
    file = handle;
}

bool ZFileOutputStream::close()
{
    if (file == nullptr)
        return false;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed;
}

bool ZFileOutputStream::write(const void* buffer, int count)
{
    if (count == 0)
        return true;
    if (file == nullptr || count < 0)
        return false;
    // Written as one item of count bytes, so the result is 1 only when all of them were taken.
    return std::fwrite(buffer, static_cast<size_t>(count), 1, file) == 1;
}

// ---- ZMemOutputStream --------------------------------------------------------------

ZMemOutputStream::ZMemOutputStream(int growthStep) : step(growthStep)
{
}

ZMemOutputStream::~ZMemOutputStream()
{
    std::free(data);
}

bool ZMemOutputStream::write(const void* buffer, int count)
{
    if (count == 0)
        return true;
    // The room left is compared before adding, so used + count cannot overflow when it is passed
    // on.
    if (count < 0 || count > INT32_MAX - used || !makeRoom(used + count))
        return false;
    std::memcpy(data + used, buffer, static_cast<size_t>(count));
    used += count;
    return true;
}

void ZMemOutputStream::reserve(int totalSize)
{
    // A failure is not reported here; a later write that needs the room tries again and returns
    // false.
    makeRoom(totalSize);
}

bool ZMemOutputStream::makeRoom(int n)
{
    if (n <= 0)
        return true;
    if (data != nullptr)
    {
        if (allocated >= n)
            return true;
        // The first allocation is exact, later ones grow by at least step. With the default step,
        // a first write of 10 bytes allocates 10; 5 more need 15 but get 10 + 8192 = 8202, so
        // small writes seldom reallocate.
        n = std::max(n, allocated + step);
    }
    auto* fresh = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
    if (fresh == nullptr)
    {
        logMessage(kSeverityError, "Error allocating memory (%d bytes)", n);
        return false;
    }
    // The old block is freed only after its bytes are copied, and stays in use if malloc fails.
    if (used > 0)
        std::memcpy(fresh, data, static_cast<size_t>(used));
    std::free(data);
    data = fresh;
    allocated = n;
    return true;
}

ZString ZMemOutputStream::toString() const
{
    if (data == nullptr)
        return ZString();
    // The search stops at used, since the bytes beyond it are uninitialised. The five bytes "ab",
    // NUL, "cd" give "ab".
    const void* nul = std::memchr(data, 0, static_cast<size_t>(used));
    const int length = nul != nullptr ? static_cast<int>(static_cast<const uint8_t*>(nul) - data) : used;
    return ZString(reinterpret_cast<const char*>(data), length);
}

// ---- ZMemInputStream ---------------------------------------------------------------

ZMemInputStream::ZMemInputStream(const void* bytes, int byteCount, bool owns)
    : data(static_cast<const uint8_t*>(bytes)), size(std::max(byteCount, 0)), ownsData(owns)
{
}

ZMemInputStream::~ZMemInputStream()
{
    if (ownsData)
        delete[] data;
}

int ZMemInputStream::read(void* buffer, int maximum)
{
    // A negative maximum also ends in the return of 0, before it could become a huge size_t.
    const int n = std::min(available(), maximum);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int ZMemInputStream::available() const
{
    return std::max(size - position, 0);
}

} // namespace Zarn
