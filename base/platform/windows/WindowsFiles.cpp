#include "base/platform/Platform.h"
#include "base/platform/windows/WideText.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <new>
#include <utility>
#include <vector>
#include <string>

namespace
{

DWORD attributesOf(const Zarn::ZString& path)
{
    if (path.isEmpty())
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(Zarn::platform::WideText(path).get());
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The attributes SetFileAttributesW takes (read-only targets are never replaced).
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_TEMPORARY;

// A C stream over a handle; the handle is closed (and a new file deleted) when that fails.
FILE* streamFor(HANDLE handle, int flags, const char* mode, const wchar_t* deleteOnFailure)
{
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0)
    {
        ::CloseHandle(handle);
        if (deleteOnFailure != nullptr)
            ::DeleteFileW(deleteOnFailure);
        return nullptr;
    }
    FILE* file = ::_fdopen(fd, mode);
    if (file == nullptr)
    {
        ::_close(fd);
        if (deleteOnFailure != nullptr)
            ::DeleteFileW(deleteOnFailure);
    }
    return file;
}

// Lets a file take the access list its folder gives new files again (after a private create).
bool inheritFolderAccess(const wchar_t* path)
{
    ACL empty;
    if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION))
        return false;
    return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, &empty, nullptr) == ERROR_SUCCESS;
}

// An access list text granting this process's user alone full access, or empty when the user
// cannot be told. Named by the user's own SID: not every system resolves the "owner rights" SID.
std::wstring ownerOnlyAccessText()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::wstring();
    std::wstring text;
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD length = 0;
    wchar_t* sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid))
    {
        text = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return text;
}

// 100-ns ticks of a FILETIME.
int64_t ticksOf(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// This process's user as a SID, copied from its token; empty when it cannot be told.
std::string currentUserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::string();
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD length = 0;
    std::string sid;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length))
    {
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
        sid.assign(static_cast<const char*>(user), ::GetLengthSid(user));
    }
    ::CloseHandle(token);
    return sid;
}

// Whether the file behind handle is owned by this process's user.
bool ownedByCurrentUser(HANDLE handle)
{
    static const std::string user = currentUserSid();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() || ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                          nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = owner != nullptr && ::EqualSid(owner, const_cast<char*>(user.data()));
    ::LocalFree(descriptor);
    return same;
}

void fillStatus(HANDLE handle, Zarn::platform::FileStatus& status)
{
    using Kind = Zarn::platform::FileStatus::Kind;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        status.kind = Kind::folder;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        status.kind = Kind::link;
    else
        status.kind = ::GetFileType(handle) == FILE_TYPE_DISK ? Kind::regular : Kind::other;
    status.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    status.device = info.dwVolumeSerialNumber;
    status.fileNumber = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status.modifiedNs = ticksOf(info.ftLastWriteTime) * 100;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    status.ageSeconds = (ticksOf(now) - ticksOf(info.ftLastWriteTime)) / 10000000;
    status.ownedByUser = ownedByCurrentUser(handle);
}

// How long a lock looks for a file whose name is empty, as in the middle of another's replace.
constexpr int kMissingNameWaitMs = 100;

// A file lock: the session's mutex for the file, and the file's status when it was opened.
struct LockState
{
    HANDLE mutex;
    Zarn::platform::FileStatus status;
    bool owned = false;
};

// The files this thread holds locked (by volume and number): a mutex lets its owner in again,
// a file lock must not.
thread_local std::vector<std::pair<uint64_t, uint64_t>> lockedByThisThread;

bool lockedHere(const LockState* lock)
{
    for (const auto& file : lockedByThisThread)
        if (file.first == lock->status.device && file.second == lock->status.fileNumber)
            return true;
    return false;
}

void rememberLocked(const LockState* lock)
{
    lockedByThisThread.emplace_back(lock->status.device, lock->status.fileNumber);
}

Zarn::platform::LockHandle handleOf(LockState* lock)
{
    return lock == nullptr ? Zarn::platform::kNoLockHandle : reinterpret_cast<Zarn::platform::LockHandle>(lock);
}

LockState* stateOf(Zarn::platform::LockHandle handle)
{
    return handle == Zarn::platform::kNoLockHandle ? nullptr : reinterpret_cast<LockState*>(handle);
}

void forgetLocked(const LockState* lock)
{
    for (auto it = lockedByThisThread.begin(); it != lockedByThisThread.end(); ++it)
        if (it->first == lock->status.device && it->second == lock->status.fileNumber)
        {
            lockedByThisThread.erase(it);
            return;
        }
}

// A test's request that the next replaces fail (see failNextReplaces).
std::atomic<int> failingReplaces { 0 };
std::atomic<unsigned long> failingReplaceError { 0 };

// Leaves the files as ReplaceFileW leaves them when it fails with error, and says so.
Zarn::platform::ReplaceOutcome failReplaceAsAsked(const wchar_t* target, unsigned long error)
{
    using Outcome = Zarn::platform::ReplaceOutcome;
    ::SetLastError(error);
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
    {
        // Without a backup name both leave the target moved away (deleted here).
        ::DeleteFileW(target);
        ::SetLastError(error);
        return Outcome::kTargetMoved;
    }
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION
               ? Outcome::kRetry
               : Outcome::kFailed;
}

} // namespace

namespace Zarn::platform
{

bool fileExists(const ZString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool fileExistsSettled(const ZString& path)
{
    // About 7 ms in all, paid only for a name that stays missing.
    for (int pauseMs = 1; pauseMs <= 4; pauseMs *= 2)
    {
        if (fileExists(path))
            return true;
        sleepMilliseconds(pauseMs);
    }
    return fileExists(path);
}

bool folderExists(const ZString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FILE* openFile(const ZString& path, const char* mode)
{
    if (path.isEmpty() || mode == nullptr)
        return nullptr;
    return ::_wfopen(WideText(path).get(), WideText(mode).get());
}

FILE* createFileExclusive(const ZString& path)
{
    if (path.isEmpty())
        return nullptr;
    const WideText widePath(path);
    // CREATE_NEW fails when anything, file or folder, already has the name.
    const HANDLE handle = ::CreateFileW(widePath.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0)
    {
        ::CloseHandle(handle);
        ::DeleteFileW(widePath.get());
        return nullptr;
    }
    FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr)
    {
        ::_close(fd);
        ::DeleteFileW(widePath.get());
    }
    return file;
}

FILE* createOwnerOnlyFileExclusive(const ZString& path)
{
    // The same protected, user-only access list as a private temporary file; it stays.
    return createPrivateFile(path);
}

bool createFolder(const ZString& path)
{
    return !path.isEmpty() && ::CreateDirectoryW(WideText(path).get(), nullptr) != 0;
}

bool deleteFile(const ZString& path)
{
    return !path.isEmpty() && ::DeleteFileW(WideText(path).get()) != 0;
}

bool renameFile(const ZString& from, const ZString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    return ::MoveFileExW(WideText(from).get(), WideText(to).get(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool flushToDisk(FILE* file)
{
    if (file == nullptr || std::fflush(file) != 0)
        return false;
    const intptr_t handle = ::_get_osfhandle(::_fileno(file));
    return handle != -1 && ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool copyPermissions(const ZString& from, const ZString& to)
{
    // Windows files carry no permission bits; the access lists stay those of the folder.
    return attributesOf(from) != INVALID_FILE_ATTRIBUTES && !to.isEmpty();
}

FILE* openRegularFile(const ZString& path)
{
    if (path.isEmpty())
        return nullptr;
    const HANDLE handle = ::CreateFileW(WideText(path).get(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // Pipes and character devices (CON, COM1, ...) are not files to read whole.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
    {
        ::CloseHandle(handle);
        return nullptr;
    }
    return streamFor(handle, _O_RDONLY | _O_BINARY, "rb", nullptr);
}

bool mayWriteFile(const ZString& path)
{
    // Sharing, attributes and access lists all decide: only an open for writing tells.
    FILE* file = openFile(path, "r+b");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

bool isRegularFile(const ZString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int64_t fileSize(FILE* file)
{
    if (file == nullptr)
        return -1;
    const __int64 size = ::_filelengthi64(::_fileno(file));
    return size < 0 ? -1 : static_cast<int64_t>(size);
}

ZString resolveLinks(const ZString& path)
{
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    const HANDLE handle = ::CreateFileW(WideText(path).get(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ZString();
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    ::CloseHandle(handle);
    if (length == 0 || length >= MAX_PATH * 4)
        return ZString();
    const wchar_t* text = buffer;
    if (std::wcsncmp(text, L"\\\\?\\", 4) == 0 && text[5] == L':')
        text += 4; // "\\?\C:\..." names the same file as "C:\..."
    return ZString(reinterpret_cast<const WideChar*>(text));
}

int maxFileNameUnits(const ZString& folder)
{
    // NTFS, FAT32 and exFAT all allow 255 UTF-16 units per name.
    constexpr int kNameUnits = 255;
    // Paths reach the system without the long-path prefix: the whole path, the folder's full form
    // and a separator before the name, stays below MAX_PATH units (the terminator takes the last).
    const WideText name(folder.isEmpty() ? ZString(".") : folder);
    const DWORD folderUnits = ::GetFullPathNameW(name.get(), 0, nullptr, nullptr);
    if (folderUnits == 0)
        return kNameUnits;
    // folderUnits counts the terminator, which stands for the separator here.
    return std::min(kNameUnits, MAX_PATH - 1 - static_cast<int>(folderUnits));
}

int fileNameUnits(const ZString& name)
{
    return name.isEmpty() ? 0 : static_cast<int>(std::wcslen(WideText(name).get()));
}

bool mayCreateIn(const ZString& folder)
{
    const ZString name = folder.isEmpty() ? ZString(".") : folder;
    if (!folderExists(name))
        return false;
    // Asking for the right to add a file checks the folder's access list and a write-protected
    // volume; the handle is closed at once and nothing is created.
    const HANDLE handle = ::CreateFileW(WideText(name).get(), FILE_ADD_FILE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(handle);
    return true;
}

FILE* createPrivateFile(const ZString& path)
{
    if (path.isEmpty())
        return nullptr;
    const WideText widePath(path);
    // Protected access list: the owner alone, until giveFinalAttributes or replaceFile set the
    // final one.
    static const std::wstring accessText = ownerOnlyAccessText();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES security = { sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE };
    if (!accessText.empty() &&
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(accessText.c_str(), SDDL_REVISION_1, &descriptor,
                                                               nullptr))
        security.lpSecurityDescriptor = descriptor;
    // Read access too: the finished content is read back through the same handle.
    const HANDLE handle = ::CreateFileW(widePath.get(), GENERIC_READ | GENERIC_WRITE, 0, &security, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (descriptor != nullptr)
        ::LocalFree(descriptor);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return streamFor(handle, _O_RDWR | _O_BINARY, "w+b", widePath.get());
}

bool finishTempFile(FILE* file, const ZString& tempPath, const FileStatus* target, bool* groupKept)
{
    const bool flushed = flushTempFile(file, tempPath, target, groupKept);
    return closeTempFile(file, tempPath, target) && flushed;
}

bool flushTempFile(FILE* file, const ZString&, const FileStatus*, bool* groupKept)
{
    if (groupKept != nullptr)
        *groupKept = true;
    return file != nullptr && flushToDisk(file);
}

bool closeTempFile(FILE* file, const ZString& tempPath, const FileStatus* target)
{
    if (file == nullptr)
        return false;
    // The access list is set by name, which the open handle (shared with nobody) would block.
    const bool done = (std::fclose(file) == 0) && !tempPath.isEmpty();
    // An existing target gives its attributes and access list in replaceFile; a new file takes
    // what its folder gives new files.
    return done && (target != nullptr || inheritFolderAccess(WideText(tempPath).get()));
}

ReplaceOutcome replaceFile(const ZString& tempPath, const ZString& target)
{
    if (tempPath.isEmpty() || target.isEmpty())
        return ReplaceOutcome::kFailed;
    const WideText wideTemp(tempPath);
    const WideText wideTarget(target);
    if (failingReplaces > 0)
    {
        --failingReplaces;
        return failReplaceAsAsked(wideTarget.get(), failingReplaceError);
    }
    if (attributesOf(target) == INVALID_FILE_ATTRIBUTES)
        return ::MoveFileExW(wideTemp.get(), wideTarget.get(), 0) != 0 ? ReplaceOutcome::kReplaced
                                                                       : ReplaceOutcome::kRetry;
    // ReplaceFileW keeps the target's access list, creation time and streams, and on Windows its
    // attributes; not every implementation keeps those, so they are given back when lost.
    const DWORD kept = attributesOf(target) & kSettableAttributes;
    if (!::ReplaceFileW(wideTarget.get(), wideTemp.get(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr))
    {
        const DWORD error = ::GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            return ReplaceOutcome::kTargetMoved;
        return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION
                   ? ReplaceOutcome::kRetry
                   : ReplaceOutcome::kFailed;
    }
    if ((attributesOf(target) & kSettableAttributes) != kept)
        ::SetFileAttributesW(wideTarget.get(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
    return ReplaceOutcome::kReplaced;
}

void failNextReplaces(unsigned long errorCode, int count)
{
    failingReplaceError = errorCode;
    failingReplaces = count;
}

bool fileStatus(const ZString& path, bool followLinks, FileStatus& status)
{
    status = FileStatus();
    if (path.isEmpty())
        return false;
    // No access asked: the status of a file that others hold open is still told.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = ::CreateFileW(WideText(path).get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    fillStatus(handle, status);
    ::CloseHandle(handle);
    return status.kind != FileStatus::Kind::missing;
}

LockHandle lockOpenFile(FILE*)
{
    // The lock is a handle opened by name with its own sharing: the caller opens one.
    return kNoLockHandle;
}

bool mayRenameOver(const ZString&, const FileStatus&)
{
    return true;
}

LockHandle openForLock(const ZString& path)
{
    // The file itself is not held open: Windows refuses to replace a file that any handle has
    // open. The lock is a named mutex of the session, named by the file's volume and number,
    // which a replace hands on to the new file with its name (the replacement keeps its number).
    // A replace by another writer may leave the name empty for a moment (ReplaceFileW is not one
    // step everywhere): a missing file is looked for again briefly before it counts as missing.
    FileStatus status;
    for (int waitedMs = 0; !fileStatus(path, true, status) && waitedMs < kMissingNameWaitMs; waitedMs += 2)
        ::Sleep(2);
    if (status.kind != FileStatus::Kind::regular)
        return kNoLockHandle;
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\ZarnFileLock-%08llx-%016llx",
                  static_cast<unsigned long long>(status.device), static_cast<unsigned long long>(status.fileNumber));
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr)
        return kNoLockHandle;
    auto* lock = new (std::nothrow) LockState { mutex, status };
    if (lock == nullptr)
        ::CloseHandle(mutex);
    return handleOf(lock);
}

LockAttempt tryLockExclusive(LockHandle handle)
{
    LockState* lock = stateOf(handle);
    if (lock == nullptr || lock->owned)
        return lock == nullptr ? LockAttempt::kFailed : LockAttempt::kBusy;
    // A writer that died holding the lock leaves it abandoned: then it is ours.
    const DWORD waited = ::WaitForSingleObject(lock->mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
    {
        // A mutex is taken again by the thread that holds it: a second lock of this thread on
        // the same file must wait like any other writer.
        if (lockedHere(lock))
        {
            ::ReleaseMutex(lock->mutex);
            return LockAttempt::kBusy;
        }
        lock->owned = true;
        rememberLocked(lock);
        return LockAttempt::kLocked;
    }
    return waited == WAIT_TIMEOUT ? LockAttempt::kBusy : LockAttempt::kFailed;
}

bool lockedFileStatus(LockHandle handle, FileStatus& status)
{
    const LockState* lock = stateOf(handle);
    status = lock != nullptr ? lock->status : FileStatus();
    return lock != nullptr;
}

bool readLockedFile(LockHandle handle, const ZString& path, uint8_t* data, int64_t size)
{
    // The lock is a mutex, not an open file: the content is read through a handle of its own.
    if (stateOf(handle) == nullptr || size < 0)
        return false;
    FILE* file = openRegularFile(path);
    if (file == nullptr)
        return false;
    const bool read = size == 0 || std::fread(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    std::fclose(file);
    return read;
}

void closeLockHandle(LockHandle handle)
{
    LockState* lock = stateOf(handle);
    if (lock == nullptr)
        return;
    if (lock->owned)
    {
        forgetLocked(lock);
        ::ReleaseMutex(lock->mutex);
    }
    ::CloseHandle(lock->mutex);
    delete lock;
}

void listFolderFiles(const ZString& folder, void (*visit)(const ZString& name, void* context), void* context)
{
    if (folder.isEmpty())
        return;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(WideText(folder.withTrailingBackslash() + "*").get(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            visit(ZString(reinterpret_cast<const WideChar*>(entry.cFileName)), context);
    while (::FindNextFileW(find, &entry));
    ::FindClose(find);
}

bool readFolderFiles(const ZString& folder, bool (*visit)(const ZString& name, void* context), void* context)
{
    if (folder.isEmpty())
        return false;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(WideText(folder.withTrailingBackslash() + "*").get(), &entry);
    // A folder without even "." (a drive's empty root) reports no file found.
    if (find == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && folderExists(folder);
    do
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            && !visit(ZString(reinterpret_cast<const WideChar*>(entry.cFileName)), context))
            break;
    while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return true;
}

bool isRootPath(const ZString& path)
{
    const char* text = path.text();
    switch (path.length())
    {
        case 1: return text[0] == '\\';
        case 2: return isDriveLetter(text[0]) && text[1] == ':';
        case 3: return isDriveLetter(text[0]) && text[1] == ':' && text[2] == '\\';
        default: return false;
    }
}

} // namespace Zarn::platform
