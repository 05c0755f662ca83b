/*
 * Calls the platform layer directly and compares its answers with what is really on disk, in
 * memory or on the clock. The file tests build names in a TempFolder, then check return values
 * together with file contents, so that a refused call is also shown to have changed nothing. The
 * thread tests hand a struct on the test's own stack to startThread and never join; they poll an
 * atomic that the worker sets last, and must not return before it is set.
 */
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

// Symbolic links and permission bits are POSIX matters: creating a link on Windows needs a
// privilege that ordinary accounts lack, and Windows files have no mode bits. Those checks run on
// POSIX only; WindowsPlatformTest.cpp covers the Win32 side's own behaviour.

using namespace Zarn;
using Zarn::test::TempFolder;

TEST(PlatformFiles, KindsOfNames)
{
    TempFolder dir;
    const ZString file = dir.file("a.txt");
    ASSERT_TRUE(test::writeFile(file, "x"));

    EXPECT_TRUE(platform::fileExists(file));
    EXPECT_FALSE(platform::folderExists(file));
    EXPECT_TRUE(platform::folderExists(dir.path()));
    EXPECT_FALSE(platform::fileExists(dir.path()));
    EXPECT_FALSE(platform::fileExists(dir.file("missing")));
    // An empty name is neither a file nor a folder.
    EXPECT_FALSE(platform::fileExists(ZString()));
    EXPECT_FALSE(platform::folderExists(ZString()));

    // A folder cannot be opened as a file.
    EXPECT_EQ(platform::openFile(dir.path(), "rb"), nullptr);
    // On POSIX, a plain fopen of a folder for reading can succeed and fail only at the first read,
    // so the null above is openFile's own rule. This second open shows that it does not refuse
    // everything.
    FILE* opened = platform::openFile(file, "rb");
    ASSERT_NE(opened, nullptr);
    std::fclose(opened);
#ifndef _WIN32
    const ZString dangling = dir.file("dangling");
    ASSERT_EQ(::symlink(dir.file("missing").text(), dangling.text()), 0);
    // The link itself is judged, not its target; a check that followed it would report nothing
    // here.
    EXPECT_TRUE(platform::fileExists(dangling)); // the name is taken
#endif
}

TEST(PlatformFiles, ExclusiveCreateRefusesEveryExistingName)
{
    TempFolder dir;
    const ZString file = dir.file("taken");
    ASSERT_TRUE(test::writeFile(file, "old"));
#ifndef _WIN32
    // The target does not exist, so a create that followed the link would make it.
    const ZString link = dir.file("link");
    ASSERT_EQ(::symlink(dir.file("target").text(), link.text()), 0);
    EXPECT_EQ(platform::createFileExclusive(link), nullptr);
    EXPECT_FALSE(platform::fileExists(dir.file("target"))); // nothing written through the link
#endif

    EXPECT_EQ(platform::createFileExclusive(file), nullptr);
    EXPECT_EQ(platform::createFileExclusive(dir.path()), nullptr);
    // Shows that the refused create did not empty the file first.
    EXPECT_EQ(test::readFile(file), "old");

    const ZString fresh = dir.file("fresh");
    FILE* created = platform::createFileExclusive(fresh);
    ASSERT_NE(created, nullptr);
    EXPECT_GE(std::fputs("new", created), 0); // any non-negative value is success
    // Needs the stream still open, so it comes before fclose.
    EXPECT_TRUE(platform::flushToDisk(created));
    std::fclose(created);
    EXPECT_EQ(test::readFile(fresh), "new");
}

TEST(PlatformFiles, FolderRenameDeleteAndPermissions)
{
    TempFolder dir;
    const ZString sub = dir.file("sub");
    EXPECT_TRUE(platform::createFolder(sub));
    EXPECT_FALSE(platform::createFolder(sub)); // already there
    // Only the last level is created, so a missing parent is a failure; createFolderPath is the
    // call that builds whole chains.
    EXPECT_FALSE(platform::createFolder(dir.file("no/such/parent")));

    const ZString from = dir.file("from");
    const ZString to = dir.file("to");
    ASSERT_TRUE(test::writeFile(from, "payload"));
    ASSERT_TRUE(test::writeFile(to, "replaced"));
#ifndef _WIN32
    // The two modes differ in the group's read bit, so the copy has something to change. chmod
    // sets them exactly, whatever the umask.
    ASSERT_EQ(::chmod(from.text(), 0640), 0);
    ASSERT_EQ(::chmod(to.text(), 0600), 0);
    EXPECT_TRUE(platform::copyPermissions(from, to));
    struct stat info;
    ASSERT_EQ(::stat(to.text(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif

    // The target exists already and is replaced in one call. Repeating the call below fails
    // because the source name is gone.
    EXPECT_TRUE(platform::renameFile(from, to));
    EXPECT_FALSE(platform::fileExists(from));
    EXPECT_EQ(test::readFile(to), "payload");
    EXPECT_FALSE(platform::renameFile(from, to));

    EXPECT_TRUE(platform::deleteFile(to));
    EXPECT_FALSE(platform::deleteFile(to));
    EXPECT_FALSE(platform::deleteFile(sub)); // folders are not files
}

TEST(PlatformFiles, RootPathAndProgramFile)
{
#ifndef _WIN32
    // Only the single slash counts. Drive letters and backslashes are ordinary characters in POSIX
    // names.
    EXPECT_TRUE(platform::isRootPath("/"));
    for (const char* other : { "", "//", "/tmp", "C:", "\\" })
        EXPECT_FALSE(platform::isRootPath(other)) << other;
#endif

    const ZString program = platform::executableFilePath();
    EXPECT_TRUE(platform::fileExists(program)) << program.text();
    const ZString temp = platform::temporaryFolder();
    // Guards the index on the next line, which would be -1 for an empty text.
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_EQ(temp.text()[temp.length() - 1], kPathSeparator);
    EXPECT_TRUE(platform::folderExists(temp));
}

TEST(PlatformSystem, RandomBytesAndDate)
{
    // Both buffers start as zeros, so a call that reported success without filling them would
    // leave them equal and fail the comparison.
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_TRUE(platform::secureRandomBytes(a, sizeof(a)));
    ASSERT_TRUE(platform::secureRandomBytes(b, sizeof(b)));
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
    EXPECT_TRUE(platform::secureRandomBytes(a, 0));

    const platform::LocalDate date = platform::localDate();
    // The year is complete and months count from 1, unlike struct tm, which counts years from 1900
    // and months from 0.
    EXPECT_GE(date.year, 2024);
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);
    EXPECT_GE(date.day, 1);
    EXPECT_LE(date.day, 31);
}

TEST(PlatformSystem, FindsResourcesOfTheRegisteredTable)
{
    const void* data = nullptr;
    size_t size = 0;
    static const char png[] = "png bytes";
    // Both entries share name and bytes but not size (9 and 3), so a size of 3 proves that the
    // type was compared too.
    static const platform::Resource table[] = {
        { "PNG", "LOGO", png, sizeof(png) - 1 },
        { "PNG2X", "LOGO", png, 3 },
    };
    platform::registerResources(table, 2);
    ASSERT_TRUE(platform::findResource("PNG2X", "LOGO", data, size));
    // The pointer is the registered one: the data is handed out in place, not copied.
    EXPECT_EQ(data, png);
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(platform::findResource("PNG", "OTHER", data, size));
    EXPECT_FALSE(platform::findResource("JPG", "LOGO", data, size));
}

TEST(ThreadedPlatform, EventIsAutoResetAndTimesOut)
{
    platform::Event event;
    uint32_t before = platform::systemMilliseconds();
    EXPECT_FALSE(event.wait(60));
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 54 gives 60.
    const uint32_t waited = platform::systemMilliseconds() - before;
    // One millisecond less than asked allows for the counter's rounding; the upper bound leaves
    // room for a busy machine.
    EXPECT_GE(waited, 59u);
    EXPECT_LT(waited, 500u);

    event.signal();
    event.signal(); // signals do not add up
    // A wait of 0 only polls. The first takes the signal and resets the event, so the second finds
    // nothing despite two signals.
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));

    struct Shared
    {
        platform::Event event;
        std::atomic<bool> signalled { false };
        std::atomic<bool> finished { false };
    } shared;
    // Read before the thread starts, so the worker's whole 50 ms sleep falls inside the measured
    // time.
    before = platform::systemMilliseconds();
    const uintptr_t handle = platform::startThread(
        [](void* raw) {
            auto* s = static_cast<Shared*>(raw);
            platform::sleepMilliseconds(50);
            // Set before the signal, so whoever wakes from the wait is sure to see it.
            s->signalled = true;
            s->event.signal();
            s->finished = true; // the thread's last touch of shared
        },
        &shared, 256 * 1024, 3);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(shared.event.wait(-1));
    EXPECT_TRUE(shared.signalled.load());
    EXPECT_GE(platform::systemMilliseconds() - before, 45u);
    // The wait can return while the worker is still inside signal(). Leaving now would destroy
    // shared under it.
    while (!shared.finished.load())
        platform::sleepMilliseconds(1);
}

TEST(ThreadedPlatform, CriticalSectionIsRecursiveAndExclusive)
{
    struct Shared
    {
        platform::CriticalSection lock;
        // A plain int on purpose: only the lock protects it, so a lock that let two threads in
        // could lose increments.
        int counter = 0;
        std::atomic<int> done { 0 };
    } shared;
    auto work = [](void* raw) {
        auto* s = static_cast<Shared*>(raw);
        for (int i = 0; i < 10000; ++i)
        {
            platform::ScopedLock outer(s->lock);
            // Leaving the inner scope must not free the lock while the outer one still holds it.
            platform::ScopedLock inner(s->lock); // the same thread may enter again
            ++s->counter;
        }
        ++s->done;
    };
    for (int priority : { 0, 1, 4 }) // raising may be refused: the thread still starts
        ASSERT_NE(platform::startThread(work, &shared, 0, priority), 0u);
    // Each worker counts itself done after its last unlock, so shared may go away once all three
    // have.
    while (shared.done.load() < 3)
        platform::sleepMilliseconds(1);
    platform::ScopedLock lock(shared.lock);
    // Three threads of 10000 rounds each. Getting the lock here also shows that the workers
    // released it as often as they took it.
    EXPECT_EQ(shared.counter, 30000);
}
