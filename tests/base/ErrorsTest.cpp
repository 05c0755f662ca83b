/*
 * Checks error reporting and deletion at shutdown by recording events and comparing whole vectors,
 * so a missing, extra or misplaced event fails the test. Recorder appends messages to a log the
 * test owns; Registered appends its id to such a vector when destroyed. The callback list and the
 * AutoDelete registry are not objects of the test, so each test that fills one also ends it.
 */
#include "base/AutoDelete.h"
#include "base/Errors.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zarn
{
namespace
{

// Holds the log by reference, so the log must outlive it. Name "a", code 0 and message "again"
// become "a0:again".
struct Recorder : ErrorMessageCallback
{
    Recorder(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    void onErrorMessage(int code, const ZString& message) override
    {
        log.push_back(name + std::to_string(code) + ":" + message.text());
    }
    std::vector<std::string>& log;
    std::string name;
};

TEST(Errors, ReportErrorFormatsForOneCallback)
{
    std::vector<std::string> log;
    Recorder a(log, "a");
    reportError(&a, "Error: cannot load file: %s (%d)", "x.zovp", 3);
    reportError(nullptr, "nobody hears %d", 1);
    EXPECT_EQ(log, (std::vector<std::string> { "a0:Error: cannot load file: x.zovp (3)" }));
}

TEST(Errors, ReportErrorToAllReachesEveryRegisteredCallbackInOrder)
{
    std::vector<std::string> log;
    Recorder a(log, "a");
    Recorder b(log, "b");
    reportErrorToAll("before any list %d", 0);
    // b goes in before a, so the expected log shows the order of registration, not of
    // construction.
    addErrorCallback(&b);
    addErrorCallback(&a);
    reportErrorToAll("settings: %s", "bad");
    removeErrorCallback(&b);
    reportErrorToAll("again");
    deleteErrorCallbacks();
    reportErrorToAll("after the list is gone");
    EXPECT_EQ(log, (std::vector<std::string> { "b0:settings: bad", "a0:settings: bad", "a0:again" }));
}

TEST(Errors, LogMessageWritesOneDebugLine)
{
    const std::string text = test::captureStandardError([] {
        logMessage(kSeverityError, "Error allocating memory (%d bytes)", 9216);
        logMessage(0, "plain %s", "note");
    });
    EXPECT_EQ(test::withoutDebugPrefixes(text), "ERROR: Error allocating memory (9216 bytes)\nplain note\n");
}

struct Registered : AutoDelete
{
    Registered(std::vector<int>& order, int id) : order(order), id(id) {}
    ~Registered() override
    {
        // The id is recorded before the hook runs, so 4 stands ahead of the 3 that its hook
        // causes.
        order.push_back(id);
        if (onDeath)
            onDeath();
    }
    std::vector<int>& order;
    int id;
    std::function<void()> onDeath;
};

TEST(AutoDelete, DeletesLastFirstAndSkipsAbsentEntries)
{
    std::vector<int> order;
    auto* first = new Registered(order, 1);
    auto* second = new Registered(order, 2);
    auto* third = new Registered(order, 3);
    auto* fourth = new Registered(order, 4);
    (void) first;
    delete second; // leaves an absent entry
    Registered* madeDuringShutdown = nullptr;
    fourth->onDeath = [&] {
        delete third; // an earlier entry deleted by a later object is not deleted again
        madeDuringShutdown = new Registered(order, 5);
    };
    // Drops the 2 that second's own deletion recorded.
    order.clear();

    AutoDelete::deleteAll();
    // fourth goes first and its hook deletes third, giving 4 and 3; the entries of third and
    // second are then absent, which leaves first, giving 1.
    EXPECT_EQ(order, (std::vector<int> { 4, 3, 1 }));
    AutoDelete::deleteAll(); // the registry is gone: nothing more happens
    EXPECT_EQ(order.size(), 3u);

    ASSERT_NE(madeDuringShutdown, nullptr);
    delete madeDuringShutdown; // never registered, so still ours
    EXPECT_EQ(order.back(), 5);
}

} // namespace
} // namespace Zarn
