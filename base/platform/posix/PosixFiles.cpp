#include "base/platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool statPath(const Zarn::ZString& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(path.text(), &info) == 0;
}

// The process's file-creation mask without changing it (umask() itself would race with other
// threads creating files); 022 when the system does not say.
mode_t readUmask()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    mode_t mask = 022;
    if (status == nullptr)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
    {
        unsigned int value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1)
        {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// Read once: the mask is set by whoever starts the program, which never changes it, and a batch
// creates thousands of files.
mode_t currentUmask()
{
    static const mode_t mask = readUmask();
    return mask;
}

// The account the program runs as does not change while it runs: asked once, not per status.
uid_t effectiveUser()
{
    static const uid_t user = ::geteuid();
    return user;
}

int64_t nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void fillStatus(const struct stat& info, Zarn::platform::FileStatus& status)
{
    using Kind = Zarn::platform::FileStatus::Kind;
    status.kind = S_ISREG(info.st_mode)   ? Kind::regular
                  : S_ISDIR(info.st_mode) ? Kind::folder
                  : S_ISLNK(info.st_mode) ? Kind::link
                                          : Kind::other;
    status.size = static_cast<int64_t>(info.st_size);
    status.mode = info.st_mode & 07777;
    status.ownerId = info.st_uid;
    status.groupId = info.st_gid;
    status.ownedByUser = info.st_uid == effectiveUser();
    status.device = static_cast<uint64_t>(info.st_dev);
    status.fileNumber = static_cast<uint64_t>(info.st_ino);
    status.modifiedNs = nanoseconds(info.st_mtim);
    status.changedNs = nanoseconds(info.st_ctim);
    status.ageSeconds = static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(info.st_mtime);
}

// A test's request that the next replaces fail (see failNextReplaces).
std::atomic<int> failingReplaces { 0 };
std::atomic<int> failingReplaceErrno { 0 };

} // namespace

namespace Zarn::platform
{

bool fileExists(const ZString& path)
{
    struct stat info;
    if (statPath(path, info))
        return !S_ISDIR(info.st_mode);
    // A dangling symbolic link still occupies the name.
    return !path.isEmpty() && ::lstat(path.text(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool folderExists(const ZString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

FILE* openFile(const ZString& path, const char* mode)
{
    if (path.isEmpty())
        return nullptr;
    FILE* file = std::fopen(path.text(), mode);
    if (file == nullptr)
        return nullptr;
    // fopen accepts folders here; the program treats them as unopenable, as Windows does.
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode))
    {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

namespace
{

FILE* createExclusive(const ZString& path, mode_t mode, bool forReading = false)
{
    if (path.isEmpty())
        return nullptr;
    const int access = forReading ? O_RDWR : O_WRONLY;
    const int fd = ::open(path.text(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, forReading ? "w+b" : "wb");
    if (file == nullptr)
    {
        ::close(fd);
        ::unlink(path.text());
    }
    return file;
}

} // namespace

FILE* createFileExclusive(const ZString& path)
{
    return createExclusive(path, 0666);
}

FILE* createOwnerOnlyFileExclusive(const ZString& path)
{
    return createExclusive(path, 0600);
}

bool createFolder(const ZString& path)
{
    return !path.isEmpty() && ::mkdir(path.text(), 0777) == 0;
}

bool fileExistsSettled(const ZString& path)
{
    return fileExists(path);
}

bool deleteFile(const ZString& path)
{
    return !path.isEmpty() && ::unlink(path.text()) == 0;
}

bool renameFile(const ZString& from, const ZString& to)
{
    return !from.isEmpty() && !to.isEmpty() && std::rename(from.text(), to.text()) == 0;
}

bool flushToDisk(FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    int result;
    do
        result = ::fsync(::fileno(file));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool syncFolder(const ZString& folder)
{
    const int fd = ::open(folder.isEmpty() ? "." : folder.text(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may write but not read cannot be opened for the flush: nothing more to do.
    if (fd < 0)
        return errno == EACCES;
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    // Some file systems (a few network and FUSE ones) take no flush of a folder.
    if (result != 0 && (error == EINVAL || error == ENOTSUP || error == EBADF))
        return true;
    errno = error;
    return result == 0;
}

bool copyPermissions(const ZString& from, const ZString& to)
{
    struct stat info;
    return statPath(from, info) && !to.isEmpty() && ::chmod(to.text(), info.st_mode & 07777) == 0;
}

bool isRootPath(const ZString& path)
{
    return path.equals("/");
}

FILE* openRegularFile(const ZString& path)
{
    if (path.isEmpty())
        return nullptr;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.text(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

bool mayWriteFile(const ZString& path)
{
    // The effective ids, as an open would use them.
    return !path.isEmpty() && ::faccessat(AT_FDCWD, path.text(), W_OK, AT_EACCESS) == 0;
}

bool isRegularFile(const ZString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISREG(info.st_mode);
}

int64_t fileSize(FILE* file)
{
    struct stat info;
    if (file == nullptr || ::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

ZString resolveLinks(const ZString& path)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(path.text(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char* resolved = ::realpath(path.text(), nullptr);
    if (resolved == nullptr)
        return ZString();
    const ZString result(resolved);
    std::free(resolved);
    return result;
}

FILE* createPrivateFile(const ZString& path)
{
    return createExclusive(path, 0600, true);
}

bool mayCreateIn(const ZString& folder)
{
    // The effective ids, as the create itself is judged; a read-only mount answers EROFS.
    const char* name = folder.isEmpty() ? "." : folder.text();
    return folderExists(name) && ::faccessat(AT_FDCWD, name, W_OK | X_OK, AT_EACCESS) == 0;
}

int maxFileNameUnits(const ZString& folder)
{
    const char* name = folder.isEmpty() ? "." : folder.text();
    const long perName = ::pathconf(name, _PC_NAME_MAX);
    // A longer path is refused whole (ENAMETOOLONG), whatever its names.
    const int pathRoom = PATH_MAX - 1 - (folder.isEmpty() ? 0 : folder.length() + 1);
    return std::min(perName > 0 ? static_cast<int>(std::min(perName, long(INT_MAX))) : NAME_MAX, pathRoom);
}

int fileNameUnits(const ZString& name)
{
    return name.length();
}

bool finishTempFile(FILE* file, const ZString& tempPath, const FileStatus* target, bool* groupKept)
{
    const bool flushed = flushTempFile(file, tempPath, target, groupKept);
    return closeTempFile(file, tempPath, target) && flushed;
}

bool closeTempFile(FILE* file, const ZString&, const FileStatus*)
{
    return file != nullptr && std::fclose(file) == 0;
}

bool flushTempFile(FILE* file, const ZString& tempPath, const FileStatus* target, bool* groupKept)
{
    if (groupKept != nullptr)
        *groupKept = true;
    if (file == nullptr)
        return false;
    // Through the descriptor: the name sits in a folder others may write, and could meanwhile
    // be a link planted to make us change another file.
    const int fd = ::fileno(file);
    bool done = !tempPath.isEmpty();
    if (done && target == nullptr)
        done = ::fchmod(fd, 0666 & ~currentUmask()) == 0;
    else if (done)
    {
        // Owner first: changing it may clear set-id bits that the mode then restores. Only a
        // privileged process may give a file away; others can still give it the target's group
        // when they belong to it.
        if (::fchown(fd, target->ownerId, target->groupId) != 0)
        {
            if (errno != EPERM)
                done = false;
            else if (::fchown(fd, static_cast<uid_t>(-1), target->groupId) != 0)
            {
                if (errno != EPERM)
                    done = false;
                else if (groupKept != nullptr)
                    *groupKept = false;
            }
        }
        done = done && ::fchmod(fd, target->mode) == 0;
    }
    return flushToDisk(file) && done;
}

ReplaceOutcome replaceFile(const ZString& tempPath, const ZString& target)
{
    if (failingReplaces > 0)
    {
        --failingReplaces;
        errno = failingReplaceErrno;
        return ReplaceOutcome::kFailed;
    }
    return renameFile(tempPath, target) ? ReplaceOutcome::kReplaced : ReplaceOutcome::kFailed;
}

void failNextReplaces(unsigned long errorCode, int count)
{
    failingReplaceErrno = static_cast<int>(errorCode);
    failingReplaces = count;
}

bool fileStatus(const ZString& path, bool followLinks, FileStatus& status)
{
    status = FileStatus();
    struct stat info;
    if (path.isEmpty() || (followLinks ? ::stat(path.text(), &info) : ::lstat(path.text(), &info)) != 0)
        return false;
    fillStatus(info, status);
    return true;
}

bool mayRenameOver(const ZString& folder, const FileStatus& target)
{
    if (target.kind == FileStatus::Kind::missing)
        return true;
    struct stat info;
    if (!statPath(folder.isEmpty() ? ZString(".") : folder, info))
        return false;
    if ((info.st_mode & S_ISVTX) == 0)
        return true;
    // The effective id judges the rename; root holds the right to replace any user's file.
    const uid_t user = ::geteuid();
    return user == 0 || target.ownerId == user || info.st_uid == user;
}

LockHandle openForLock(const ZString& path)
{
    if (path.isEmpty())
        return kNoLockHandle;
    // O_NONBLOCK: a FIFO planted at the name must not hold us up; only regular files are locked,
    // and only a regular file is opened for writing (below).
    const int fd = ::open(path.text(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return kNoLockHandle;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return kNoLockHandle;
    }
    // On NFS the kernel grants flock's exclusive lock as a byte-range lock, which needs a
    // descriptor open for writing. Opening changes nothing (no O_TRUNC, no O_CREAT, no write).
    // A file we may not write keeps the read-only descriptor: its exclusive lock holds on local
    // file systems, and it is never replaced (mayReplace refuses it).
    const int writable = ::open(path.text(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat writableInfo;
    if (writable < 0)
        return fd;
    if (::fstat(writable, &writableInfo) != 0 || writableInfo.st_dev != info.st_dev ||
        writableInfo.st_ino != info.st_ino)
    {
        // Replaced between the two opens: the lock's own check of the name sees that.
        ::close(writable);
        return fd;
    }
    ::close(fd);
    return writable;
}

LockAttempt tryLockExclusive(LockHandle handle)
{
    // flock, not fcntl: its lock belongs to this open file, so two threads of one process
    // exclude each other too, and closing another descriptor of the file (a reader's) keeps it.
    int result;
    do
        result = ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    // NFS refuses the exclusive lock to a read-only descriptor (a file we may not write): a
    // shared one keeps writers out just as well while we read it, and such a file is never
    // replaced, so two readers holding it at once lose nothing.
    if (result != 0 && errno == EBADF && (::fcntl(static_cast<int>(handle), F_GETFL) & O_ACCMODE) == O_RDONLY)
        do
            result = ::flock(static_cast<int>(handle), LOCK_SH | LOCK_NB);
        while (result != 0 && errno == EINTR);
    if (result == 0)
        return LockAttempt::kLocked;
    return errno == EWOULDBLOCK ? LockAttempt::kBusy : LockAttempt::kFailed;
}

bool lockedFileStatus(LockHandle handle, FileStatus& status)
{
    status = FileStatus();
    struct stat info;
    if (handle == kNoLockHandle || ::fstat(static_cast<int>(handle), &info) != 0)
        return false;
    fillStatus(info, status);
    return true;
}

LockHandle lockOpenFile(FILE* file)
{
    if (file == nullptr)
        return kNoLockHandle;
    // A second descriptor of the same open file: the lock stays when the stream is closed.
    const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return kNoLockHandle;
    if (tryLockExclusive(fd) != LockAttempt::kLocked)
    {
        ::close(fd);
        return kNoLockHandle;
    }
    return fd;
}

void closeLockHandle(LockHandle handle)
{
    if (handle != kNoLockHandle)
        ::close(static_cast<int>(handle));
}

bool readLockedFile(LockHandle handle, const ZString&, uint8_t* data, int64_t size)
{
    if (handle == kNoLockHandle || size < 0)
        return false;
    int64_t done = 0;
    while (done < size)
    {
        const ssize_t got = ::pread(static_cast<int>(handle), data + done, static_cast<size_t>(size - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

void listFolderFiles(const ZString& folder, void (*visit)(const ZString& name, void* context), void* context)
{
    DIR* dir = folder.isEmpty() ? nullptr : ::opendir(folder.text());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        if (entry->d_type == DT_DIR)
            continue;
        visit(ZString(entry->d_name), context);
    }
    ::closedir(dir);
}

bool readFolderFiles(const ZString& folder, bool (*visit)(const ZString& name, void* context), void* context)
{
    DIR* dir = folder.isEmpty() ? nullptr : ::opendir(folder.text());
    if (dir == nullptr)
        return false;
    const ZString prefix = folder.withTrailingBackslash();
    while (const dirent* entry = ::readdir(dir))
    {
        if (entry->d_type == DT_DIR)
            continue;
        // Only a link, or an entry whose type the file system does not report, costs a status call.
        if ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && folderExists(prefix + entry->d_name))
            continue;
        if (!visit(ZString(entry->d_name), context))
            break;
    }
    ::closedir(dir);
    return true;
}

} // namespace Zarn::platform
