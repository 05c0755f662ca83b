// The Win32 side of the platform layer: drive roots, UTF-16 paths, the module's resources and
// thread priorities. The platform-independent behaviour is covered by the shared suites.
#ifdef _WIN32

#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/Files.h"
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Zarn;
using Zarn::test::TempFolder;

namespace
{

bool existsForJuce(const ZString& path)
{
    return juce::File(juce::String::fromUTF8(path.text())).existsAsFile();
}

bool isDrivePath(const ZString& path)
{
    return path.length() >= 3 && path.text()[1] == ':' && path.text()[2] == '\\';
}

std::wstring wide(const ZString& path)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(path.toWide()));
}

// The file's access list as text; empty when it cannot be read.
std::wstring accessListText(const ZString& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t* text = nullptr;
    std::wstring result;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr))
    {
        result = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

// Whether another program that locks the lock's byte range, as Windows programs and file servers
// do, gets it now (it lets go at once).
bool locksBytesAsWindowsDoes(const ZString& path)
{
    const HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                        FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED place = {};
    place.OffsetHigh = 0x40000000; // byte 2^62
    const bool locked = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place);
    if (locked)
        ::UnlockFileEx(handle, 0, 1, 0, &place);
    ::CloseHandle(handle);
    return locked;
}

bool setAgeSeconds(const ZString& path, int64_t seconds)
{
    const HANDLE handle = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart -= static_cast<uint64_t>(seconds) * 10000000u;
    FILETIME then = { ticks.LowPart, ticks.HighPart };
    const bool set = ::SetFileTime(handle, nullptr, nullptr, &then) != 0;
    ::CloseHandle(handle);
    return set;
}

// The lock holder tool as a process of its own: takes the lock on path and keeps it until this
// object goes.
class LockHolder
{
public:
    explicit LockHolder(const ZString& path)
    {
        SECURITY_ATTRIBUTES inherit = { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr;
        if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) || !::CreatePipe(&inRead, &input, &inherit, 0))
            return;
        ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + wide(ZARN_LOCK_HOLDER) + L"\" \"" + wide(path) + L"\"";
        PROCESS_INFORMATION process = {};
        if (::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        {
            ::CloseHandle(process.hThread);
            child = process.hProcess;
        }
        ::CloseHandle(outWrite);
        ::CloseHandle(inRead);
        char c = 0;
        DWORD got = 0;
        while (::ReadFile(outRead, &c, 1, &got, nullptr) && got == 1 && c != '\n')
            if (c != '\r')
                line += c;
        ::CloseHandle(outRead);
    }
    ~LockHolder()
    {
        if (input != nullptr)
            ::CloseHandle(input); // the holder lets go at the end of its input
        if (child != nullptr)
        {
            ::WaitForSingleObject(child, 10000);
            ::CloseHandle(child);
        }
    }
    const std::string& firstLine() const { return line; }

private:
    HANDLE input = nullptr;
    HANDLE child = nullptr;
    std::string line;
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};

} // namespace

TEST(WindowsPlatform, RootsAreTheDrivesAndTheLoneBackslash)
{
    for (const char* root : { "\\", "C:", "c:\\", "Z:\\", "a:" })
    {
        EXPECT_TRUE(platform::isRootPath(root)) << root;
        EXPECT_TRUE(createFolderPath(root)) << root;
    }
    for (const char* other : { "", "/", "\\\\", "C", "C:\\dir", "1:", "CC:", ":\\", "C:/" })
        EXPECT_FALSE(platform::isRootPath(other)) << other;
}

TEST(WindowsPlatform, NonAsciiNamesReachTheFileSystem)
{
    TempFolder dir;
    const ZString folder = dir.file("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC");
    const ZString file = folder + "\\\xF0\x9F\x94\x91 key.zovk";
    ASSERT_TRUE(createFolderPath(folder));
    EXPECT_TRUE(platform::folderExists(folder));

    FILE* created = platform::createFileExclusive(file);
    ASSERT_NE(created, nullptr);
    EXPECT_GE(std::fputs("data", created), 0);
    EXPECT_TRUE(platform::flushToDisk(created));
    std::fclose(created);
    EXPECT_TRUE(existsForJuce(file)); // JUCE finds it by the same UTF-16 name
    EXPECT_TRUE(platform::fileExists(file));
    EXPECT_EQ(platform::createFileExclusive(file), nullptr);
    EXPECT_EQ(platform::createFileExclusive(folder), nullptr);

    const ZString renamed = folder + "\\\xC3\xA9t\xC3\xA9.zovp";
    ASSERT_TRUE(test::writeFile(dir.file("plain"), "old"));
    EXPECT_TRUE(platform::renameFile(file, renamed));
    EXPECT_TRUE(existsForJuce(renamed));
    EXPECT_FALSE(platform::fileExists(file));
    EXPECT_TRUE(platform::renameFile(dir.file("plain"), renamed)); // replaces the target
    FILE* opened = platform::openFile(renamed, "rb");
    ASSERT_NE(opened, nullptr);
    char content[8] = {};
    EXPECT_EQ(std::fread(content, 1, sizeof(content), opened), 3u);
    std::fclose(opened);
    EXPECT_STREQ(content, "old");

    EXPECT_TRUE(platform::copyPermissions(renamed, dir.file("any")));
    EXPECT_FALSE(platform::copyPermissions(dir.file("missing"), renamed));
    EXPECT_EQ(platform::openFile(folder, "rb"), nullptr);
    EXPECT_FALSE(platform::deleteFile(folder));
    EXPECT_TRUE(platform::deleteFile(renamed));
    EXPECT_FALSE(platform::deleteFile(renamed));
}

TEST(WindowsPlatform, FoldersAreDrivePaths)
{
    const ZString program = platform::executableFilePath();
    EXPECT_TRUE(program.endsWithIgnoreCase("\\base_tests.exe")) << program.text();
    EXPECT_TRUE(platform::fileExists(program));

    const ZString temp = platform::temporaryFolder();
    EXPECT_TRUE(isDrivePath(temp)) << temp.text();
    EXPECT_EQ(temp.text()[temp.length() - 1], '\\');
    EXPECT_TRUE(platform::folderExists(temp));

    for (const ZString& folder : { platform::userAppDataFolder(), platform::commonAppDataFolder(),
                                   platform::userDocumentsFolder() })
    {
        EXPECT_TRUE(isDrivePath(folder)) << folder.text();
        EXPECT_NE(folder.text()[folder.length() - 1], '\\') << folder.text();
    }
}

TEST(WindowsPlatform, ResourcesComeFromTheProgramsOwnModule)
{
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(platform::findResource("PNG", "ZARN_TEST_IMAGE", data, size));
    const std::string expected = test::readFile(test::dataFile("windows\\resource.bin"));
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(data, expected.data(), size), 0);

    EXPECT_TRUE(loadResource("PNG2X", "ZARN_TEST_EMPTY", data, size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(platform::findResource("PNG2X", "ZARN_TEST_IMAGE", data, size));
    EXPECT_FALSE(platform::findResource("PNG", "NO_SUCH_IMAGE", data, size));
}

TEST(ThreadedWindowsPlatform, ThreadsRunWithTheFivePriorities)
{
    struct Probe
    {
        std::atomic<int> priority { 12345 };
        platform::Event done;
    };
    const struct
    {
        int requested;
        int expected;
    } cases[] = {
        { 0, THREAD_PRIORITY_NORMAL },        { 1, THREAD_PRIORITY_HIGHEST },
        { 2, THREAD_PRIORITY_TIME_CRITICAL }, { 3, THREAD_PRIORITY_LOWEST },
        { 4, THREAD_PRIORITY_IDLE },          { 7, THREAD_PRIORITY_NORMAL },
    };
    for (const auto& c : cases)
    {
        Probe probe;
        ASSERT_NE(platform::startThread(
                      [](void* raw) {
                          auto* p = static_cast<Probe*>(raw);
                          p->priority = ::GetThreadPriority(::GetCurrentThread());
                          p->done.signal();
                      },
                      &probe, 64 * 1024, c.requested),
                  0u);
        ASSERT_TRUE(probe.done.wait(5000));
        EXPECT_EQ(probe.priority.load(), c.expected) << "priority " << c.requested;
        platform::sleepMilliseconds(5); // let the thread leave before probe goes
    }
}

// A replaced file keeps what Windows keeps beside its content: its attributes (hidden, archive,
// ...) and its access list stay those of the file, not of the temporary copy.
TEST(WindowsPlatform, AReplacedFileKeepsItsAttributes)
{
    TempFolder folder;
    const ZString path = folder.file("p.zovp");
    ASSERT_TRUE(test::writeFile(path, "old\n"));
    const std::wstring wide(reinterpret_cast<const wchar_t*>(path.toWide()));
    ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const ReplaceWriter write = [](FILE* file) { return std::fputs("new\n", file) >= 0; };
    ASSERT_EQ(replaceFileChecked(path, write, nullptr), ReplaceResult::kReplaced);
    EXPECT_EQ(test::readFile(path), "new\n");
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// ReplaceFileW failing with 1176 or 1177 has moved the target away already: the new content
// takes the empty name, or, when it cannot, stays in the temporary file, which is never deleted.
// A file that another program holds is tried again for a few seconds.
TEST(WindowsPlatform, AFailedReplaceNeverLosesTheFile)
{
    struct Case
    {
        const char* name;
        unsigned long error;
        int failures;
        ReplaceResult expected;
    };
    const Case cases[] = {
        { "1176, then the move works", ERROR_UNABLE_TO_MOVE_REPLACEMENT, 1, ReplaceResult::kReplaced },
        { "1177, then the move works", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1, ReplaceResult::kReplaced },
        { "1177, and the move keeps failing", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 100000, ReplaceResult::kKeptAside },
        { "held by a scanner for a while", ERROR_SHARING_VIOLATION, 8, ReplaceResult::kReplaced },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(test::writeFile(path, "old\n"));
        const ReplaceWriter write = [](FILE* file) { return std::fputs("new\n", file) >= 0; };
        ReplaceReport report;
        platform::failNextReplaces(c.error, c.failures);
        EXPECT_EQ(replaceFileChecked(path, write, nullptr, {}, &report), c.expected);
        platform::failNextReplaces(0, 0);
        if (c.expected == ReplaceResult::kReplaced)
        {
            EXPECT_EQ(test::readFile(path), "new\n");
            EXPECT_FALSE(platform::fileExists(report.tempPath));
        }
        else
        {
            // Kept under a name of its own, which no clean-up of temporary files takes.
            EXPECT_FALSE(platform::fileExists(report.tempPath));
            EXPECT_EQ(test::readFile(report.keptPath), "new\n");
            const ZString start = path + ".zarnkept-";
            EXPECT_TRUE(report.keptPath.length() == start.length() + 6 &&
                        report.keptPath.slice(0, start.length()).equals(start))
                << report.keptPath.text();
            EXPECT_FALSE(isReplaceTempName(report.keptPath));
        }
        if (c.error == ERROR_SHARING_VIOLATION)
            continue;
        // With the target moved away, whoever else could read the project can read its new
        // version: not the private temporary file's owner-only access list, but what the folder
        // gives new files.
        const ZString kept = c.expected == ReplaceResult::kReplaced ? path : report.keptPath;
        FILE* fresh = platform::createFileExclusive(folder.file("fresh"));
        ASSERT_NE(fresh, nullptr);
        std::fclose(fresh);
        EXPECT_EQ(accessListText(kept), accessListText(folder.file("fresh")));
    }
}

// A writer's lock is a byte-range lock on the file itself, which every process honours (other
// sessions and, through the file server, other machines): another process finds it busy, a
// program that locks the same bytes cannot, and a replace under it still works while the lock
// moves to the new file.
TEST(WindowsPlatform, TheLockHoldsBetweenProcessesAndAllowsTheReplace)
{
    TempFolder folder;
    const ZString path = folder.file("p.zovp");
    ASSERT_TRUE(test::writeFile(path, "old\n"));
    {
        LockHolder other(path);
        ASSERT_EQ(other.firstLine(), "locked");
        FileLock mine;
        EXPECT_EQ(mine.acquire(path, 50), FileLock::Result::kBusy);
    }

    FileLock mine;
    ASSERT_EQ(mine.acquire(path, 0), FileLock::Result::kLocked);
    EXPECT_EQ(LockHolder(path).firstLine(), "busy");
    EXPECT_FALSE(locksBytesAsWindowsDoes(path));
    EXPECT_EQ(test::readFile(path), "old\n"); // readers are not kept out

    platform::FileStatus read;
    ASSERT_TRUE(mine.lockedStatus(read));
    ReplaceOptions options;
    options.unchangedSince = &read;
    options.heldLock = &mine;
    const ReplaceWriter write = [](FILE* file) { return std::fputs("new\n", file) >= 0; };
    ASSERT_EQ(replaceFileChecked(path, write, nullptr, options), ReplaceResult::kReplaced);
    EXPECT_EQ(test::readFile(path), "new\n");
    EXPECT_TRUE(mine.isHeld());
    EXPECT_EQ(LockHolder(path).firstLine(), "busy");
    mine.release();
    EXPECT_EQ(LockHolder(path).firstLine(), "locked");
    EXPECT_TRUE(locksBytesAsWindowsDoes(path));
}

// A temporary file of ours left by a crash an hour ago is removed; the owner check reads the
// file's owner, which needs the right to read its security information.
TEST(WindowsPlatform, AStaleTemporaryFileOfTheUserIsRemoved)
{
    TempFolder folder;
    const ZString stale = folder.file("p.zovp_tmpAbC123.zarntmp");
    const ZString fresh = folder.file("q.zovp_tmpAbC123.zarntmp");
    const ZString kept = folder.file("p.zovp.zarnkept-AbC123");
    for (const ZString& name : { stale, fresh, kept })
        ASSERT_TRUE(test::writeFile(name, "x"));
    for (const ZString& name : { stale, kept })
        ASSERT_TRUE(setAgeSeconds(name, 2 * kStaleTempAgeSeconds));
    EXPECT_EQ(removeStaleTempFiles(folder.path()), 1);
    EXPECT_FALSE(platform::fileExists(stale));
    EXPECT_TRUE(platform::fileExists(fresh));
    EXPECT_TRUE(platform::fileExists(kept));
}

// A link at a name the program derived (followLinks false) is replaced itself; what it pointed
// at stays as it was.
TEST(WindowsPlatform, ALinkNotFollowedIsReplacedItself)
{
    TempFolder folder;
    const ZString victim = folder.file("victim.txt");
    const ZString link = folder.file("c.zove");
    ASSERT_TRUE(test::writeFile(victim, "precious\n"));
    const std::wstring wideLink(reinterpret_cast<const wchar_t*>(link.toWide()));
    const std::wstring wideVictim(reinterpret_cast<const wchar_t*>(victim.toWide()));
    ::CreateSymbolicLinkW(wideLink.c_str(), wideVictim.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(wideLink.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system makes no symbolic links here (Wine before 9, or no privilege)";
    ReplaceOptions options;
    options.followLinks = false;
    const ReplaceWriter write = [](FILE* file) { return std::fputs("container\n", file) >= 0; };
    ASSERT_EQ(replaceFileChecked(link, write, nullptr, options), ReplaceResult::kReplaced);
    EXPECT_EQ(test::readFile(victim), "precious\n");
    EXPECT_EQ(test::readFile(link), "container\n");
    EXPECT_EQ(::GetFileAttributesW(wideLink.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

// Files for the owner only (key files) carry an access list of their own that admits the user
// and the system alone, whatever the folder would give them. Wine keeps no access lists of its
// own: it shows one made from the Unix permissions, which must then admit nobody else either.
TEST(WindowsPlatform, OwnerOnlyFilesAdmitTheUserAlone)
{
    TempFolder folder;
    const ZString path = folder.file("k.zovk");
    FILE* file = platform::createOwnerOnlyFileExclusive(path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::wstring wide(reinterpret_cast<const wchar_t*>(path.toWide()));
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                      nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(acl, nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD length = 0;
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length));
    ::CloseHandle(token);
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    const bool underWine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;

    int userEntries = 0;
    for (DWORD i = 0; i < acl->AceCount; ++i)
    {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &ace));
        if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        wchar_t* text = nullptr;
        ::ConvertSidToStringSidW(sid, &text);
        const std::wstring name = text != nullptr ? text : L"?";
        ::LocalFree(text);
        if (::EqualSid(sid, user))
        {
            ++userEntries;
        }
        else if (allowed->Mask != 0)
        {
            // Wine's view of a Unix mode names the system and the administrators beside the
            // owner; nobody else may be admitted.
            EXPECT_TRUE(underWine && (name == L"S-1-5-18" || name == L"S-1-5-32-544"))
                << "admits " << std::string(name.begin(), name.end());
        }
    }
    EXPECT_GE(userEntries, 1);
    if (!underWine)
    {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the folder's entries would be inherited";
    }
    ::LocalFree(descriptor);
}

TEST(WindowsPlatform, LoginNameIsTheAccountsName)
{
    // The session's USERNAME names the same account (Wine: the Unix user).
    const char* expected = std::getenv("USERNAME");
    ASSERT_NE(expected, nullptr);
    const ZString login = platform::userLoginName();
    EXPECT_FALSE(login.isEmpty());
    EXPECT_TRUE(login.equalsIgnoreCase(expected)) << login.text() << " vs " << expected;
}

TEST(WindowsPlatform, ClockTicksInMilliseconds)
{
    // The smallest step between readings: 1 ms with the raised timer resolution, about 16 ms
    // with the default tick. Preemption only makes steps longer, never shorter.
    uint32_t smallestStep = 1000;
    uint32_t last = platform::systemMilliseconds();
    const uint32_t start = last;
    while (last - start < 100 && smallestStep > 1)
    {
        const uint32_t now = platform::systemMilliseconds();
        if (now != last)
        {
            if (now - last < smallestStep)
                smallestStep = now - last;
            last = now;
        }
    }
    EXPECT_EQ(smallestStep, 1u);
}

#endif // _WIN32
