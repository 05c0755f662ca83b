#include "settings/ApplicationSettings.h"

#include "tests/settings/SettingsStoreTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace Zarn
{
namespace
{

using Clock = std::chrono::steady_clock;

long long msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Bounds for a loaded machine (and TSan): the notification is due 20 ms after the last change;
// the counter's 1 ms steps may make it look a little early, a busy machine much later.
constexpr long long kEarliestMs = 15;
constexpr int kWaitMs = 3000;
// Time to wait for a notification that must not come.
constexpr int kQuietMs = 200;

// Every settingsChanged call of every listener, in call order.
class CallLog
{
public:
    struct Call
    {
        int listener;
        Clock::time_point time;
        std::thread::id thread;
    };

    void record(int listener)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back({ listener, Clock::now(), std::this_thread::get_id() });
    }
    std::vector<Call> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    int count() { return static_cast<int>(snapshot().size()); }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
    }
    // Waits until at least n calls were made; false after kWaitMs.
    bool waitFor(int n)
    {
        const auto start = Clock::now();
        while (count() < n)
        {
            if (msBetween(start, Clock::now()) > kWaitMs)
                return false;
            sleepMs(1);
        }
        return true;
    }

private:
    std::mutex lock;
    std::vector<Call> calls;
};

class Listener : public ApplicationSettings::Listener
{
public:
    Listener(CallLog& log, int id) : log(log), id(id) {}
    void settingsChanged() override { log.record(id); }

private:
    CallLog& log;
    int id;
};

class ThreadedApplicationSettings : public testing::Test
{
protected:
    void SetUp() override
    {
        store = ApplicationSettings::getInstance();
        store->addListener(&first);
        store->addListener(&second);
    }
    void TearDown() override { delete store; }

    // Loads INI text and waits for the load's notification, then forgets it.
    void loadAndSettle(const std::string& text)
    {
        IniFile document("settings.zovs");
        ASSERT_TRUE(test::loadIniText(document, text));
        store->loadFrom(document);
        ASSERT_TRUE(log.waitFor(2));
        sleepMs(kQuietMs);
        log.clear();
    }

    CallLog log;
    Listener first { log, 1 };
    Listener second { log, 2 };
    ApplicationSettings* store = nullptr;
};

TEST_F(ThreadedApplicationSettings, LoadNotifiesOnceOnTheTimerThreadLastListenerFirst)
{
    IniFile document("settings.zovs");
    ASSERT_TRUE(test::loadIniText(document, "[A]\na=1\nb=2\n[B]\nc=3\n[C]\nd=4\n"));
    const auto beforeLoad = Clock::now(); // after the load the thread may stall past the delay
    store->loadFrom(document);

    ASSERT_TRUE(log.waitFor(2));
    sleepMs(kQuietMs);
    const std::vector<CallLog::Call> calls = log.snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].listener, 2);
    EXPECT_EQ(calls[1].listener, 1);
    EXPECT_GE(msBetween(beforeLoad, calls[0].time), kEarliestMs);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].thread, calls[1].thread);
}

TEST_F(ThreadedApplicationSettings, BurstOfChangesNotifiesOnceAfterTheLast)
{
    store->removeListener(&first);
    ApplicationSettings::Section* section = store->getSection("Current");
    // The three changes must land within the delay, which a loaded machine may not allow:
    // retry a few bursts and judge only one that was fast enough.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const std::string suffix = std::to_string(attempt);
        const auto start = Clock::now();
        section->setString(("a" + suffix).c_str(), "1");
        sleepMs(4);
        section->setString(("b" + suffix).c_str(), "1");
        sleepMs(4);
        const auto beforeLast = Clock::now();
        section->setString(("c" + suffix).c_str(), "1");
        if (msBetween(start, Clock::now()) >= kEarliestMs)
        {
            sleepMs(kQuietMs);
            log.clear();
            continue;
        }
        ASSERT_TRUE(log.waitFor(1));
        sleepMs(kQuietMs);
        const std::vector<CallLog::Call> calls = log.snapshot();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].listener, 2);
        // Restarted by each change: due 20 ms after the last one, which came at least 8 ms
        // after the first.
        EXPECT_GE(msBetween(beforeLast, calls[0].time), kEarliestMs);
        return;
    }
    GTEST_SKIP() << "no burst of three changes fitted into " << kEarliestMs << " ms";
}

TEST_F(ThreadedApplicationSettings, OnlyRealChangesNotify)
{
    loadAndSettle("[Current]\nx=x\ny=1\n");
    ApplicationSettings::Section* section = store->getSection("Current");

    section->setString("x", "x");        // same text as the Raw value read
    EXPECT_FALSE(section->remove("gone")); // absent counts as None
    store->getSection("Fresh");          // creating a section is no change
    section->put("y", ApplicationSettings::Value::ofInt(2));
    sleepMs(kQuietMs);
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(section->get("x").kind, ApplicationSettings::Value::String);

    section->setString("x", "x");
    sleepMs(kQuietMs);
    EXPECT_EQ(log.count(), 0);

    section->setString("x", "X");
    ASSERT_TRUE(log.waitFor(2));
    sleepMs(kQuietMs);
    EXPECT_EQ(log.count(), 2);

    log.clear();
    EXPECT_TRUE(section->remove("x"));
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_FALSE(section->remove("x"));
    sleepMs(kQuietMs);
    EXPECT_EQ(log.count(), 2);
}

TEST_F(ThreadedApplicationSettings, RemovedListenerIsNotCalled)
{
    store->removeListener(&second);
    store->getSection("Current")->setString("x", "1");
    ASSERT_TRUE(log.waitFor(1));
    sleepMs(kQuietMs);
    const std::vector<CallLog::Call> calls = log.snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].listener, 1);
}

TEST_F(ThreadedApplicationSettings, DestroyedStoreNotifiesNoMore)
{
    store->getSection("Current")->setString("x", "1");
    delete store;
    store = nullptr;
    const int callsAtDeletion = log.count(); // 0 unless the machine stalled past the delay
    sleepMs(kQuietMs);
    EXPECT_EQ(log.count(), callsAtDeletion);
}

} // namespace
} // namespace Zarn
