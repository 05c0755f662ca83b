#include "base/ProcessorGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Zarn
{
namespace
{

constexpr int kSlots = 2;
constexpr int kThreads = 8;

// Threads that compute, then wait on the disk until as many as expected wait at once.
class Batch
{
public:
    explicit Batch(int waitersToMeet) : meet(waitersToMeet) {}

    // Computes, waits on the disk, computes again.
    void work()
    {
        const ProcessorGate::Slot slot(gate);
        compute();
        {
            const DiskWait waiting;
            std::unique_lock<std::mutex> guard(lock);
            mostWaiting = std::max(mostWaiting, ++waitingNow);
            changed.notify_all();
            // Those that wait meet only when their slots were free for the others to come.
            changed.wait_for(guard, std::chrono::seconds(5), [&] { return mostWaiting >= meet; });
        }
        ProcessorGate::resume();
        compute();
    }

    ProcessorGate gate { kSlots };
    int mostComputing = 0;
    int mostWaiting = 0;

private:
    void compute()
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            ++computing;
            mostComputing = std::max(mostComputing, computing);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::lock_guard<std::mutex> guard(lock);
        --computing;
    }

    const int meet;
    std::mutex lock;
    std::condition_variable changed;
    int computing = 0;
    int waitingNow = 0;
};

TEST(ThreadedProcessorGate, NoMoreThreadsComputeThanSlotsBeforeOrAfterTheirWaitsWhileMoreWaitOnTheDisk)
{
    Batch batch(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] { batch.work(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(batch.mostComputing, kSlots);
    EXPECT_LE(batch.gate.mostBusy(), kSlots);
    EXPECT_EQ(batch.mostWaiting, kThreads);
}

} // namespace
} // namespace Zarn
