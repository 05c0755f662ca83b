// The Win32 side of the platform layer: drive roots, UTF-16 paths, the module's resources and
// thread priorities. The platform-independent behaviour is covered by the shared suites.
#ifdef _WIN32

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
            EXPECT_EQ(test::readFile(report.tempPath), "new\n");
        }
    }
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
