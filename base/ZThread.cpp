#include "base/ZThread.h"

#include "base/platform/Platform.h"

#include <atomic>

namespace Zarn
{

// What the thread machinery and the running body share. Owned jointly by the ZThread object
// and each running body, so an abandoned body can still finish after the object is deleted.
struct ZThread::State
{
    std::atomic<int> references { 1 };
    platform::CriticalSection lock; // makes start and the end of a body mutually exclusive
    platform::Event wake;
    std::atomic<int32_t> stopRequested { 0 };
    std::atomic<int32_t> running { 0 };
    std::atomic<uint32_t> stopRequestTime { 0 };
    std::atomic<uintptr_t> handle { 0 };
    std::atomic<uintptr_t> threadId { 0 };
    // Which start the recorded thread belongs to; bumped by every start and by abandoning.
    std::atomic<uint64_t> generation { 0 };
    ZThread* owner = nullptr; // under lock; null once the object is gone

    void retain() { references.fetch_add(1); }
    void release()
    {
        if (references.fetch_sub(1) == 1)
            delete this;
    }

    void requestStop()
    {
        if (stopRequested.load() == 0)
        {
            stopRequestTime.store(getMillisecondCounter());
            stopRequested.store(1);
        }
        wake.signal();
    }
};

namespace
{

struct Launch
{
    ZThread::State* state;
    uint64_t generation;
};

// The body running on this thread: its state and the start it belongs to.
thread_local ZThread::State* currentState = nullptr;
thread_local uint64_t currentGeneration = 0;

bool elapsedMoreThan(uint32_t since, uint32_t ms)
{
    return getMillisecondCounter() - since > ms;
}

} // namespace

ZThread::ZThread(const ZString& threadName, ZThreadRunner* bodyRunner)
    : state(new State), name(threadName), runner(bodyRunner)
{
    state->owner = this;
}

ZThread::~ZThread()
{
    signalStop();
    stop();
    {
        platform::ScopedLock lock(state->lock);
        state->owner = nullptr;
    }
    state->release();
}

void ZThread::signalStop()
{
    state->requestStop();
}

void ZThread::notify()
{
    state->wake.signal();
}

bool ZThread::isRunning() const
{
    return state->running.load() != 0;
}

bool ZThread::isStopRequested() const
{
    return state->stopRequested.load() != 0;
}

bool ZThread::start()
{
    platform::ScopedLock lock(state->lock);
    state->running.store(1);
    state->stopRequested.store(0);
    const uint64_t generation = state->generation.fetch_add(1) + 1;

    state->retain(); // the body's share
    auto* launch = new Launch { state, generation };
    const uintptr_t handle = platform::startThread(&ZThread::threadMain, launch, stackSize, priority);
    if (handle == 0)
    {
        delete launch;
        state->release();
        state->running.store(0);
        state->stopRequested.store(1);
        return false;
    }
    // The new thread waits for this lock, so it sees its id recorded before its body runs.
    state->handle.store(handle);
    state->threadId.store(handle);
    return true;
}

bool ZThread::stop()
{
    if (state->running.load() == 0)
        return true;
    if (platform::currentThreadId() == state->threadId.load())
    {
        signalStop(); // a thread does not wait for itself
        return true;
    }
    signalStop();
    if (deleteWhenFinished)
        return true;

    uint32_t requestTime = state->stopRequestTime.load();
    if (elapsedMoreThan(requestTime, kThreadStopTimeoutMs))
        requestTime = getMillisecondCounter() - (kThreadStopTimeoutMs - 100); // leave 100 ms
    for (int polls = 1; state->running.load() != 0; ++polls)
    {
        platform::sleepMilliseconds(1);
        if (polls % 21 == 0 && elapsedMoreThan(requestTime, kThreadStopTimeoutMs))
            break;
    }

    {
        platform::ScopedLock lock(state->lock);
        if (state->running.load() == 0)
            return true;
        // Abandon: the body keeps running until it notices the request; its end then finds
        // itself no longer recorded and leaves this object alone.
        state->generation.fetch_add(1);
        state->running.store(0);
        state->handle.store(0);
        state->threadId.store(0);
    }
    platform::sleepMilliseconds(5);
    return false;
}

bool ZThread::currentShouldExit()
{
    State* own = currentState;
    return own == nullptr || own->stopRequested.load() != 0 || own->generation.load() != currentGeneration;
}

bool ZThread::currentWait(int timeoutMs)
{
    return currentState != nullptr && currentState->wake.wait(timeoutMs);
}

void ZThread::currentSignalStop()
{
    if (currentState != nullptr)
        currentState->requestStop();
}

void ZThread::threadMain(void* rawLaunch)
{
    const Launch launch = *static_cast<Launch*>(rawLaunch);
    delete static_cast<Launch*>(rawLaunch);
    State* const shared = launch.state;
    currentState = shared;
    currentGeneration = launch.generation;

    ZThread* owner = nullptr;
    ZThreadRunner* bodyRunner = nullptr;
    {
        platform::ScopedLock lock(shared->lock);
        if (shared->generation.load() == launch.generation)
        {
            owner = shared->owner;
            bodyRunner = owner != nullptr ? owner->runner : nullptr;
        }
    }
    if (bodyRunner != nullptr)
        bodyRunner->run(*owner);
    else if (owner != nullptr)
        owner->run();

    ZThread* toDelete = nullptr;
    {
        platform::ScopedLock lock(shared->lock);
        if (shared->generation.load() == launch.generation)
        {
            shared->stopRequested.store(1);
            if (shared->owner != nullptr && shared->owner->deleteWhenFinished)
                toDelete = shared->owner;
            shared->handle.store(0);
            shared->threadId.store(0);
            shared->running.store(0);
        }
    }
    delete toDelete;
    currentState = nullptr;
    shared->release();
}

} // namespace Zarn
