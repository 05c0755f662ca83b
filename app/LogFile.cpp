/*
 * Saves the log through replaceFileChecked(), which gets one callback to write the bytes and one
 * to compare the temporary file with them. Both use a pointer into the caller's string, so the
 * text must not change until the call returns. The result is turned into words for the caller, and
 * only kReplaced counts as success.
 */
#include "app/LogFile.h"

#include "base/FileReplace.h"
#include "base/platform/Platform.h"

#include <cstring>
#include <vector>

using Zarn::ZString;

namespace
{

constexpr size_t kCompareChunkBytes = 1 << 16;

// Whether the file at path holds exactly the size bytes at data; read in chunks, so a big log
// is not held twice.
bool holdsBytes(const ZString& path, const char* data, size_t size)
{
    FILE* file = Zarn::platform::openRegularFile(path);
    if (file == nullptr)
        return false;
    std::vector<char> chunk(kCompareChunkBytes);
    size_t offset = 0;
    bool same = true;
    for (;;)
    {
        const size_t read = std::fread(chunk.data(), 1, chunk.size(), file);
        if (read == 0)
            break;
        // offset never exceeds size, so the subtraction cannot wrap, and the length is tested
        // first so that memcmp stays inside data. With a log of 10 bytes, a first read of 12 ends
        // the loop as different.
        if (read > size - offset || std::memcmp(chunk.data(), data + offset, read) != 0)
        {
            same = false;
            break;
        }
        offset += read;
    }
    // fread returns 0 both at the end and on an error, so ferror tells them apart; the offset test
    // catches a file that is too short.
    same = same && !std::ferror(file) && offset == size;
    std::fclose(file);
    return same;
}

ZString describe(Zarn::ReplaceResult result, const Zarn::ReplaceReport& report)
{
    switch (result)
    {
    case Zarn::ReplaceResult::kReplaced:
        break;
    case Zarn::ReplaceResult::kNotReplaceable:
        return "a folder or a file that may not be written has that name";
    case Zarn::ReplaceResult::kCannotCreate:
        return "no file can be created in that folder";
    case Zarn::ReplaceResult::kWriteFailed:
        return "the file could not be written (is the disk full?)";
    case Zarn::ReplaceResult::kCheckFailed:
        return "the file read back did not hold the log";
    case Zarn::ReplaceResult::kChanged:
        return "another program changed the file meanwhile";
    case Zarn::ReplaceResult::kRenameFailed:
        return "the new file could not take the old one's place";
    case Zarn::ReplaceResult::kKeptAside:
        return "the old file was moved away and the log is kept in " + report.keptPath;
    }
    // Reached after kReplaced, so a successful save leaves the problem text empty.
    return ZString();
}

} // namespace

bool writeLogFile(const ZString& path, const juce::String& text, ZString& problem)
{
    // juce::String holds UTF-8: the bytes are written as they are, without a copy.
    const char* data = text.toRawUTF8();
    // The count leaves out the terminating zero, so none ends up in the file.
    const size_t size = text.getNumBytesAsUTF8();
    const auto write = [data, size](FILE* file) { return size == 0 || std::fwrite(data, 1, size, file) == size; };
    const auto check = [data, size](const ZString& tempPath) { return holdsBytes(tempPath, data, size); };
    Zarn::ReplaceReport report;
    const Zarn::ReplaceResult result = Zarn::replaceFileChecked(path, write, check, {}, &report);
    problem = describe(result, report);
    return result == Zarn::ReplaceResult::kReplaced;
}
