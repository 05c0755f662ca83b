#pragma once

// The lock every writer of our files takes on a file from reading it to replacing it, so that
// two writers (two jobs, the window beside a script) never replace a change they did not see.

#include "base/ZString.h"
#include "base/platform/Platform.h"

namespace Zarn
{

// How long a writer waits for another's lock before it reports the file as busy: another
// writer holds a file for the time it takes to sign one (seconds at most for the largest).
constexpr int kFileLockWaitMs = 30000;

class FileLock
{
public:
    enum class Result
    {
        kLocked,
        kBusy,       // another writer held the lock for the whole wait
        kCannotOpen, // missing, not a regular file, or not readable
    };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;

    // Locks the file path names (following links), waiting at most waitMs for another writer.
    // Once granted, the path is checked to still name the locked file: a writer that replaced
    // it meanwhile left the lock on the old file, so the new one is locked instead.
    Result acquire(const ZString& path, int waitMs = kFileLockWaitMs);
    // Takes over handle, an already locked handle of the file at path (platform::lockOpenFile);
    // false, with the handle closed, when its status cannot be read.
    bool adopt(platform::LockHandle lockedHandle, const ZString& lockedPath);
    void release();
    bool isHeld() const { return handle != platform::kNoLockHandle; }
    // The locked file's status as its handle saw it once the lock was granted; false when no
    // lock is held.
    bool lockedStatus(platform::FileStatus& status) const;
    // Reads the whole locked file (the size lockedStatus gives) into a new buffer the caller
    // frees with delete[] (never null on success). False, with data null and length 0, when no
    // lock is held, the file is larger than kMaxWholeFileSize or it could not be read whole.
    bool readContent(uint8_t*& data, int& length) const;

private:
    platform::LockHandle handle = platform::kNoLockHandle;
    platform::FileStatus status; // as seen when the lock was granted
    ZString path;

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
};

} // namespace Zarn
