#include "base/FileReplace.h"

#include "base/Files.h"
#include "base/platform/Platform.h"

#include <mutex>
#include <set>
#include <string>

namespace Zarn
{
namespace
{

// Fresh temporary names tried before giving up (each is random; a clash means the folder
// refuses every create).
constexpr int kCreateAttempts = 5;
// Replacing the target: tries 1 ms apart (another program, such as a virus scanner, may hold
// the target open for a moment).
constexpr int kReplaceTries = 25;
constexpr int kReplacePauseMs = 1;

// Folders this process already cleaned of stale temporary files.
std::mutex cleanedLock;
std::set<std::string> cleanedFolders;

void cleanFolderOnce(const ZString& folder)
{
    {
        const std::lock_guard<std::mutex> guard(cleanedLock);
        if (!cleanedFolders.insert(std::string(folder.text())).second)
            return;
    }
    removeStaleTempFiles(folder);
}

FILE* createTemp(const ZString& target, ZString& tempPath)
{
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt)
    {
        tempPath = makeTempFileName(target + kReplaceTempSuffix);
        if (FILE* file = platform::createPrivateFile(tempPath))
            return file;
    }
    tempPath = ZString();
    return nullptr;
}

// An existing target must be a regular file that may be written: a read-only file is refused
// even where the folder would let a rename replace it.
bool mayReplace(const ZString& target)
{
    if (platform::folderExists(target))
        return false;
    if (!platform::fileExists(target))
        return true;
    if (!platform::isRegularFile(target))
        return false;
    FILE* file = platform::openFile(target, "r+b");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

bool replaceWithRetries(const ZString& tempPath, const ZString& target)
{
    for (int attempt = 0; attempt < kReplaceTries; ++attempt)
    {
        if (platform::replaceFile(tempPath, target))
            return true;
        platform::sleepMilliseconds(kReplacePauseMs);
    }
    return false;
}

struct StaleScan
{
    ZString folder;
    int removed = 0;
};

void removeIfStale(const ZString& name, void* context)
{
    auto& scan = *static_cast<StaleScan*>(context);
    if (!isReplaceTempName(name))
        return;
    const ZString path = scan.folder + name;
    int64_t age = 0;
    if (platform::fileAgeSeconds(path, age) && age > kStaleTempAgeSeconds && platform::deleteFile(path))
        ++scan.removed;
}

} // namespace

ReplaceResult replaceFileChecked(const ZString& path, const ReplaceWriter& write, const ReplaceCheck& check,
                                 ZString* tempPathUsed)
{
    const ZString target = platform::resolveLinks(path);
    if (target.isEmpty() || !mayReplace(target))
        return ReplaceResult::kNotReplaceable;
    const ZString folder = target.getParentFolder();
    if (!folder.isEmpty())
        cleanFolderOnce(folder);

    ZString tempPath;
    FILE* file = createTemp(target, tempPath);
    if (file == nullptr)
        return ReplaceResult::kCannotCreate;
    if (tempPathUsed != nullptr)
        *tempPathUsed = tempPath;
    // Buffered write errors surface only at the flush or the close, so both count.
    bool written = write(file) && platform::flushToDisk(file);
    written = (std::fclose(file) == 0) && written;
    written = written && platform::giveFinalAttributes(tempPath, target);
    if (!written)
    {
        platform::deleteFile(tempPath);
        return ReplaceResult::kWriteFailed;
    }
    if (check && !check(tempPath))
    {
        platform::deleteFile(tempPath);
        return ReplaceResult::kCheckFailed;
    }
    if (!replaceWithRetries(tempPath, target))
    {
        platform::deleteFile(tempPath);
        return ReplaceResult::kRenameFailed;
    }
    return ReplaceResult::kReplaced;
}

bool isReplaceTempName(const ZString& name)
{
    return name.endsWithIgnoreCase(kReplaceTempSuffix);
}

int removeStaleTempFiles(const ZString& folder)
{
    StaleScan scan;
    scan.folder = folder.withTrailingBackslash();
    platform::listFolderFiles(folder, removeIfStale, &scan);
    return scan.removed;
}

} // namespace Zarn
