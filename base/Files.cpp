/*
 * Loads whole files into memory, makes temporary names and files, creates chains of folders, and
 * joins and compares paths by their text. loadFile opens the file once, asks its size and passes
 * the stream to one of two readers: an exact read when a size is reported, a growing buffer
 * otherwise. createTempFile treats the name from makeTempFileName as a proposal and asks for
 * another until an exclusive create succeeds. samePath and indexOfPath both rest on pathKey, so
 * they agree on what a duplicate is. Nothing is remembered between calls.
 */
#include "base/Files.h"

#include "base/platform/Platform.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace Zarn
{
namespace
{

// First step of the buffer that collects a file whose size the system does not report; it
// doubles, so a file is copied a few times at most, not once per step.
constexpr int kUnseekableChunk = 1024;

ZString separatorText()
{
    ZString text;
    text.append(kPathSeparator);
    return text;
}

// Reads a file of known size; false unless every byte arrives.
bool readSized(FILE* file, int64_t size, uint8_t*& data, int& length)
{
    // This limit also keeps size within an int, which the cast to length below relies on.
    if (size > kMaxWholeFileSize)
        return false;
    const auto byteCount = static_cast<size_t>(size);
    // With nothrow, a lack of memory becomes a plain false, and the unique_ptr frees the buffer on
    // every early return.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[byteCount > 0 ? byteCount : 4]);
    if (buffer == nullptr || std::fread(buffer.get(), 1, byteCount, file) != byteCount)
        return false;
    // A file that grew meanwhile would be read cut short.
    if (std::fgetc(file) != EOF)
        return false;
    // Ownership leaves the unique_ptr only after the last check, so a failed read hands out no
    // buffer.
    data = buffer.release();
    length = static_cast<int>(size);
    return true;
}

// Reads a file chunk by chunk until its end (files whose size is not reported, such as some
// system files).
bool readUnsized(FILE* file, uint8_t*& data, int& length)
{
    std::unique_ptr<uint8_t[]> buffer;
    int64_t used = 0;
    int64_t allocated = 0;
    for (;;)
    {
        // A full buffer must grow before the next read: asking fread for 0 bytes would return 0
        // and pass for the end of the file. A 1500-byte file fills 1024 bytes, grows to 2048,
        // reads the other 476, and ends on the read that returns 0.
        if (used == allocated)
        {
            // Capacities run 1024, 2048, 4096 and so on; twenty doublings give exactly 1 << 30, so
            // the buffer never outgrows kMaxWholeFileSize.
            const int64_t grown = allocated == 0 ? kUnseekableChunk : allocated * 2;
            if (allocated >= kMaxWholeFileSize)
                return false;
            std::unique_ptr<uint8_t[]> next(new (std::nothrow) uint8_t[static_cast<size_t>(grown)]);
            if (next == nullptr)
                return false;
            if (used > 0)
                std::memcpy(next.get(), buffer.get(), static_cast<size_t>(used));
            buffer = std::move(next);
            allocated = grown;
        }
        const size_t got = std::fread(buffer.get() + used, 1, static_cast<size_t>(allocated - used), file);
        used += static_cast<int64_t>(got);
        if (got == 0)
            break;
    }
    // fread returns 0 for an error as well as for the end of the file; only ferror tells them
    // apart.
    if (std::ferror(file) || used > kMaxWholeFileSize)
        return false;
    // Never null, even for an empty file, because the first pass allocates before it reads.
    data = buffer.release();
    length = static_cast<int>(used);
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
        // Whatever is not an existing folder counts as a file name, so "out/new" with no such
        // folder gives a name in "out" that starts with "new_tmp".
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
    // The check reserves nothing: a name taken right after it is caught by the exclusive create in
    // createTempFile.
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
    // Cleared so that the caller cannot mistake an earlier name for a file just created.
    name = ZString();
    return nullptr;
}

bool createFolderPath(const ZString& path)
{
    if (path.isEmpty())
        return false;
    // Ends the recursion. With only "/a" present, "/a/b/c" first asks for "/a/b", whose parent
    // "/a" stops here; then "/a/b" and "/a/b/c" are created on the way back.
    if (platform::isRootPath(path) || platform::folderExists(path))
        return true;
    int last = -1;
    for (int i = 0; i < path.length(); ++i)
        if (path.text()[i] == kPathSeparator)
            last = i;
    // A relative path therefore needs its first folder to exist: "a/b" works when "a" is there and
    // fails otherwise.
    if (last < 0)
        return false;
    // Handled apart because the parent slice would be the empty path, which the recursive call
    // refuses.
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
    FILE* file = platform::openRegularFile(path);
    if (file == nullptr)
        return false;
    // A size of 0 goes to readUnsized too, since a system file may report 0 and still have
    // content.
    const int64_t size = platform::fileSize(file);
    const bool loaded = size > 0 ? readSized(file, size, data, length) : readUnsized(file, data, length);
    std::fclose(file);
    return loaded;
}

ZString withReason(const ZString& subject, const ZString& reason)
{
    return reason.isEmpty() ? subject : subject + " (" + reason + ")";
}

bool isTooLargeToLoad(const ZString& path)
{
    // False also covers a file that cannot be opened, so it does not promise that loadFile will
    // succeed.
    FILE* file = platform::openRegularFile(path);
    if (file == nullptr)
        return false;
    const int64_t size = platform::fileSize(file);
    std::fclose(file);
    return size > kMaxWholeFileSize;
}

std::string pathKey(const ZString& path)
{
    const ZString key = platform::kPathsIgnoreCase ? path.toLowerCase() : path;
    return std::string(key.text(), static_cast<size_t>(key.length()));
}

bool samePath(const ZString& a, const ZString& b)
{
    return pathKey(a) == pathKey(b);
}

ZString withPlatformSeparators(const ZString& path)
{
    if (kPathSeparator == '/')
        return path;
    std::string text(path.text(), size_t(path.length()));
    for (char& c : text)
        if (c == '/')
            c = kPathSeparator;
    return ZString(text.c_str());
}

ZString pathInFolder(const ZString& folder, const ZString& name)
{
    // An empty folder must add no separator: on POSIX "a" would become "/a", a path from the root.
    return folder.isEmpty() ? name : folder.withTrailingBackslash() + name;
}

// Returns the first match and builds both keys anew for each entry, so large sets are better
// served by hashing pathKey.
int indexOfPath(const ZList<ZString>& paths, const ZString& path)
{
    for (int i = 0; i < paths.count(); ++i)
        if (samePath(paths[i], path))
            return i;
    return -1;
}

bool loadResource(const char* type, const char* name, const void*& data, size_t& size)
{
    data = nullptr;
    size = 0;
    return platform::findResource(type, name, data, size);
}

} // namespace Zarn
