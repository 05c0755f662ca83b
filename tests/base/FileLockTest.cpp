#include "base/FileLock.h"
#include "base/FileReplace.h"
#include "base/platform/Platform.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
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
    ASSERT_EQ(mkfifo(folder.file("fifo.zovp").text(), 0666), 0);
    names.push_back(folder.file("fifo.zovp"));
#endif
    for (const ZString& name : names)
    {
        FileLock lock;
        EXPECT_EQ(lock.acquire(name, 0), FileLock::Result::kCannotOpen) << name.text();
    }
}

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
                const std::string next = std::to_string(std::stoi(test::readFile(path)) + 1);
                ReplaceOptions options;
                options.unchangedSince = &read;
                if (replaceFileChecked(path, [&](FILE* file) { return std::fputs(next.c_str(), file) >= 0; }, nullptr,
                                       options) != ReplaceResult::kReplaced)
                    ++failures[size_t(w)];
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    EXPECT_EQ(test::readFile(path), std::to_string(kWriters * kRounds));
}

} // namespace
} // namespace Zarn
