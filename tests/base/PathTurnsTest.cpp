#include "base/PathTurns.h"
#include "base/ProcessorGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Zarn
{
namespace
{

// Threads with one processor slot: those on one path never overlap, while one waits its turn
// the others still get the slot, and every thread finishes.
TEST(ThreadedPathTurns, OnePathIsWorkedOnByOneThreadAtATime)
{
    constexpr int kThreads = 6;
    ProcessorGate gate(1);
    PathTurns turns;
    std::atomic<int> onShared { 0 };
    std::atomic<int> mostOnShared { 0 };
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            const ProcessorGate::Slot slot(gate);
            const ZString path = i % 2 == 0 ? ZString("shared.zovp") : ZString::format("own%d.zovp", i);
            const PathTurns::Turn turn(turns, path);
            const bool shared = i % 2 == 0;
            if (shared)
            {
                const int now = ++onShared;
                int most = mostOnShared.load();
                while (now > most && !mostOnShared.compare_exchange_weak(most, now))
                {
                }
            }
            {
                // The holder waits on the disk: another thread may take the slot meanwhile.
                const DiskWait waiting;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ProcessorGate::resume();
            if (shared)
                --onShared;
            ++done;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(done.load(), kThreads);
    EXPECT_EQ(mostOnShared.load(), 1);
}

} // namespace
} // namespace Zarn
