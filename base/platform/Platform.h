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
bool folderExists(const ZString& path); // an existing folder
// fopen through the system's form of the path; modes as the C library's ("rb", "wb", ...).
FILE* openFile(const ZString& path, const char* mode);
// Creates a new file for writing; fails if anything (file, folder, link) has that name.
FILE* createFileExclusive(const ZString& path);
// The same for a file only its owner may read (secrets); on Windows the folder's inherited
// permissions apply, which in the user's own folders leave out other users.
FILE* createOwnerOnlyFileExclusive(const ZString& path);
bool createFolder(const ZString& path);   // one level; false when it cannot be made
bool deleteFile(const ZString& path);
// Renames, replacing an existing target file.
bool renameFile(const ZString& from, const ZString& to);
// Flushes the C stream and asks the system to put the file's data on disk.
bool flushToDisk(FILE* file);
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
// An existing regular file (following links); false for folders, FIFOs, devices.
bool isRegularFile(const ZString& path);
// The size of an open file in bytes (64-bit); -1 when the system cannot tell.
int64_t fileSize(FILE* file);
// The file a symbolic link finally points to (the path itself when it is no link); empty when
// the link cannot be resolved.
ZString resolveLinks(const ZString& path);
// Creates a new file that only the current user may open; fails if anything has that name.
FILE* createPrivateFile(const ZString& path);
// Gives a finished temporary file the permissions (and, where allowed, the owner) the file it
// will replace has, or those of a new file in its folder when target does not exist.
bool giveFinalAttributes(const ZString& tempPath, const ZString& target);
// Puts tempPath in the place of target in one step; an existing target's attributes and access
// lists stay those of the target (Windows), its link count and path stay (POSIX rename).
bool replaceFile(const ZString& tempPath, const ZString& target);
// Calls visit with the name (not the path) of every entry of folder that is not a folder.
void listFolderFiles(const ZString& folder, void (*visit)(const ZString& name, void* context), void* context);
// Seconds since the file was last modified; false when it cannot be told.
bool fileAgeSeconds(const ZString& path, int64_t& seconds);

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

// ---- Other -------------------------------------------------------------------------

// Cryptographically secure random bytes from the system; false when unavailable.
bool secureRandomBytes(void* buffer, size_t count);
// The program's arguments as UTF-8 texts, the program's own name first (on Windows read from
// the wide command line, since argv holds the ANSI code page's approximation).
ZStringList commandLineArguments(int argc, char** argv);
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
