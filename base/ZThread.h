#pragma once

#include "base/Clock.h"
#include "base/ZString.h"

#include <cstdint>

namespace Zarn
{

class ZThread;

// Supplies the body of a ZThread that is not subclassed.
class ZThreadRunner
{
public:
    virtual ~ZThreadRunner() = default;
    virtual void run(ZThread& thread) = 0;
};

// Longest time stop() waits for a body to end after the stop request.
constexpr uint32_t kThreadStopTimeoutMs = 2000;

// One operating-system thread with a name, a stop request, a wake-up event and a bounded stop.
// A body that ignores the stop request is abandoned after kThreadStopTimeoutMs, never killed;
// the state the thread machinery shares with it stays alive until the body really returns.
class ZThread
{
public:
    explicit ZThread(const ZString& name, ZThreadRunner* runner = nullptr);
    // signalStop, then stop. Subclasses that override run() stop the thread in their own
    // destructor, since their members are gone by the time this one runs.
    virtual ~ZThread();

    // Sets the stop request (once: the first request records its time), then notify().
    virtual void signalStop();
    // Wakes a body waiting in currentWait().
    virtual void notify();

    // Starts the body on a new detached thread; false (and left stopped) when it cannot be made.
    bool start();
    // Requests the end and waits at most kThreadStopTimeoutMs after the stop request: true when
    // the body has ended, or at once when called from the body itself or for a thread that
    // deletes itself; false when the body was abandoned.
    bool stop();

    bool isRunning() const;       // from start until the body ended or was abandoned
    bool isStopRequested() const; // set by signalStop and by the end of a body; cleared by start
    const ZString& getName() const { return name; }
    void setRunner(ZThreadRunner* newRunner) { runner = newRunner; }

    // For a body, about the thread it runs on; safe even after an abandoned ZThread is gone.
    // True when the stop was requested, or the body was abandoned or replaced by a new start.
    static bool currentShouldExit();
    // Waits on the own wake event at most timeoutMs (negative: forever); true when woken.
    static bool currentWait(int timeoutMs);
    // signalStop for the own thread.
    static void currentSignalStop();

    // Self-deleting thread: made with new, started, never touched again by its creator.
    bool deleteWhenFinished = false;
    // 0 normal, 1 highest, 2 time-critical, 3 lowest, 4 idle; others normal. Best effort.
    int32_t priority = 0;
    int32_t stackSize = 0; // bytes; 0 = the system default

    struct State; // shared with the running bodies, reference-counted; defined in the .cpp

protected:
    // The body when no runner is set.
    virtual void run() {}

private:
    State* state;
    ZString name;
    ZThreadRunner* runner;

    static void threadMain(void* launch);

    ZThread(const ZThread&) = delete;
    ZThread& operator=(const ZThread&) = delete;
};

} // namespace Zarn
