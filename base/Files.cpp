#include "base/Files.h"

#include "base/platform/Platform.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace Zarn
{
namespace
{

// Step of the buffer that collects a file whose end cannot be sought.
constexpr int kUnseekableChunk = 1024;

ZString separatorText()
{
    ZString text;
    text.append(kPathSeparator);
    return text;
}

// Reads a file of known size; false unless every byte arrives.
bool readSized(FILE* file, long size, uint8_t*& data, int& length)
{
    if (size > INT_MAX)
        return false;
    const auto byteCount = static_cast<size_t>(size);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[byteCount > 0 ? byteCount : 4]);
    if (buffer == nullptr || std::fread(buffer.get(), 1, byteCount, file) != byteCount)
        return false;
    data = buffer.release();
    length = static_cast<int>(size);
    return true;
}

// Reads a stream (a pipe or device) chunk by chunk until its end.
bool readUnsized(FILE* file, uint8_t*& data, int& length)
{
    std::unique_ptr<uint8_t[]> buffer;
    int used = 0;
    int allocated = 0;
    for (;;)
    {
        if (used == allocated)
        {
            if (allocated > INT_MAX - kUnseekableChunk)
                return false;
            std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[allocated + kUnseekableChunk]);
            if (grown == nullptr)
                return false;
            if (used > 0)
                std::memcpy(grown.get(), buffer.get(), static_cast<size_t>(used));
            buffer = std::move(grown);
            allocated += kUnseekableChunk;
        }
        const size_t got = std::fread(buffer.get() + used, 1, static_cast<size_t>(allocated - used), file);
        used += static_cast<int>(got);
        if (got == 0)
            break;
    }
    if (std::ferror(file))
        return false;
    data = buffer.release();
    length = used;
    return true;
}

} // namespace

ZString getTempFolder()
{
    const ZString folder = platform::temporaryFolder();
    return folder.isEmpty() ? separatorText() : folder;
}

ZString makeTempFileName(const ZString& path)
{
    ZString folder = path;
    ZString prefix = kTempFilePrefix;
    ZString suffix = kTempFileSuffix;
    if (path.isEmpty())
    {
        folder = getTempFolder();
    }
    else if (!platform::folderExists(path))
    {
        folder = path.getParentFolder();
        if (folder.isEmpty())
            folder = getTempFolder();
        const ZString base = path.getBaseName();
        if (!base.isEmpty())
            prefix = base + "_tmp";
        const ZString extension = path.getExtension();
        if (!extension.isEmpty())
            suffix = extension;
    }
    folder = folder.withTrailingBackslash();

    ZString candidate;
    do
        candidate = folder + prefix + ZString::randomName() + suffix;
    while (platform::fileExists(candidate));
    return candidate;
}

FILE* createTempFile(const ZString& path, ZString& name)
{
    for (int attempt = 0; attempt < kTempFileAttempts; ++attempt)
    {
        const ZString candidate = makeTempFileName(path);
        if (FILE* file = platform::createFileExclusive(candidate))
        {
            name = candidate;
            return file;
        }
    }
    name = ZString();
    return nullptr;
}

bool createFolderPath(const ZString& path)
{
    if (path.isEmpty())
        return false;
    if (platform::isRootPath(path) || platform::folderExists(path))
        return true;
    int last = -1;
    for (int i = 0; i < path.length(); ++i)
        if (path.text()[i] == kPathSeparator)
            last = i;
    if (last < 0)
        return false;
    if (last == 0)
    {
        // A leading '/' is the root on POSIX; on Windows a path rooted at the current drive is
        // not created.
        if (kPathSeparator != '/')
            return false;
    }
    else if (!createFolderPath(path.slice(0, last)))
    {
        return false;
    }
    // Someone else may make it meanwhile, and "dir/" exists once its parent "dir" was made.
    return platform::createFolder(path) || platform::folderExists(path);
}

bool loadFile(const ZString& path, uint8_t*& data, int& length)
{
    data = nullptr;
    length = 0;
    FILE* file = platform::openFile(path, "rb");
    if (file == nullptr)
        return false;
    bool loaded = false;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0)
        loaded = readSized(file, size, data, length);
    else
        loaded = readUnsized(file, data, length);
    std::fclose(file);
    return loaded;
}

bool loadResource(const char* type, const char* name, const void*& data, size_t& size)
{
    data = nullptr;
    size = 0;
    return platform::findResource(type, name, data, size);
}

} // namespace Zarn
