#pragma once

#include "base/AutoDelete.h"
#include "base/ZList.h"
#include "base/ZString.h"
#include "base/ZThread.h"

#include <atomic>
#include <cstdint>

namespace Zarn
{

struct ZTimerQueue;

// Longest sleep of the timer thread: it looks at its timers at least this often.
constexpr int kTimerMaxWaitMs = 2000;
// A timer late by more than this fires once at the current time instead of catching up.
constexpr uint32_t kTimerMaxCatchUpMs = 1000;
// How long a destructor waits for a running callback before it reports the delay.
constexpr int kTimerDropReportMs = 500;

// Fires its listener after a delay and optionally periodically, on the process's one timer
// thread (ZTimerManager). onTimer never runs on the thread that armed the timer.
class ZTimer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onTimer(ZTimer& timer) = 0; // on the timer thread
    };

    // autoDelete: the timer thread deletes the timer once it has fired for the last time.
    explicit ZTimer(const ZString& name, bool autoDelete = false);
    // Disarms the timer and returns only when the timer thread can no longer touch it: if its
    // callback is running on another thread, waits for the callback to return (reporting the
    // wait once after kTimerDropReportMs). Must not run inside its own onTimer.
    virtual ~ZTimer();

    // Arms the timer: first firing after firstDelay (or interval when firstDelay < 0) from now;
    // calling it again before it fires moves the firing. False only while the manager is being
    // destroyed.
    bool start();

    void setListener(Listener* newListener) { listener = newListener; }
    const ZString& getName() const { return name; }
    bool isActive() const { return active.load() != 0; }
    uint32_t getDueTime() const { return dueTime.load(); } // 0 when none

    int32_t firstDelay = -1; // ms before the first firing; negative: use interval
    int32_t interval = 1000; // ms between firings
    bool repeat = true;

private:
    Listener* listener = nullptr;
    std::atomic<int32_t> autoDelete;
    std::atomic<int32_t> active { 0 };
    std::atomic<int32_t> registered { 0 }; // in the timer lists (changed under the lists' lock)
    std::atomic<int32_t> inCallback { 0 };
    ZString name;
    std::atomic<uint32_t> dueTime { 0 };
    ZTimerQueue* home = nullptr; // the lists this timer was armed in, kept while it lives

    friend struct ZTimerQueue;
    ZTimer(const ZTimer&) = delete;
    ZTimer& operator=(const ZTimer&) = delete;
};

// The process's timer thread. Created by the first timer use, runs while any timer is active
// and ends itself when none is, deleted at shutdown with the other AutoDelete objects.
class ZTimerManager : public ZThread, public AutoDelete
{
public:
    // The manager, made (not started) on first use.
    static ZTimerManager* getManager();
    // True while the manager is being destroyed: timers cannot be armed then.
    static bool isBeingDestroyed();

    // Deactivates every timer, stops the thread (bounded), drops the remaining timers and deletes
    // the auto-delete ones.
    ~ZTimerManager() override;

protected:
    void run() override;

private:
    ZTimerManager();
    bool arm(ZTimer& timer);

    // Lists, lock and changed flag: shared with the thread body and the timers armed in it,
    // so that an abandoned body or a late timer never touches freed lists.
    ZTimerQueue* queue;

    friend class ZTimer;
};

} // namespace Zarn
