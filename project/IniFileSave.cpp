// Saving a document: the text goes through the shared checked replace, so the target is never
// seen half-written and is replaced only by bytes that read back as written.

#include "project/IniFile.h"

#include "base/Errors.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/ZStreams.h"

#include <cstring>

using Zarn::ZString;

namespace
{

// Whether the file at path holds exactly the bytes of expected.
bool holdsBytes(const ZString& path, const Zarn::ZMemOutputStream& expected)
{
    uint8_t* data = nullptr;
    int length = 0;
    if (!Zarn::loadFile(path, data, length))
        return false;
    const bool same = length == expected.getSize() && (length == 0 || std::memcmp(data, expected.getData(), static_cast<size_t>(length)) == 0);
    delete[] data;
    return same;
}

} // namespace

bool IniFile::save()
{
    Zarn::createFolderPath(path.getParentFolder()); // a failure shows when the temporary file cannot be made

    Zarn::ZMemOutputStream text;
    if (!writeTo(text))
        return false;
    const auto write = [&text](FILE* file) {
        const size_t size = static_cast<size_t>(text.getSize());
        return size == 0 || std::fwrite(text.getData(), 1, size, file) == size;
    };
    const auto check = [&text](const ZString& tempPath) { return holdsBytes(tempPath, text); };
    Zarn::ReplaceReport report;
    const ZString& tempPath = report.tempPath;
    switch (Zarn::replaceFileChecked(path, write, check, {}, &report))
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
                         path.text(), tempPath.text());
        return false;
    case Zarn::ReplaceResult::kNotReplaceable: // a folder or special file holds the name
    case Zarn::ReplaceResult::kChanged:
    case Zarn::ReplaceResult::kRenameFailed:
        break;
    }
    Zarn::logMessage(Zarn::kSeverityError, "inifile: could not rename temp file to: %s", path.text());
    return false;
}
