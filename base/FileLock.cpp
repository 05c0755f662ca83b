/*
 * Holds an exclusive lock on a file through one open handle, with the status and path recorded
 * when the lock was taken. A lock comes from acquire, which opens and retries by path, or from
 * adopt, which takes a handle already locked. Reads go through that handle and the recorded size,
 * and release or destruction closes it.
 */
#include "base/FileLock.h"

#include "base/Files.h"

#include <algorithm>
#include <memory>

namespace Zarn
{
namespace
{

// Pauses between tries grow to this: short enough to follow a writer that signs file after
// file, long enough not to spin.
constexpr int kLongestPauseMs = 20;

} // namespace

FileLock::FileLock(FileLock&& other) noexcept : handle(other.handle), status(other.status), path(other.path)
{
    // The source gives up the handle, or its destructor would close the lock just moved.
    other.handle = platform::kNoLockHandle;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other)
    {
        release();
        handle = other.handle;
        status = other.status;
        path = other.path;
        other.handle = platform::kNoLockHandle;
    }
    return *this;
}

FileLock::Result FileLock::acquire(const ZString& lockPath, int waitMs)
{
    // An earlier lock is dropped first, even if the new attempt then fails.
    release();
    const uint32_t started = platform::systemMilliseconds();
    int pauseMs = 1;
    for (;;)
    {
        const platform::LockHandle opened = platform::openForLock(lockPath);
        if (opened == platform::kNoLockHandle)
            return Result::kCannotOpen;
        const platform::LockAttempt attempt = platform::tryLockExclusive(opened);
        if (attempt == platform::LockAttempt::kFailed)
        {
            platform::closeLockHandle(opened);
            return Result::kCannotOpen;
        }
        if (attempt == platform::LockAttempt::kLocked)
        {
            platform::FileStatus locked;
            platform::FileStatus named;
            // Example: we open the old file, its writer renames a new one over the path and
            // unlocks, and our lock is granted on the old file. The identities differ, so the loop
            // opens the path again.
            if (platform::lockedFileStatus(opened, locked) && platform::fileStatus(lockPath, true, named) &&
                locked.sameFileAs(named))
            {
                handle = opened;
                status = locked;
                path = lockPath;
                return Result::kLocked;
            }
        }
        // Busy, or replaced between the open and the grant (then the file that has the name now
        // is locked at once).
        platform::closeLockHandle(opened);
        // Checked after a try, so waitMs 0 still makes one attempt. The unsigned difference stays
        // right when the counter wraps.
        if (static_cast<int>(platform::systemMilliseconds() - started) >= waitMs)
            return Result::kBusy;
        if (attempt == platform::LockAttempt::kBusy)
        {
            platform::sleepMilliseconds(pauseMs);
            // Pauses run 1, 2, 4, 8, 16, then 20 ms.
            pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
        }
    }
}

bool FileLock::adopt(platform::LockHandle lockedHandle, const ZString& lockedPath)
{
    release();
    platform::FileStatus locked;
    if (lockedHandle == platform::kNoLockHandle || !platform::lockedFileStatus(lockedHandle, locked))
    {
        platform::closeLockHandle(lockedHandle);
        return false;
    }
    handle = lockedHandle;
    status = locked;
    path = lockedPath;
    return true;
}

void FileLock::release()
{
    platform::closeLockHandle(handle);
    // Status and path keep their old values, so readers must check isHeld first.
    handle = platform::kNoLockHandle;
}

bool FileLock::lockedStatus(platform::FileStatus& lockedStatus) const
{
    if (!isHeld())
        return false;
    lockedStatus = status;
    return true;
}

bool FileLock::readContent(uint8_t*& data, int& length) const
{
    data = nullptr;
    length = 0;
    if (!isHeld() || status.size < 0 || status.size > kMaxWholeFileSize)
        return false;
    // The extra byte gives an empty file a one-byte buffer; a failed allocation returns null
    // instead of throwing.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(status.size) + 1]);
    if (bytes == nullptr || !platform::readLockedFile(handle, path, bytes.get(), status.size))
        return false;
    data = bytes.release();
    length = static_cast<int>(status.size);
    return true;
}

} // namespace Zarn
