// Saving a document: the new text goes to a temporary file beside the target, which then
// replaces the target by a rename, so the target is never seen half-written.

#include "project/IniFile.h"

#include "base/Errors.h"
#include "base/Files.h"
#include "base/ZStreams.h"
#include "base/platform/Platform.h"

using Zarn::ZString;
namespace platform = Zarn::platform;

namespace
{

// Creating the temporary file: attempts, and the pause after the n-th failure (n times this).
constexpr int kCreateAttempts = 5;
constexpr int kCreateBackoffMs = 5;
// Replacing the target: passes of single rename tries, 1 ms apart (another program, such as a
// virus scanner, may hold the target open for a moment).
constexpr int kRenamePasses = 5;
constexpr int kRenameTriesPerPass = 5;
constexpr int kRenamePauseMs = 1;

// A temporary name beside path that is neither path itself nor an existing file.
ZString chooseTempName(const ZString& path, const ZString& folder)
{
    ZString candidate = Zarn::makeTempFileName(platform::fileExists(path) ? path : folder);
    for (int n = 1; candidate.equals(path) || platform::fileExists(candidate); ++n)
    {
        ZString renamed = candidate.getParentFolder();
        renamed.append(Zarn::kPathSeparator);
        candidate = renamed + candidate.getBaseName() + ZString(n) + candidate.getExtension();
    }
    return candidate;
}

// Creates the temporary file exclusively, so that an existing file or link is never opened.
FILE* openTempFile(const ZString& path, const ZString& folder, ZString& tempPath)
{
    for (int attempt = 1; attempt <= kCreateAttempts; ++attempt)
    {
        tempPath = chooseTempName(path, folder);
        if (FILE* file = platform::createFileExclusive(tempPath))
            return file;
        platform::sleepMilliseconds(attempt * kCreateBackoffMs);
    }
    return nullptr;
}

bool replaceWithRetries(const ZString& tempPath, const ZString& path)
{
    // The rename replaces the target in one step; deleting the target first would lose both
    // texts if the rename then kept failing.
    for (int pass = 0; pass < kRenamePasses; ++pass)
    {
        for (int attempt = 0; attempt < kRenameTriesPerPass; ++attempt)
        {
            if (platform::renameFile(tempPath, path))
                return true;
            platform::sleepMilliseconds(kRenamePauseMs);
        }
        platform::sleepMilliseconds(kRenamePauseMs);
    }
    return false;
}

} // namespace

bool IniFile::save()
{
    const ZString folder = path.getParentFolder();
    Zarn::createFolderPath(folder); // a failure shows when the temporary file cannot be made

    ZString tempPath;
    FILE* file = openTempFile(path, folder, tempPath);
    if (file == nullptr)
        return false;

    // Buffered write errors surface only at the flush or the close, so both count.
    Zarn::ZFileOutputStream stream(tempPath, file);
    bool written = writeTo(stream) && platform::flushToDisk(stream.getHandle());
    if (platform::fileExists(path))
        platform::copyPermissions(path, tempPath); // the new text keeps who may read it
    written = stream.close() && written;
    if (!written)
    {
        Zarn::logMessage(Zarn::kSeverityError, "inifile: cannot write to temp file: %s", tempPath.text());
        platform::deleteFile(tempPath);
        return false;
    }

    if (replaceWithRetries(tempPath, path))
        return true;
    Zarn::logMessage(Zarn::kSeverityError, "inifile: could not rename temp file to: %s", path.text());
    platform::deleteFile(tempPath);
    return false;
}
