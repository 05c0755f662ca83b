#include "base/FileReplace.h"

#include "base/DurableNames.h"
#include "base/Files.h"
#include "base/ProcessorGate.h"
#include "base/platform/LastError.h"
#include "base/platform/Platform.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace Zarn
{
namespace
{

using platform::FileStatus;

// Fresh temporary names tried before giving up (each is random; a clash means the folder
// refuses every create).
constexpr int kCreateAttempts = 5;
// Replacing a target that another program (a virus scanner, a sync client) holds open: tries
// with growing pauses over a few seconds before giving up.
constexpr int kReplaceRetryMs = 5000;
constexpr int kLongestReplacePauseMs = 250;
// The random part of a temporary name (ZString::randomName).
constexpr int kRandomNameLength = 6;
constexpr const char* kTempMark = "_tmp";
// Why a file that may be written still cannot be replaced: only its owner (or the folder's) may
// rename over it in a folder with the sticky bit.
constexpr const char* kNotOursInStickyFolder = "another user's file in a folder where only owners may replace files";
// A new content kept under a name of its own after a failed replace: "<target>.zarnkept-XXXXXX".
constexpr const char* kKeptMark = ".zarnkept-";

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

int textLength(const char* text)
{
    return static_cast<int>(std::char_traits<char>::length(text));
}

// What a temporary name adds to the part taken from the target's name (ASCII: one unit a byte).
int addedNameLength()
{
    return textLength(kTempMark) + kRandomNameLength + textLength(kReplaceTempSuffix);
}

// Where the character that ends before end starts: UTF-8 continuation bytes belong to it (at
// most three; other bytes count one each, so a name that is no UTF-8 is cut anywhere).
int previousCharacterStart(const char* text, int end)
{
    int start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

// A temporary name starts with the target's name, or with as many of its first characters as
// leave room for the rest within the system's name limit: a long name never keeps a project from
// being signed. Empty when not one character fits.
ZString tempNameStart(const ZString& folder, const ZString& targetName)
{
    const int room = platform::maxFileNameUnits(folder) - addedNameLength();
    ZString start = targetName;
    while (!start.isEmpty() && platform::fileNameUnits(start) > room)
        start = start.slice(0, previousCharacterStart(start.text(), start.length()));
    return start;
}

// "<target>_tmpXXXXXX.zarntmp" in the target's own folder (the current one for a bare name):
// a rename never crosses file systems.
FILE* createTemp(const ZString& target, ZString& tempPath, ZString& reason)
{
    const ZString folder = target.getParentFolder();
    const ZString nameStart = tempNameStart(folder, target.getFileName());
    tempPath = ZString();
    if (nameStart.isEmpty())
    {
        reason = "no temporary name fits the folder's name limit";
        return nullptr;
    }
    platform::clearLastError();
    const ZString start = (folder.isEmpty() ? ZString() : folder.withTrailingBackslash()) + nameStart + kTempMark;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt)
    {
        tempPath = start + ZString::randomName() + kReplaceTempSuffix;
        if (FILE* file = platform::createPrivateFile(tempPath))
            return file;
    }
    reason = platform::lastErrorText();
    tempPath = ZString();
    return nullptr;
}

// An existing target must be a regular file that may be written (a read-only file is refused
// even where the folder would let a rename replace it); a link not followed is replaced itself.
// Either must be one the folder lets us rename over (a shared sticky folder keeps others' files).
// target receives what is replaced (a followed link's final file), status its status from one
// status call where no link is followed, and existing that status, or null for a new file.
bool targetMayBeReplaced(const ZString& path, bool followLinks, ZString& target, FileStatus& status,
                         const FileStatus*& existing, ZString& reason)
{
    existing = nullptr;
    target = path;
    platform::clearLastError();
    bool known = platform::fileStatus(path, false, status);
    if (known && followLinks && status.kind == FileStatus::Kind::link)
    {
        target = platform::resolveLinks(path);
        if (target.isEmpty())
        {
            reason = platform::lastErrorText();
            return false;
        }
        known = platform::fileStatus(target, true, status);
    }
    if (!known)
    {
        if (status.kind == FileStatus::Kind::missing && !platform::fileExists(target))
            return true;
        reason = platform::lastErrorText();
        return false;
    }
    switch (status.kind)
    {
    case FileStatus::Kind::missing:
        return true;
    case FileStatus::Kind::link:
        if (platform::mayRenameOver(target.getParentFolder(), status))
            return true;
        reason = kNotOursInStickyFolder;
        return false;
    case FileStatus::Kind::folder:
        reason = "it is a folder";
        return false;
    case FileStatus::Kind::other:
        reason = "not a regular file";
        return false;
    case FileStatus::Kind::regular:
        break;
    }
    platform::clearLastError();
    if (!platform::mayWriteFile(target))
    {
        reason = platform::lastErrorText();
        if (reason.isEmpty())
            reason = "the file is read-only";
        return false;
    }
    if (!platform::mayRenameOver(target.getParentFolder(), status))
    {
        reason = kNotOursInStickyFolder;
        return false;
    }
    existing = &status;
    return true;
}

bool unchangedSince(const ZString& target, const FileStatus& before)
{
    FileStatus now;
    return platform::fileStatus(target, false, now) && now.unchangedSince(before);
}

// Retries what may be passing (another program holding the file) with growing pauses.
platform::ReplaceOutcome replaceWithRetries(const ZString& tempPath, const ZString& target)
{
    const uint32_t started = platform::systemMilliseconds();
    int pauseMs = 1;
    for (;;)
    {
        const platform::ReplaceOutcome outcome = platform::replaceFile(tempPath, target);
        if (outcome != platform::ReplaceOutcome::kRetry ||
            static_cast<int>(platform::systemMilliseconds() - started) >= kReplaceRetryMs)
            return outcome;
        platform::sleepMilliseconds(pauseMs);
        pauseMs = std::min(pauseMs * 2, kLongestReplacePauseMs);
    }
}

// The target was moved away by a failed replace: the temporary file takes the empty name.
bool moveIntoEmptyPlace(const ZString& tempPath, const ZString& target)
{
    const uint32_t started = platform::systemMilliseconds();
    int pauseMs = 1;
    while (platform::replaceFile(tempPath, target) != platform::ReplaceOutcome::kReplaced)
    {
        if (static_cast<int>(platform::systemMilliseconds() - started) >= kReplaceRetryMs)
            return false;
        platform::sleepMilliseconds(pauseMs);
        pauseMs = std::min(pauseMs * 2, kLongestReplacePauseMs);
    }
    return true;
}

// The caller's lock on the new file: the one taken before the rename, or else one taken on the
// target's name now, kept only when it holds the file just written (another writer that took it
// first has replaced it by then).
FileLock lockedAfterReplace(FileLock&& before, const ZString& target, const FileStatus& written)
{
    if (before.isHeld())
        return std::move(before);
    FileLock after;
    FileStatus locked;
    if (after.acquire(target, 0) != FileLock::Result::kLocked || !after.lockedStatus(locked) ||
        !locked.sameFileAs(written))
        after.release();
    return after;
}

// The only copy of the new content leaves its temporary name, which a later clean-up would take
// for a crash's leftover: "<target>.zarnkept-XXXXXX" is never removed by us. keptPath receives
// the name it has now (the temporary one when even this rename fails).
void keepAside(const ZString& tempPath, const ZString& target, ZString& keptPath)
{
    keptPath = tempPath;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt)
    {
        const ZString kept = target + kKeptMark + ZString::randomName();
        if (!platform::fileExists(kept) && !platform::folderExists(kept) && platform::renameFile(tempPath, kept))
        {
            keptPath = kept;
            return;
        }
    }
}

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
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
    FileStatus status;
    if (platform::fileStatus(path, false, status) && status.kind == FileStatus::Kind::regular && status.ownedByUser &&
        status.ageSeconds > kStaleTempAgeSeconds && platform::deleteFile(path))
        ++scan.removed;
}

// The first half of a replace, up to the content read back (the check through the stream):
// what needs the processor. The check by name, when given, comes in the second half.
ReplaceResult stageWith(const ZString& path, const ReplaceWriter& write, const ReplaceReadBack& checkStream,
                        const ReplaceOptions& options, StagedReplace::State& state, ReplaceReport& told)
{
    told = ReplaceReport();
    if (path.isEmpty() ||
        !targetMayBeReplaced(path, options.followLinks, state.target, state.status, state.existing, told.reason))
        return ReplaceResult::kNotReplaceable;
    state.folder = state.target.getParentFolder();
    if (!state.folder.isEmpty())
        cleanFolderOnce(state.folder);

    state.file = createTemp(state.target, told.tempPath, told.reason);
    if (state.file == nullptr)
        return ReplaceResult::kCannotCreate;
    // Buffered write errors surface only at the flushes or the close, so each counts.
    platform::clearLastError();
    state.written = write(state.file);
    if (!state.written)
        told.reason = platform::lastErrorText();
    state.written = std::fflush(state.file) == 0 && state.written;
    // Read back from the start through the same stream, before it is closed: from the system's
    // cache, as a read after the flush to disk would.
    state.readBack = !state.written || !checkStream ||
                     (std::fseek(state.file, 0, SEEK_SET) == 0 && checkStream(state.file));
    state.options = options;
    return ReplaceResult::kReplaced;
}

// The second half: the flush, the checks that need the file closed, and the rename.
ReplaceResult finishStaged(StagedReplace::State& state, const ReplaceCheck& checkByName, ReplaceReport& told)
{
    const ReplaceOptions& options = state.options;
    const ZString& target = state.target;
    const ZString& folder = state.folder;
    const ZString& tempPath = told.tempPath;
    const FileStatus* existing = state.existing != nullptr ? &state.status : nullptr;
    FILE* file = state.file;
    state.file = nullptr;
    bool written = state.written;
    // From here on the thread waits on the disk: another file's signing may use its processor.
    const DiskWait waiting;
    written = platform::flushTempFile(file, tempPath, existing, &told.groupKept) && written;
    if (!written && told.reason.isEmpty())
        told.reason = platform::lastErrorText();
    // The lock the caller takes over, through the stream's own file where the system allows.
    FileLock newLock;
    if (options.heldLock != nullptr && written && state.readBack)
        newLock.adopt(platform::lockOpenFile(file), tempPath);
    const bool closed = platform::closeTempFile(file, tempPath, existing);
    if (!closed || !written)
    {
        if (told.reason.isEmpty())
            told.reason = platform::lastErrorText();
        platform::deleteFile(tempPath);
        return ReplaceResult::kWriteFailed;
    }
    if (!state.readBack || (checkByName && !checkByName(tempPath)))
    {
        platform::deleteFile(tempPath);
        return ReplaceResult::kCheckFailed;
    }
    // Another writer's change since the caller read the target is never replaced unseen.
    if (options.unchangedSince != nullptr && !unchangedSince(target, *options.unchangedSince))
    {
        platform::deleteFile(tempPath);
        return ReplaceResult::kChanged;
    }
    // Where the new file cannot be locked before the rename, it is locked by its new name after.
    FileStatus newFile;
    if (options.heldLock != nullptr && !newLock.isHeld() && !platform::fileStatus(tempPath, false, newFile))
    {
        platform::deleteFile(tempPath);
        return ReplaceResult::kRenameFailed;
    }
    platform::clearLastError();
    switch (replaceWithRetries(tempPath, target))
    {
    case platform::ReplaceOutcome::kReplaced:
        if (options.heldLock != nullptr)
            *options.heldLock = lockedAfterReplace(std::move(newLock), target, newFile);
        told.durable = nameGivenIn(folder, &told.reason);
        return ReplaceResult::kReplaced;
    case platform::ReplaceOutcome::kTargetMoved:
        // The temporary file now holds the only copy: it is never deleted.
        if (!moveIntoEmptyPlace(tempPath, target))
        {
            keepAside(tempPath, target, told.keptPath);
            told.durable = nameGivenIn(folder);
            return ReplaceResult::kKeptAside;
        }
        if (options.heldLock != nullptr)
            *options.heldLock = lockedAfterReplace(std::move(newLock), target, newFile);
        told.durable = nameGivenIn(folder, &told.reason);
        return ReplaceResult::kReplaced;
    case platform::ReplaceOutcome::kRetry:
    case platform::ReplaceOutcome::kFailed:
        break;
    }
    told.reason = platform::lastErrorText();
    platform::deleteFile(tempPath);
    return ReplaceResult::kRenameFailed;
}

// The replace itself, with a check by name or through the stream (either may be empty).
ReplaceResult replaceWith(const ZString& path, const ReplaceWriter& write, const ReplaceCheck& checkByName,
                          const ReplaceReadBack& checkStream, const ReplaceOptions& options, ReplaceReport* report)
{
    ReplaceReport ownReport;
    ReplaceReport& told = report != nullptr ? *report : ownReport;
    StagedReplace::State state;
    const ReplaceResult staged = stageWith(path, write, checkStream, options, state, told);
    return staged != ReplaceResult::kReplaced ? staged : finishStaged(state, checkByName, told);
}

} // namespace

ReplaceResult replaceFileChecked(const ZString& path, const ReplaceWriter& write, const ReplaceCheck& check,
                                 const ReplaceOptions& options, ReplaceReport* report)
{
    return replaceWith(path, write, check, nullptr, options, report);
}

ReplaceResult replaceFileReadBack(const ZString& path, const ReplaceWriter& write, const ReplaceReadBack& check,
                                  const ReplaceOptions& options, ReplaceReport* report)
{
    return replaceWith(path, write, nullptr, check, options, report);
}

StagedReplace::~StagedReplace()
{
    abandon();
}

bool StagedReplace::isPending() const
{
    return state.file != nullptr;
}

ReplaceResult StagedReplace::finish(ReplaceReport* report)
{
    ReplaceResult result = ReplaceResult::kWriteFailed;
    if (isPending())
        result = finishStaged(state, nullptr, told);
    if (report != nullptr)
        *report = told;
    return result;
}

void StagedReplace::abandon()
{
    if (!isPending())
        return;
    std::fclose(state.file);
    state.file = nullptr;
    platform::deleteFile(told.tempPath);
}

ReplaceResult stageReplaceReadBack(const ZString& path, const ReplaceWriter& write, const ReplaceReadBack& check,
                                   StagedReplace& staged, const ReplaceOptions& options, ReplaceReport* report)
{
    staged.abandon();
    const ReplaceResult result = stageWith(path, write, check, options, staged.state, staged.told);
    if (report != nullptr)
        *report = staged.told;
    return result;
}

bool mayReplace(const ZString& path, bool followLinks)
{
    ZString target;
    FileStatus status;
    const FileStatus* existing = nullptr;
    ZString reason;
    return !path.isEmpty() && targetMayBeReplaced(path, followLinks, target, status, existing, reason);
}

ReplaceResult checkReplace(const ZString& path, const ReplaceOptions& options, ZString* reason)
{
    ZString target;
    FileStatus status;
    const FileStatus* existing = nullptr;
    ZString why;
    ReplaceResult result = ReplaceResult::kReplaced;
    if (path.isEmpty() || !targetMayBeReplaced(path, options.followLinks, target, status, existing, why))
        result = ReplaceResult::kNotReplaceable;
    else
    {
        // The temporary file goes beside the target a link leads to, under the name the replace
        // gives it.
        const ZString folder = target.getParentFolder();
        platform::clearLastError();
        if (!platform::mayCreateIn(folder))
        {
            why = platform::lastErrorText();
            result = ReplaceResult::kCannotCreate;
        }
        else if (tempNameStart(folder, target.getFileName()).isEmpty())
        {
            why = "no temporary name fits the folder's name limit";
            result = ReplaceResult::kCannotCreate;
        }
    }
    if (reason != nullptr)
        *reason = why;
    return result;
}

bool isReplaceTempName(const ZString& name)
{
    const ZString fileName = name.getFileName();
    const int suffixLength = textLength(kReplaceTempSuffix);
    const int markLength = textLength(kTempMark);
    const int length = fileName.length();
    if (length <= suffixLength + kRandomNameLength + markLength || !fileName.slice(length - suffixLength).equals(kReplaceTempSuffix))
        return false;
    const char* text = fileName.text();
    const int randomStart = length - suffixLength - kRandomNameLength;
    for (int i = randomStart; i < randomStart + kRandomNameLength; ++i)
        if (!isNameCharacter(text[i]))
            return false;
    return fileName.slice(randomStart - markLength, markLength).equals(kTempMark);
}

int removeStaleTempFiles(const ZString& folder)
{
    StaleScan scan;
    scan.folder = folder.withTrailingBackslash();
    platform::listFolderFiles(folder, removeIfStale, &scan);
    return scan.removed;
}

} // namespace Zarn
