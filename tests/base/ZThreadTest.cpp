#include "base/ZThread.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace Zarn;

namespace
{

// A body given as a function, so that each test states its body where it is used.
class FunctionRunner : public ZThreadRunner
{
public:
    explicit FunctionRunner(std::function<void(ZThread&)> function) : body(std::move(function)) {}
    void run(ZThread& thread) override { body(thread); }

private:
    std::function<void(ZThread&)> body;
};

// Polls until the condition holds or timeoutMs passed; true when it holds.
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

// A body that runs until asked to stop.
void untilStopped(ZThread&)
{
    while (!ZThread::currentShouldExit())
        ZThread::currentWait(50);
}

} // namespace

TEST(ThreadedZThread, StopOnNeverStartedOrEndedThreadReturnsAtOnce)
{
    FunctionRunner quick([](ZThread&) {});
    ZThread thread("quick", &quick);
    EXPECT_TRUE(thread.stop());

    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(waitUntil([&] { return !thread.isRunning(); }, 2000));
    const uint32_t before = getMillisecondCounter();
    EXPECT_TRUE(thread.stop());
    EXPECT_LT(getMillisecondCounter() - before, 100u);
    EXPECT_TRUE(thread.isStopRequested()); // the end of a body leaves the request set
}

TEST(ThreadedZThread, StartAfterTheEndRunsTheBodyAgain)
{
    std::atomic<int> runs { 0 };
    FunctionRunner counting([&](ZThread&) { ++runs; });
    ZThread thread("again", &counting);
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(waitUntil([&] { return !thread.isRunning(); }, 2000));
        EXPECT_EQ(runs.load(), i);
    }
}

TEST(ThreadedZThread, StopWakesAWaitingBody)
{
    FunctionRunner waiting(untilStopped);
    ZThread thread("waiting", &waiting);
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    platform::sleepMilliseconds(20);
    const uint32_t before = getMillisecondCounter();
    EXPECT_TRUE(thread.stop());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_LT(getMillisecondCounter() - before, 500u);
}

TEST(ThreadedZThread, StopFromInsideTheBodyDoesNotWait)
{
    std::atomic<int> result { -1 };
    std::atomic<uint32_t> took { 0 };
    FunctionRunner selfStopping([&](ZThread& thread) {
        const uint32_t before = getMillisecondCounter();
        result = thread.stop() ? 1 : 0;
        took = getMillisecondCounter() - before;
        result = result + (ZThread::currentShouldExit() ? 10 : 0);
    });
    ZThread thread("self", &selfStopping);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(waitUntil([&] { return !thread.isRunning(); }, 2000));
    EXPECT_EQ(result.load(), 11); // true, and the stop request is visible to the body
    EXPECT_LT(took.load(), 100u);
}

// An abandoned body outlives its ZThread object: its end must not touch the freed object
// (ASan reports it if it does).
TEST(ThreadedZThread, BodyIgnoringStopIsAbandonedAndEndsSafelyAfterDeletion)
{
    std::atomic<bool> finished { false };
    FunctionRunner stubborn([&](ZThread&) {
        platform::sleepMilliseconds(3000);
        finished = true;
    });
    auto* thread = new ZThread("stubborn", &stubborn);
    ASSERT_TRUE(thread->start());
    platform::sleepMilliseconds(20);

    const uint32_t before = getMillisecondCounter();
    EXPECT_FALSE(thread->stop());
    const uint32_t took = getMillisecondCounter() - before;
    EXPECT_GE(took, 1950u);
    EXPECT_LE(took, 2800u);
    EXPECT_FALSE(thread->isRunning());
    EXPECT_FALSE(finished.load());

    delete thread; // the body is still sleeping
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }, 3000));
    platform::sleepMilliseconds(50); // let the body's end run
}

// After abandoning, the same object can be started again; the old body's late end must not
// mark the new run as ended, and the old body learns that it was replaced.
TEST(ThreadedZThread, LateEndOfAnAbandonedBodyLeavesANewRunAlone)
{
    std::atomic<bool> oldFinished { false };
    std::atomic<bool> oldSawReplacement { false };
    FunctionRunner stubborn([&](ZThread&) {
        platform::sleepMilliseconds(2600);
        oldSawReplacement = ZThread::currentShouldExit();
        oldFinished = true;
    });
    FunctionRunner waiting(untilStopped);
    ZThread thread("restarted", &stubborn);
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.stop());

    thread.setRunner(&waiting);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(waitUntil([&] { return oldFinished.load(); }, 3000));
    platform::sleepMilliseconds(50);
    EXPECT_TRUE(oldSawReplacement.load());
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.isStopRequested());

    const uint32_t before = getMillisecondCounter();
    EXPECT_TRUE(thread.stop());
    EXPECT_LT(getMillisecondCounter() - before, 500u);
}

namespace
{

// Runs once (after hold is released) and deletes itself; reports its destruction.
class SelfDeletingThread : public ZThread
{
public:
    SelfDeletingThread(std::atomic<bool>& holdFlag, std::atomic<int>& runsSeen, std::atomic<bool>& deletedFlag)
        : ZThread("selfdeleting"), hold(holdFlag), runs(runsSeen), deleted(deletedFlag)
    {
        deleteWhenFinished = true;
    }
    ~SelfDeletingThread() override
    {
        stop();
        deleted = true;
    }

protected:
    void run() override
    {
        while (hold.load())
            platform::sleepMilliseconds(1);
        ++runs;
    }

private:
    std::atomic<bool>& hold;
    std::atomic<int>& runs;
    std::atomic<bool>& deleted;
};

} // namespace

TEST(ThreadedZThread, DeleteWhenFinishedDeletesTheObjectAfterItsBody)
{
    std::atomic<bool> hold { true };
    std::atomic<int> runs { 0 };
    std::atomic<bool> deleted { false };
    auto* thread = new SelfDeletingThread(hold, runs, deleted);
    ASSERT_TRUE(thread->start());

    // Nobody waits for a thread that deletes itself.
    const uint32_t before = getMillisecondCounter();
    EXPECT_TRUE(thread->stop());
    EXPECT_LT(getMillisecondCounter() - before, 100u);
    EXPECT_FALSE(deleted.load());

    hold = false; // from here the creator no longer touches it
    ASSERT_TRUE(waitUntil([&] { return deleted.load(); }, 2000));
    EXPECT_EQ(runs.load(), 1);
}
