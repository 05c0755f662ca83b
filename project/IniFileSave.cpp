// Saving a document: the text goes through the shared checked replace, so the target is never
// seen half-written and is replaced only by bytes that read back as written.

#include "project/IniFile.h"

#include "base/Errors.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/ZStreams.h"

#include <cstring>
#include <memory>

using Zarn::ZString;

namespace
{

// Pieces in which the written text is read back.
constexpr size_t kPieceSize = 64 * 1024;

// Whether the stream, read from where it stands to its end, holds exactly the bytes of expected.
bool holdsBytes(FILE* file, const Zarn::ZMemOutputStream& expected)
{
    const std::unique_ptr<char[]> piece(new char[kPieceSize]);
    const auto* meant = reinterpret_cast<const char*>(expected.getData());
    const size_t total = static_cast<size_t>(expected.getSize());
    size_t offset = 0;
    for (;;)
    {
        const size_t got = std::fread(piece.get(), 1, kPieceSize, file);
        if (got == 0)
            return !std::ferror(file) && offset == total;
        if (got > total - offset || std::memcmp(piece.get(), meant + offset, got) != 0)
            return false;
        offset += got;
    }
}

} // namespace

bool IniFile::save()
{
    return save(Zarn::ReplaceOptions());
}

bool IniFile::save(const Zarn::ReplaceOptions& options)
{
    Zarn::createFolderPath(path.getParentFolder()); // a failure shows when the temporary file cannot be made

    Zarn::ZMemOutputStream text;
    if (!writeTo(text))
        return false;
    const auto write = [&text](FILE* file) {
        const size_t size = static_cast<size_t>(text.getSize());
        return size == 0 || std::fwrite(text.getData(), 1, size, file) == size;
    };
    const auto check = [&text](FILE* file) { return holdsBytes(file, text); };
    Zarn::ReplaceReport report;
    const ZString& tempPath = report.tempPath;
    switch (Zarn::replaceFileReadBack(path, write, check, options, &report))
    {
    case Zarn::ReplaceResult::kReplaced:
        return true;
    case Zarn::ReplaceResult::kCannotCreate:
        return false; // as when the folder cannot be written: nothing to report beyond the result
    case Zarn::ReplaceResult::kWriteFailed:
    case Zarn::ReplaceResult::kCheckFailed:
        Zarn::logMessage(Zarn::kSeverityError, "inifile: cannot write to temp file: %s", tempPath.text());
        return false;
    case Zarn::ReplaceResult::kKeptAside:
        Zarn::logMessage(Zarn::kSeverityError, "inifile: could not rename temp file to: %s; the new text is in %s",
                         path.text(), report.keptPath.text());
        return false;
    case Zarn::ReplaceResult::kNotReplaceable: // a folder or special file holds the name
    case Zarn::ReplaceResult::kChanged:
    case Zarn::ReplaceResult::kRenameFailed:
        break;
    }
    Zarn::logMessage(Zarn::kSeverityError, "inifile: could not rename temp file to: %s", path.text());
    return false;
}
