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
#include <string>

namespace
{

DWORD attributesOf(const Zarn::ZString& path)
{
    if (path.isEmpty())
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(Zarn::platform::WideText(path).get());
}

// Whether the name is a link (a symbolic link or a junction: a reparse point that stands for
// another name), not a file the system merely stores in its own way (cloud placeholders, dedup).
bool isLink(const wchar_t* path)
{
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(path, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(find);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(entry.dwReserved0);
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

// The byte the lock takes: far past any real content, so that no reader meets it (a byte-range
// lock on Windows keeps others from reading and writing the locked bytes only). Locking past
// the end of a file is allowed, and the file stays as it is.
constexpr uint64_t kLockOffset = uint64_t(1) << 62;

HANDLE handleOf(Zarn::platform::LockHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

OVERLAPPED lockPlace()
{
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(kLockOffset & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
    return place;
}

// A test's request that the next replaces fail (see failNextReplaces).
std::atomic<int> failingReplaces { 0 };
std::atomic<unsigned long> failingReplaceError { 0 };

// The target is gone and the temporary file will take its name, or stay as the only copy: it
// gets the access its folder gives new files, as a new file does, instead of the owner-only
// list it was made with (the target's own list went with the target).
Zarn::platform::ReplaceOutcome targetMoved(const wchar_t* temp)
{
    inheritFolderAccess(temp);
    return Zarn::platform::ReplaceOutcome::kTargetMoved;
}

// Leaves the files as ReplaceFileW leaves them when it fails with error, and says so.
Zarn::platform::ReplaceOutcome failReplaceAsAsked(const wchar_t* temp, const wchar_t* target, unsigned long error)
{
    using Outcome = Zarn::platform::ReplaceOutcome;
    ::SetLastError(error);
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
    {
        // Without a backup name both leave the target moved away (deleted here).
        ::DeleteFileW(target);
        const Outcome outcome = targetMoved(temp);
        ::SetLastError(error);
        return outcome;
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

bool syncFolder(const ZString& folder)
{
    // A folder opened for writing takes FlushFileBuffers on NTFS; where the volume refuses the
    // open or the flush, its journal alone keeps the names.
    const HANDLE handle = ::CreateFileW(WideText(folder.isEmpty() ? ZString(".") : folder).get(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = ::GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_PARAMETER;
    }
    const bool flushed = ::FlushFileBuffers(handle) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (flushed || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_INVALID_PARAMETER)
        return true;
    ::SetLastError(error);
    return false;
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
        return failReplaceAsAsked(wideTemp.get(), wideTarget.get(), failingReplaceError);
    }
    if (attributesOf(target) == INVALID_FILE_ATTRIBUTES)
        return ::MoveFileExW(wideTemp.get(), wideTarget.get(), 0) != 0 ? ReplaceOutcome::kReplaced
                                                                       : ReplaceOutcome::kRetry;
    // ReplaceFileW would write through a link; a rename replaces the link itself (callers that
    // follow links pass the file the link leads to).
    if (isLink(wideTarget.get()))
        return ::MoveFileExW(wideTemp.get(), wideTarget.get(), MOVEFILE_REPLACE_EXISTING) != 0
                   ? ReplaceOutcome::kReplaced
                   : ReplaceOutcome::kRetry;
    // ReplaceFileW keeps the target's access list, creation time and streams, and on Windows its
    // attributes; not every implementation keeps those, so they are given back when lost.
    const DWORD kept = attributesOf(target) & kSettableAttributes;
    if (!::ReplaceFileW(wideTarget.get(), wideTemp.get(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr))
    {
        const DWORD error = ::GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            return targetMoved(wideTemp.get());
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
    // Only the right to read the owner (READ_CONTROL), which no sharing mode refuses: the status
    // of a file that others hold open is still told. Where even that is denied, the status comes
    // without the owner (ownedByUser false).
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const WideText widePath(path);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = ::CreateFileW(widePath.get(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        handle = ::CreateFileW(widePath.get(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    fillStatus(handle, status);
    ::CloseHandle(handle);
    return status.kind != FileStatus::Kind::missing;
}

LockHandle lockOpenFile(FILE*)
{
    // ReplaceFileW opens the new file without sharing: no handle of ours may hold it open before
    // it has the target's name, so it is locked by name afterwards.
    return kNoLockHandle;
}

bool mayRenameOver(const ZString&, const FileStatus&)
{
    return true;
}

LockHandle openForLock(const ZString& path)
{
    if (path.isEmpty())
        return kNoLockHandle;
    // The lock is a byte-range lock on the file itself: the file system keeps it for every
    // session of the machine and a file server for every client of a share. The handle shares
    // reading, writing and deleting, so that readers, and ReplaceFileW, which moves a replaced
    // file away while others hold it open so, still do their work. A replace by another writer
    // may leave the name empty for a moment (ReplaceFileW is not one step everywhere), its old
    // file waiting for deletion or its new one held unshared: a file missing, refused or shared
    // out is asked for again briefly before the open counts as failed.
    const WideText widePath(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int waitedMs = 0;; waitedMs += 2)
    {
        handle = ::CreateFileW(widePath.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        const bool passing = error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED ||
                             error == ERROR_SHARING_VIOLATION;
        if (!passing || waitedMs >= kMissingNameWaitMs)
            break;
        ::Sleep(2);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return kNoLockHandle;
    FileStatus status;
    fillStatus(handle, status);
    if (status.kind != FileStatus::Kind::regular)
    {
        ::CloseHandle(handle);
        return kNoLockHandle;
    }
    return reinterpret_cast<LockHandle>(handle);
}

LockAttempt tryLockExclusive(LockHandle handle)
{
    if (handle == kNoLockHandle)
        return LockAttempt::kFailed;
    // A lock belongs to its handle: a second handle of the same thread waits like any writer.
    OVERLAPPED place = lockPlace();
    if (::LockFileEx(handleOf(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place))
        return LockAttempt::kLocked;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::kBusy : LockAttempt::kFailed;
}

bool lockedFileStatus(LockHandle handle, FileStatus& status)
{
    status = FileStatus();
    if (handle == kNoLockHandle)
        return false;
    fillStatus(handleOf(handle), status);
    return status.kind != FileStatus::Kind::missing;
}

bool readLockedFile(LockHandle handle, const ZString&, uint8_t* data, int64_t size)
{
    if (handle == kNoLockHandle || size < 0)
        return false;
    int64_t done = 0;
    while (done < size)
    {
        OVERLAPPED place = {};
        place.Offset = static_cast<DWORD>(static_cast<uint64_t>(done) & 0xffffffffu);
        place.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(done) >> 32);
        const DWORD piece = static_cast<DWORD>(std::min<int64_t>(size - done, 1 << 30));
        DWORD got = 0;
        if (!::ReadFile(handleOf(handle), data + done, piece, &got, &place) || got == 0)
            return false;
        done += got;
    }
    return true;
}

void closeLockHandle(LockHandle handle)
{
    if (handle == kNoLockHandle)
        return;
    // Released at once: closing alone leaves the unlock to the system's own time.
    OVERLAPPED place = lockPlace();
    ::UnlockFileEx(handleOf(handle), 0, 1, 0, &place);
    ::CloseHandle(handleOf(handle));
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
