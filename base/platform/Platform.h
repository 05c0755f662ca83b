#pragma once

// The operating-system services the program needs, behind one small interface:
// platform/posix/ implements it on Linux, platform/windows/ with the Win32 API.
// Paths are ZString texts in the platform's form (kPathSeparator).

#include "base/ZString.h"
#include "base/ZStringList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Zarn::platform
{

// ---- Files and folders -------------------------------------------------------------

bool fileExists(const ZString& path);   // an existing file that is not a folder
// The same for a name another writer may be replacing the file under: on Windows a replace
// (ReplaceFileW) takes the old file away before the new one has the name, so a missing name is
// asked again a few times within some milliseconds; on POSIX a rename replaces at once.
bool fileExistsSettled(const ZString& path);
bool folderExists(const ZString& path); // an existing folder
// fopen through the system's form of the path; modes as the C library's ("rb", "wb", ...).
FILE* openFile(const ZString& path, const char* mode);
// Creates a new file for writing; fails if anything (file, folder, link) has that name.
FILE* createFileExclusive(const ZString& path);
// The same for a file only its owner may read (secrets): mode 0600 on POSIX, on Windows a
// protected access list naming the user alone (the folder's inherited list may admit others).
FILE* createOwnerOnlyFileExclusive(const ZString& path);
bool createFolder(const ZString& path);   // one level; false when it cannot be made
bool deleteFile(const ZString& path);
// Renames, replacing an existing target file.
bool renameFile(const ZString& from, const ZString& to);
// Flushes the C stream and asks the system to put the file's data on disk.
bool flushToDisk(FILE* file);
// Puts the folder's own entries (the names given, renamed and removed in it) on disk; the
// current folder for an empty path. True too where the file system offers no such flush, or the
// folder may be written but not opened for it: its names are then as durable as it makes them.
bool syncFolder(const ZString& folder);
// Copies the permission bits of one file to another (no-op where files have none).
bool copyPermissions(const ZString& from, const ZString& to);
// True for a path that is a root: "/" on POSIX; "\", "X:" and "X:\" on Windows.
bool isRootPath(const ZString& path);

// Whether two paths name the same file by their text: exact where the file system tells letter
// case apart (POSIX), ignoring case on Windows.
constexpr bool kPathsIgnoreCase =
#ifdef _WIN32
    true;
#else
    false;
#endif

// Opens a regular file for binary reading without blocking: FIFOs, devices and folders are
// refused (null), so nothing waits for a writer that never comes.
FILE* openRegularFile(const ZString& path);
// Whether the existing file path names may be opened for writing: its permissions, a read-only
// attribute or mount; asked without opening it where the system can tell.
bool mayWriteFile(const ZString& path);
// An existing regular file (following links); false for folders, FIFOs, devices.
bool isRegularFile(const ZString& path);
// The size of an open file in bytes (64-bit); -1 when the system cannot tell.
int64_t fileSize(FILE* file);
// The file a symbolic link finally points to (the path itself when it is no link); empty when
// the link cannot be resolved.
ZString resolveLinks(const ZString& path);
// Creates a new file that only the current user may open, for writing and reading back (after a
// seek); fails if anything has that name.
FILE* createPrivateFile(const ZString& path);
// Whether the running user may create a file in the existing folder now (permissions, a
// read-only file system), asked without creating anything; false when the folder is missing.
bool mayCreateIn(const ZString& folder);
// The longest name, in the units of fileNameUnits, that a new entry of folder may have: the file
// system's limit per name, and less where the whole path would pass the system's path limit.
int maxFileNameUnits(const ZString& folder);
// A name's length in the units the system's name limit counts: bytes on POSIX, UTF-16 units on
// Windows.
int fileNameUnits(const ZString& name);
// Calls visit with the name (not the path) of every entry of folder that is not a folder.
void listFolderFiles(const ZString& folder, void (*visit)(const ZString& name, void* context), void* context);
// Calls visit with the name of every entry of folder that is not a folder, links followed (a link
// to a folder is a folder), in the system's order, until visit returns false. One system call per
// batch of entries, not per entry, where the system tells an entry's type. False when the folder
// cannot be opened.
bool readFolderFiles(const ZString& folder, bool (*visit)(const ZString& name, void* context), void* context);

// ---- File status and locks ---------------------------------------------------------

// What one status call tells of a name or an open file.
struct FileStatus
{
    enum class Kind
    {
        missing,
        regular,
        folder,
        link, // only when links are not followed
        other, // FIFO, device, socket
    };
    Kind kind = Kind::missing;
    int64_t size = 0;
    uint32_t mode = 0;        // permission bits (POSIX; 0 on Windows)
    uint32_t ownerId = 0;     // owner and group (POSIX; 0 on Windows)
    uint32_t groupId = 0;
    bool ownedByUser = false; // owned by the account the program runs as
    uint64_t device = 0;      // device (volume) and file number tell which file it is
    uint64_t fileNumber = 0;
    int64_t modifiedNs = 0;   // last change of the content
    int64_t changedNs = 0;    // last change of content or attributes (0 where the system has none)
    int64_t ageSeconds = 0;   // since the last change of the content

    bool sameFileAs(const FileStatus& other) const
    {
        return kind != Kind::missing && device == other.device && fileNumber == other.fileNumber;
    }
    // The same file with the same size and change times: nobody wrote it in between.
    bool unchangedSince(const FileStatus& other) const
    {
        return sameFileAs(other) && kind == other.kind && size == other.size && modifiedNs == other.modifiedNs &&
               changedNs == other.changedNs;
    }
};

// The status of what path names; with followLinks false a final symbolic link is reported as
// a link. False, with kind missing, when nothing has that name or the system cannot tell.
bool fileStatus(const ZString& path, bool followLinks, FileStatus& status);

// Whether a rename in folder may put a new file in the place of the existing entry whose status
// is target: in a folder with the sticky bit (a shared temporary folder) only the entry's owner,
// the folder's owner or a privileged user may (POSIX); always on Windows.
bool mayRenameOver(const ZString& folder, const FileStatus& target);

// A handle held only to lock a file (never read or written through).
using LockHandle = intptr_t;
constexpr LockHandle kNoLockHandle = -1;
// Opens the regular file path names (following links) for locking; kNoLockHandle on failure.
LockHandle openForLock(const ZString& path);
enum class LockAttempt
{
    kLocked,
    kBusy,   // another handle holds the lock
    kFailed, // the system refused to lock
};
// Takes the exclusive lock of the handle's file without waiting. Every program that writes our
// files takes this lock the same way; it does not keep readers out.
LockAttempt tryLockExclusive(LockHandle handle);
// The status of the file a lock handle has open.
bool lockedFileStatus(LockHandle handle, FileStatus& status);
// A lock handle of its own on a file this process just created through file, locked at once
// (no other writer can know the file yet): saves opening it again by name. kNoLockHandle where
// the platform's lock needs a handle opened for it (Windows), or on failure.
LockHandle lockOpenFile(FILE* file);
// Closes the handle, which releases its lock.
void closeLockHandle(LockHandle handle);
// Reads the first size bytes of the locked file (path names it) into data: through the lock's
// own descriptor where the lock holds the file open (POSIX), else through a new handle. False
// when fewer bytes could be read.
bool readLockedFile(LockHandle handle, const ZString& path, uint8_t* data, int64_t size);

// Finishes a temporary file written through file: gives it the permissions and owner (group
// alone where only that may be given) of target, or those of a new file in its folder when target
// is null; flushes it to disk and closes it (file is closed whatever the result). groupKept, when
// given, is false when the target's group could not be kept. False when anything failed.
bool finishTempFile(FILE* file, const ZString& tempPath, const FileStatus* target, bool* groupKept = nullptr);
// The same in two steps, so that the content can be read back through file in between:
// flushTempFile gives the attributes it can give an open file and puts the content on disk (file
// stays open); closeTempFile closes file and gives what only a closed file can take. Each false
// when anything failed; closeTempFile closes file whatever the result.
bool flushTempFile(FILE* file, const ZString& tempPath, const FileStatus* target, bool* groupKept = nullptr);
bool closeTempFile(FILE* file, const ZString& tempPath, const FileStatus* target);
// How replacing a file ended.
enum class ReplaceOutcome
{
    kReplaced,
    kRetry,       // held by another program for now (sharing, access): worth another try
    kFailed,      // the target is as it was, the temporary file still in its place
    kTargetMoved, // the system moved the target away but could not put the temporary file in its
                  // place: the temporary file holds the only copy of the new content
};
// Puts tempPath in the place of target in one step; an existing target's attributes and access
// lists stay those of the target (Windows), its link count and path stay (POSIX rename). A link
// at target is itself replaced.
ReplaceOutcome replaceFile(const ZString& tempPath, const ZString& target);
// Makes the next count calls of replaceFile fail as the system does with errorCode (Windows:
// ERROR_UNABLE_TO_MOVE_REPLACEMENT, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, ERROR_SHARING_VIOLATION),
// leaving the files as such a failure leaves them. For tests; no effect elsewhere.
void failNextReplaces(unsigned long errorCode, int count);

// ---- Folders -----------------------------------------------------------------------

ZString temporaryFolder();          // with a trailing separator; empty when unknown
ZString executableFilePath();       // the running program's file; empty on failure
ZString userAppDataFolder();        // no trailing separator
ZString commonAppDataFolder();      // no trailing separator
ZString userDocumentsFolder();      // as the operating system names it

// ---- The user ----------------------------------------------------------------------

ZString userFullName();             // the account's full name; empty when it has none
ZString userLoginName();            // the account's login name; empty when unknown

// ---- Time --------------------------------------------------------------------------

uint32_t systemMilliseconds();      // 32-bit monotonic millisecond clock, wraps
void sleepMilliseconds(int ms);

struct LocalDate
{
    int year = 0;
    int month = 0; // 1-12
    int day = 0;   // 1-31
};
LocalDate localDate();

// ---- Threads -----------------------------------------------------------------------

using ThreadFunction = void (*)(void* argument);

// Priorities: 0 normal, 1 highest, 2 time-critical, 3 lowest, 4 idle; others normal.
// Returns an opaque non-zero handle, 0 when the thread cannot be created. The thread is
// detached: nobody joins it.
uintptr_t startThread(ThreadFunction function, void* argument, int stackSize, int priority);
uintptr_t currentThreadId();

// Auto-reset event: one wait consumes one signal.
class Event
{
public:
    Event();
    ~Event();
    void signal();
    // Waits at most timeoutMs (negative: forever); true when signalled.
    bool wait(int timeoutMs);

private:
    struct State;
    State* state;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

// Recursive lock.
class CriticalSection
{
public:
    CriticalSection();
    ~CriticalSection();
    void enter();
    void exit();

private:
    struct State;
    State* state;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
};

class ScopedLock
{
public:
    explicit ScopedLock(CriticalSection& section) : lock(section) { lock.enter(); }
    ~ScopedLock() { lock.exit(); }

private:
    CriticalSection& lock;
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
};

// ---- Interruption ------------------------------------------------------------------

// How the user or the system asked the program to stop.
enum class Interruption
{
    kNone,
    kInterrupt, // SIGINT; Windows: Ctrl+C, Ctrl+Break
    kTerminate, // SIGTERM; Windows: the console window closed, logging off, shutting down
};
// From now on an interruption only sets a flag (interruptionRequested) instead of ending the
// process, so the work in progress can finish; a second one ends the process at once with its
// interruptionExitCode. The handler does only async-signal-safe work. An interrupt the process
// was started ignoring (POSIX) stays ignored.
void catchInterruptions();
// The first interruption since catchInterruptions; kNone when none came. Any thread may ask.
Interruption interruptionRequested();
// The exit code of a run an interruption ended, as shells report a signal: 130 for an interrupt
// (128 + SIGINT), 143 for a request to end (128 + SIGTERM); 0 for none.
constexpr int interruptionExitCode(Interruption interruption)
{
    return interruption == Interruption::kInterrupt ? 130 : interruption == Interruption::kTerminate ? 143 : 0;
}

// ---- Loadable modules --------------------------------------------------------------

// A shared library loaded at run time (dlopen, LoadLibraryW); opaque.
using ModuleHandle = void*;
// Loads the library at path and resolves its symbols now; null, with error set to the system's
// reason, when it cannot be loaded.
ModuleHandle loadModule(const ZString& path, ZString& error);
// The address of the function the module exports under name; null when it has none.
void* moduleFunction(ModuleHandle module, const char* name);
// Lets go of a module loadModule gave; its functions must no longer be called.
void unloadModule(ModuleHandle module);

// ---- Secrets -----------------------------------------------------------------------

// Writes prompt to standard error and reads one line from standard input with the terminal's
// echo off, then restores the echo. Only when standard input is a terminal (a console on
// Windows): false at once otherwise, and when the read fails. The line, without its end, goes to
// buffer as UTF-8 (length bytes, NUL-terminated); a longer line than capacity - 1 bytes fails.
// The caller wipes buffer.
bool readHiddenLine(const char* prompt, char* buffer, size_t capacity, size_t& length);
// The value of the environment variable name as UTF-8 in buffer (length bytes, NUL-terminated),
// for a secret the caller wipes after use; false when it is not set or longer than capacity - 1.
bool environmentSecret(const char* name, char* buffer, size_t capacity, size_t& length);

// ---- Other -------------------------------------------------------------------------

// Cryptographically secure random bytes from the system; false when unavailable.
bool secureRandomBytes(void* buffer, size_t count);
// The program's arguments as UTF-8 texts, the program's own name first (on Windows read from
// the wide command line, since argv holds the ANSI code page's approximation).
ZStringList commandLineArguments(int argc, char** argv);
// The value of the environment variable name as UTF-8 text (on Windows read in UTF-16); false
// when it is not set.
bool environmentVariable(const ZString& name, ZString& value);
// Whether the C stream is connected to a terminal (a console window on Windows).
bool isTerminal(FILE* stream);
// Makes a write to a pipe whose reader has gone fail (EPIPE) instead of ending the process
// (SIGPIPE), so the program can finish its files; Windows has no such signal.
void ignoreBrokenPipe();
// One line to the debug output channel (standard error here).
void debugOutput(const ZString& line);
// An embedded resource of the program by type and name; data stays valid for the process.
bool findResource(const char* type, const char* name, const void*& data, size_t& size);

// Where the program's file has no resource section, its embedded data registers itself as a
// table of these once at start-up; table must stay valid for the process.
struct Resource
{
    const char* type;
    const char* name;
    const void* data;
    size_t size;
};
void registerResources(const Resource* table, size_t count);

} // namespace Zarn::platform
