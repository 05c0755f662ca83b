/*
 * Checks that a folder flush failure reaches the caller by either of two routes. While a
 * DurableNames object is alive, nameGivenIn returns true even for a folder that does not exist,
 * and flush() returns the failure; with none alive, nameGivenIn itself returns false. A second
 * test repeats a replace and a flush on several threads in one shared folder.
 */
#include "base/DurableNames.h"
#include "base/FileReplace.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace Zarn
{
namespace
{

constexpr int kThreads = 8;

TEST(DurableNames, AFolderThatCannotBeFlushedIsToldWithinABatchAndAlone)
{
    test::TempFolder folder;
    // Nothing creates this path, so it is the folder whose flush must fail.
    const ZString gone = folder.file("gone");
    {
        DurableNames names;
        EXPECT_TRUE(nameGivenIn(folder.path()));
        EXPECT_TRUE(nameGivenIn(gone)); // recorded, flushed later
        ZString failed;
        ZString reason;
        EXPECT_FALSE(names.flush(&failed, &reason));
        EXPECT_STREQ(failed.text(), gone.text());
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(names.flush()); // nothing left
    }
    ZString reason;
    EXPECT_TRUE(nameGivenIn(folder.path(), &reason));
    EXPECT_FALSE(nameGivenIn(gone, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(ThreadedDurableNames, ManyThreadsFlushingOneFolderAllSucceed)
{
    test::TempFolder folder;
    std::vector<std::thread> threads;
    std::vector<int> results(kThreads, 0);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round)
            {
                DurableNames names;
                const ZString path = folder.file(ZString::format("f%d", i).text());
                replaceFileChecked(path, [](FILE* file) { return std::fputs("x", file) >= 0; }, nullptr);
                // Each thread adds only to its own element, so the counts need no lock.
                results[size_t(i)] += names.flush() ? 1 : 0;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int done : results)
        EXPECT_EQ(done, 20);
}

} // namespace
} // namespace Zarn
