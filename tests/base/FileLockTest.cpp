/*
 * Checks that FileLock keeps writers of one file apart, within a thread, between threads and
 * between processes. The lock belongs to the opened file and not to its name, so replacing the
 * file by a rename leaves the old lock behind unless the replace is given that lock to move. The
 * tests therefore compare the status of the locked file with that of the named one, and try a
 * second lock to see whether the first still holds. On POSIX systems, child processes under
 * another user id cover files that may only be read.
 */
#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <functional>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Zarn
{
namespace
{

TEST(FileLock, ASecondWriterWaitsForTheFirstAndIsToldWhenItGivesUp)
{
    test::TempFolder folder;
    const ZString path = folder.file("p.zovp");
    ASSERT_TRUE(test::writeFile(path, "x\n"));
    FileLock first;
    ASSERT_EQ(first.acquire(path, 0), FileLock::Result::kLocked);

    FileLock second;
    const uint32_t started = platform::systemMilliseconds();
    EXPECT_EQ(second.acquire(path, 100), FileLock::Result::kBusy);
    // Only the lower bound is checked: a loaded machine may take longer than 100 ms, but giving up
    // sooner would cut the promised wait short.
    EXPECT_GE(platform::systemMilliseconds() - started, 100u);
    EXPECT_FALSE(second.isHeld());
    // Readers are not kept out.
    EXPECT_EQ(test::readFile(path), "x\n");

    first.release();
    EXPECT_EQ(second.acquire(path, 0), FileLock::Result::kLocked);
}

TEST(FileLock, AFileReplacedUnderTheLockIsLockedAfreshByTheNextWriter)
{
    test::TempFolder folder;
    const ZString path = folder.file("p.zovp");
    ASSERT_TRUE(test::writeFile(path, "old\n"));
    FileLock first;
    ASSERT_EQ(first.acquire(path, 0), FileLock::Result::kLocked);
    ASSERT_EQ(replaceFileChecked(path, [](FILE* file) { return std::fputs("new\n", file) >= 0; }, nullptr),
              ReplaceResult::kReplaced);

    // The first lock stays on the file that had the name; the new one is free.
    FileLock second;
    ASSERT_EQ(second.acquire(path, 0), FileLock::Result::kLocked);
    platform::FileStatus locked;
    platform::FileStatus named;
    // lockedStatus describes the file the lock is on, fileStatus the file the name leads to now.
    // They agree for second, which was taken after the replace, and differ for first.
    ASSERT_TRUE(second.lockedStatus(locked));
    ASSERT_TRUE(platform::fileStatus(path, true, named));
    EXPECT_TRUE(locked.sameFileAs(named));
    ASSERT_TRUE(first.lockedStatus(locked));
    EXPECT_FALSE(locked.sameFileAs(named));
}

TEST(FileLock, AReplaceUnderTheCallersLockMovesTheLockToTheNewFile)
{
    test::TempFolder folder;
    const ZString path = folder.file("p.zovp");
    ASSERT_TRUE(test::writeFile(path, "old\n"));
    FileLock lock;
    ASSERT_EQ(lock.acquire(path, 0), FileLock::Result::kLocked);
    ReplaceOptions options;
    // This option is the difference from the test above: there the new file was free as soon as it
    // had the name, here it is already locked when the replace returns.
    options.heldLock = &lock;
    ASSERT_EQ(replaceFileChecked(path, [](FILE* file) { return std::fputs("new\n", file) >= 0; }, nullptr, options),
              ReplaceResult::kReplaced);

    // Until the caller is done with the new content (a container made from it), no other
    // writer takes the new file.
    FileLock other;
    EXPECT_EQ(other.acquire(path, 0), FileLock::Result::kBusy);
    lock.release();
    EXPECT_EQ(other.acquire(path, 0), FileLock::Result::kLocked);
}

TEST(FileLock, OnlyExistingRegularFilesAreLocked)
{
    test::TempFolder folder;
    ASSERT_TRUE(platform::createFolder(folder.file("dir")));
    std::vector<ZString> names = { folder.file("missing.zovp"), folder.file("dir") };
#ifndef _WIN32
    // A plain open of a FIFO for reading blocks until a writer comes, so acquire has to turn it
    // down without hanging.
    ASSERT_EQ(mkfifo(folder.file("fifo.zovp").text(), 0666), 0);
    names.push_back(folder.file("fifo.zovp"));
#endif
    for (const ZString& name : names)
    {
        FileLock lock;
        EXPECT_EQ(lock.acquire(name, 0), FileLock::Result::kCannotOpen) << name.text();
    }
}

#ifndef _WIN32
// An account that owns nothing here, for what a user who may not write the file meets.
constexpr uid_t kStranger = 47311;

// The change time is compared too, since a program can set the modification time back but not that
// one. The access time is left out because reading may move it.
bool sameTimes(const struct stat& a, const struct stat& b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_size == b.st_size;
}

// On NFS an exclusive flock is a byte-range lock that needs a descriptor open for writing: the
// lock opens a file the user may write for writing (changing nothing, times included) and keeps
// a read-only descriptor, still locked exclusively, for a file the user may only read.
TEST(FileLock, TheLockIsTakenOnADescriptorOpenForWritingWhereTheFileMayBeWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to lock as a user who may not write the file";
    // The file belongs to root, so the stranger gets the last octal digit: 0644 gives him 4, read
    // only, and a descriptor opened O_RDONLY; 0666 gives him 6 and O_RDWR. Root itself is expected
    // to get O_RDWR in the first case.
    const struct
    {
        const char* name;
        mode_t mode;
        bool asStranger;
        int expectedAccess;
    } cases[] = {
        { "the owner's writable file", 0644, false, O_RDWR },
        { "a file another user may only read", 0644, true, O_RDONLY },
        { "a read-only file another user may write", 0444, true, O_RDONLY },
        { "a file anyone may write", 0666, true, O_RDWR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        // The stranger must be able to enter the folder before the mode of the file can matter.
        ASSERT_EQ(chmod(folder.path().text(), 0777), 0);
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(test::writeFile(path, "content\n"));
        // Set explicitly, because the mode of a newly created file depends on the umask.
        ASSERT_EQ(chmod(path.text(), c.mode), 0);
        struct stat before;
        ASSERT_EQ(stat(path.text(), &before), 0);
        platform::sleepMilliseconds(20); // a change of the times would show

        // The child reports by exit status, as a failed expectation in its copy of the test would
        // not reach the parent. Each step has its own number, 10 to 14, so the status tells which
        // one failed.
        const int status = test::runInChild(c.asStranger ? long(kStranger) : -1, [&] {
            const platform::LockHandle handle = platform::openForLock(path);
            if (handle == platform::kNoLockHandle)
                return 10;
            // F_GETFL returns the access mode together with the status flags. The mode is a value
            // under the O_ACCMODE mask and not a single bit, so it is masked out before it is
            // compared.
            const int access = fcntl(static_cast<int>(handle), F_GETFL) & O_ACCMODE;
            platform::closeLockHandle(handle);
            if (access != c.expectedAccess)
                return 11;
            FileLock lock;
            if (lock.acquire(path, 0) != FileLock::Result::kLocked)
                return 12;
            uint8_t* data = nullptr;
            int length = 0;
            if (!lock.readContent(data, length))
                return 13;
            const bool same = std::string(reinterpret_cast<char*>(data), size_t(length)) == "content\n";
            // readContent hands the array over to the caller, who frees it with delete[].
            delete[] data;
            return same ? 0 : 14;
        });
        EXPECT_EQ(status, 0);
        struct stat after;
        ASSERT_EQ(stat(path.text(), &after), 0);
        EXPECT_TRUE(sameTimes(before, after)) << "opening for the lock changed the file";
        EXPECT_EQ(test::readFile(path), "content\n");
    }
}

// Two processes exclude each other, whichever descriptor each one locks through.
TEST(FileLock, AnotherProcessWaitsForTheLock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to lock as a user who may not write the file";
    for (const bool holderMayWrite : { true, false })
    {
        SCOPED_TRACE(holderMayWrite ? "holder may write" : "holder may only read");
        test::TempFolder folder;
        ASSERT_EQ(chmod(folder.path().text(), 0755), 0);
        const ZString path = folder.file("p.zovp");
        ASSERT_TRUE(test::writeFile(path, "x\n"));
        ASSERT_EQ(chmod(path.text(), 0644), 0);
        int held[2];
        int done[2];
        ASSERT_EQ(pipe(held), 0);
        ASSERT_EQ(pipe(done), 0);
        // fork copies the stdio buffers, so output still pending here could otherwise be written
        // by both processes.
        std::fflush(nullptr);
        const pid_t holder = fork();
        if (holder == 0)
        {
            close(held[0]);
            // Needed for the read below to end: a pipe gives end of file only when no process
            // holds its writing end, and the child inherited one.
            close(done[1]);
            // The group changes first, because setgid would be refused once setuid has given up
            // root.
            if (!holderMayWrite && (setgid(kStranger) != 0 || setuid(kStranger) != 0))
                _exit(90);
            FileLock lock;
            const char result = lock.acquire(path, 0) == FileLock::Result::kLocked ? 'L' : 'F';
            if (write(held[1], &result, 1) != 1)
                _exit(91);
            char end;
            (void)!read(done[0], &end, 1); // until the parent closes its end
            // Leaves without running destructors on the child's copy of the test's objects. The
            // kernel closes the descriptors, and that ends the lock.
            _exit(0);
        }
        // With the parent's writing end closed, a child that dies before it reports makes the read
        // below return 0 and fail the assertion instead of waiting forever.
        close(held[1]);
        close(done[0]);
        char result = 0;
        // The parent goes on only after the child has tried the lock, so the kBusy below does not
        // depend on timing.
        ASSERT_EQ(read(held[0], &result, 1), 1);
        EXPECT_EQ(result, 'L');
        FileLock lock;
        EXPECT_EQ(lock.acquire(path, 50), FileLock::Result::kBusy);
        close(done[1]);
        int status = 0;
        // Waiting for the child's end comes before the next acquire, which allows no wait and
        // would fail if the lock were still held.
        ASSERT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_EQ(lock.acquire(path, 0), FileLock::Result::kLocked);
        close(held[0]);
    }
}
#endif

// Writers that each read a number, add one and replace the file under the lock: with the lock
// from the read to the rename no increment is lost, on any thread.
TEST(ThreadedFileLock, NoUpdateIsLostBetweenWriters)
{
    test::TempFolder folder;
    const ZString path = folder.file("count.zovp");
    ASSERT_TRUE(test::writeFile(path, "0"));
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    std::vector<std::thread> writers;
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round)
            {
                FileLock lock;
                platform::FileStatus read;
                if (lock.acquire(path) != FileLock::Result::kLocked || !lock.lockedStatus(read))
                {
                    ++failures[size_t(w)];
                    continue;
                }
                // The number is read after the lock is taken. Read earlier, two writers could both
                // see 7 and both write 8, and one increment would be lost.
                const std::string next = std::to_string(std::stoi(test::readFile(path)) + 1);
                ReplaceOptions options;
                // The status was taken under the lock, so a write by anyone else before the rename
                // comes back as a result other than kReplaced and is counted as a failure.
                options.unchangedSince = &read;
                if (replaceFileChecked(path, [&](FILE* file) { return std::fputs(next.c_str(), file) >= 0; }, nullptr,
                                       options) != ReplaceResult::kReplaced)
                    ++failures[size_t(w)];
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    // 4 writers of 40 rounds each must leave exactly 160.
    EXPECT_EQ(test::readFile(path), std::to_string(kWriters * kRounds));
}

} // namespace
} // namespace Zarn
