#include "base/ZTimer.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

using namespace Zarn;

namespace
{

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const uint32_t start = getMillisecondCounter();
    while (!condition())
    {
        if (getMillisecondCounter() - start > static_cast<uint32_t>(timeoutMs))
            return false;
        platform::sleepMilliseconds(1);
    }
    return true;
}

// Records the counter value of every firing, and the thread it ran on; an optional action
// runs inside onTimer with the number of the firing (1, 2, ...).
class Recorder : public ZTimer::Listener
{
public:
    std::function<void(ZTimer&, int)> action;

    void onTimer(ZTimer& timer) override
    {
        int number;
        {
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(getMillisecondCounter());
            threads.push_back(platform::currentThreadId());
            number = static_cast<int>(times.size());
        }
        if (action)
            action(timer, number);
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(times.size());
    }
    std::vector<uint32_t> firings()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }
    std::vector<uintptr_t> firingThreads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

private:
    std::mutex mutex;
    std::vector<uint32_t> times;
    std::vector<uintptr_t> threads;
};

} // namespace

TEST(ThreadedZTimer, FirstDelayThenIntervalOnTheTimerThread)
{
    Recorder recorder;
    ZTimer timer("periodic");
    timer.setListener(&recorder);
    timer.firstDelay = 200;
    timer.interval = 1000;
    const uint32_t armed = getMillisecondCounter();
    ASSERT_TRUE(timer.start());
    EXPECT_TRUE(timer.isActive());

    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 3; }, 4000));
    const std::vector<uint32_t> times = recorder.firings();
    const uint32_t expected[] = { 200, 1200, 2200 };
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t offset = times[static_cast<size_t>(i)] - armed;
        EXPECT_GE(offset, expected[i] - 2) << "firing " << i;
        EXPECT_LE(offset, expected[i] + 400) << "firing " << i;
    }
    for (uintptr_t thread : recorder.firingThreads())
        EXPECT_NE(thread, platform::currentThreadId());
}

TEST(ThreadedZTimer, StartingAgainBeforeItFiresMovesTheFiring)
{
    Recorder recorder;
    ZTimer timer("debounce");
    timer.setListener(&recorder);
    timer.interval = 500;
    timer.repeat = false;
    uint32_t lastStart = 0;
    for (int i = 0; i < 8; ++i)
    {
        lastStart = getMillisecondCounter();
        ASSERT_TRUE(timer.start());
        platform::sleepMilliseconds(100);
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 1; }, 2000));
    platform::sleepMilliseconds(300);
    ASSERT_EQ(recorder.count(), 1);
    const uint32_t offset = recorder.firings()[0] - lastStart;
    EXPECT_GE(offset, 498u);
    EXPECT_LE(offset, 1000u);
    EXPECT_FALSE(timer.isActive());
}

TEST(ThreadedZTimer, NonRepeatingTimerFiresOnceUnlessRearmedInItsCallback)
{
    Recorder once;
    ZTimer single("single");
    single.setListener(&once);
    single.firstDelay = 50;
    single.repeat = false;

    Recorder twice;
    std::atomic<bool> rearmOk { false };
    twice.action = [&](ZTimer& timer, int number) {
        if (number == 1)
            rearmOk = timer.start();
    };
    ZTimer rearmed("rearmed");
    rearmed.setListener(&twice);
    rearmed.firstDelay = 50;
    rearmed.interval = 150;
    rearmed.repeat = false;

    ASSERT_TRUE(single.start());
    ASSERT_TRUE(rearmed.start());
    platform::sleepMilliseconds(800);
    EXPECT_EQ(once.count(), 1);
    ASSERT_EQ(twice.count(), 2);
    EXPECT_TRUE(rearmOk.load());
    // A re-arm inside the callback counts firstDelay from the call.
    const std::vector<uint32_t> times = twice.firings();
    EXPECT_GE(times[1] - times[0], 45u);
    EXPECT_LE(times[1] - times[0], 500u);
    EXPECT_FALSE(single.isActive());
    EXPECT_FALSE(rearmed.isActive());
}

// A callback that blocks far past its interval gets one firing right after it returns and then
// the normal rhythm, not a burst of missed firings.
TEST(ThreadedZTimer, LateRepeatingTimerFiresOnceAndDoesNotCatchUp)
{
    Recorder recorder;
    recorder.action = [](ZTimer&, int number) {
        if (number == 1)
            platform::sleepMilliseconds(2500);
    };
    ZTimer timer("blocking");
    timer.setListener(&recorder);
    timer.firstDelay = 0;
    timer.interval = 1000;
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 3; }, 6000));
    const std::vector<uint32_t> times = recorder.firings();
    EXPECT_GE(times[1] - times[0], 2490u);
    EXPECT_LE(times[1] - times[0], 3100u); // right after the blocking callback
    EXPECT_GE(times[2] - times[1], 990u);  // no second catch-up firing
    EXPECT_LE(times[2] - times[1], 1600u);
}

TEST(ThreadedZTimer, TimerThreadEndsWhenIdleAndStartsAgain)
{
    Recorder recorder;
    ZTimer timer("idle");
    timer.setListener(&recorder);
    timer.firstDelay = 30;
    timer.repeat = false;
    ZTimerManager* manager = ZTimerManager::getManager();

    // The second round fires only if arming started a new thread after the first one ended.
    for (int round = 1; round <= 2; ++round)
    {
        ASSERT_TRUE(timer.start());
        ASSERT_TRUE(waitUntil([&] { return recorder.count() == round; }, 2000));
        EXPECT_TRUE(waitUntil([&] { return !manager->isRunning(); }, 1000)) << "round " << round;
    }
}

namespace
{

// A timer embedded in an object, as the owners of timers hold them.
struct TimerOwner
{
    Recorder recorder;
    ZTimer timer { "owned" };
    std::atomic<int> payload { 0 };
};

} // namespace

// The destructor must not return while the callback still runs on the timer thread: the
// callback below touches its owner after the destructor was called (ASan reports a use after
// free if the destructor returned early).
TEST(ThreadedZTimer, DestroyingATimerDuringItsCallbackWaitsForTheCallback)
{
    std::atomic<bool> entered { false };
    std::atomic<bool> callbackDone { false };
    auto* owner = new TimerOwner;
    owner->recorder.action = [&, owner](ZTimer& timer, int) {
        entered = true;
        platform::sleepMilliseconds(800);
        owner->payload = timer.getName().length(); // still alive
        callbackDone = true;
    };
    owner->timer.setListener(&owner->recorder);
    owner->timer.firstDelay = 10;
    ASSERT_TRUE(owner->timer.start());
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }, 2000));

    const uint32_t before = getMillisecondCounter();
    delete owner; // reports the wait after 500 ms, then keeps waiting
    EXPECT_TRUE(callbackDone.load());
    EXPECT_GE(getMillisecondCounter() - before, 600u);

    // The timer thread goes on serving other timers.
    Recorder recorder;
    ZTimer next("next");
    next.setListener(&recorder);
    next.firstDelay = 20;
    next.repeat = false;
    ASSERT_TRUE(next.start());
    EXPECT_TRUE(waitUntil([&] { return recorder.count() == 1; }, 2000));
}

TEST(ThreadedZTimer, DestroyingAnotherTimerInsideACallbackStopsIt)
{
    Recorder victimRecorder;
    std::atomic<ZTimer*> victim { new ZTimer("victim") };
    victim.load()->setListener(&victimRecorder);
    victim.load()->firstDelay = 600;

    Recorder killerRecorder;
    killerRecorder.action = [&](ZTimer&, int) {
        delete victim.exchange(nullptr); // on the timer thread, while it is listed
    };
    ZTimer killer("killer");
    killer.setListener(&killerRecorder);
    killer.firstDelay = 50;
    killer.repeat = false;

    ASSERT_TRUE(victim.load()->start());
    ASSERT_TRUE(killer.start());
    const uint32_t before = getMillisecondCounter();
    ASSERT_TRUE(waitUntil([&] { return killerRecorder.count() == 1; }, 2000));
    // The victim would have fired 600 ms after arming.
    platform::sleepMilliseconds(static_cast<int>(before + 900 - getMillisecondCounter()));
    EXPECT_EQ(victimRecorder.count(), 0);
    EXPECT_EQ(victim.load(), nullptr);
}

namespace
{

class CountedTimer : public ZTimer
{
public:
    CountedTimer(const char* name, std::atomic<int>& deletions) : ZTimer(name, true), deleted(deletions) {}
    ~CountedTimer() override { ++deleted; }

private:
    std::atomic<int>& deleted;
};

} // namespace

TEST(ThreadedZTimer, AutoDeleteTimerIsDeletedByTheTimerThreadAfterItsLastFiring)
{
    std::atomic<int> deletions { 0 };
    Recorder recorder;
    auto* timer = new CountedTimer("fire-and-forget", deletions);
    timer->setListener(&recorder);
    timer->firstDelay = 30;
    timer->repeat = false;
    ASSERT_TRUE(timer->start());
    timer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return deletions.load() == 1; }, 2000));
    EXPECT_EQ(recorder.count(), 1);
}

// Shutdown: the manager drops every timer, deleting the auto-delete ones, and a later timer use
// makes a new manager.
TEST(ThreadedZTimer, DestroyingTheManagerDropsItsTimers)
{
    std::atomic<int> deletions { 0 };
    Recorder recorder;
    auto* autoTimer = new CountedTimer("auto", deletions);
    autoTimer->setListener(&recorder);
    autoTimer->firstDelay = 5000;
    ZTimer kept("kept");
    kept.setListener(&recorder);
    kept.firstDelay = 5000;
    ASSERT_TRUE(autoTimer->start());
    ASSERT_TRUE(kept.start());

    ZTimerManager* manager = ZTimerManager::getManager();
    delete manager;
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_FALSE(kept.isActive());
    EXPECT_FALSE(ZTimerManager::isBeingDestroyed());

    kept.firstDelay = 20;
    kept.repeat = false;
    ASSERT_TRUE(kept.start());
    EXPECT_TRUE(waitUntil([&] { return recorder.count() == 1; }, 2000));
}
