#include "base/ZTimer.h"

#include "base/Errors.h"
#include "base/platform/Platform.h"

namespace Zarn
{

// The timer lists. Shared (reference-counted) by the manager, its thread body and every timer
// armed in them. Locking: lock guards both lists, each timer's registered and inCallback, and
// manager. Only the body adds or removes active entries; others may null a slot. A listed timer
// is dereferenced outside the lock only by the body, and only while its inCallback is set,
// which keeps its destructor waiting.
struct ZTimerQueue
{
    std::atomic<int> references { 1 };
    platform::CriticalSection lock;
    platform::CriticalSection bodyLock; // one body at a time, even across a restart
    ZList<ZTimer*> pending;             // armed by any thread, not yet seen by the body
    ZList<ZTimer*> active;              // served by the body
    std::atomic<int32_t> changed { 0 };
    ZTimerManager* manager = nullptr;   // null once the manager is gone

    void retain() { references.fetch_add(1); }
    void release()
    {
        if (references.fetch_sub(1) == 1)
            delete this;
    }

    // Timer side.
    void add(ZTimer& timer);
    void detach(ZTimer& timer);
    void deactivateAll();
    void dropAll();
    void movePendingToActive(); // under the lock

    // Body side: one pass; returns how long to wait for the next one.
    int pass();

private:
    void takeChanges();
    ZTimer* claimDue(int index, uint32_t now);
    void fire(ZTimer& timer, int index, uint32_t now);
    bool isStillAt(const ZTimer& timer, int index);
    void lowerEarliest(int index, uint32_t& earliest);
    void removeEverywhere(ZTimer& timer);
};

namespace
{

std::atomic<ZTimerManager*> instance { nullptr };
std::atomic<int> managerDestructions { 0 };

platform::CriticalSection& creationLock()
{
    static platform::CriticalSection section;
    return section;
}

// The queue the calling thread's timer body serves; null on other threads.
thread_local ZTimerQueue* servingQueue = nullptr;

// Counter values wrap: compare by signed distance.
bool reached(uint32_t now, uint32_t due)
{
    return static_cast<int32_t>(now - due) >= 0;
}

bool isBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

// 0 means "no due time", so a computed time of 0 moves on by one millisecond.
uint32_t asDueTime(uint32_t time)
{
    return time == 0 ? 1 : time;
}

} // namespace

// ---- ZTimerQueue, timer side ---------------------------------------------------------

void ZTimerQueue::add(ZTimer& timer)
{
    platform::ScopedLock guard(lock);
    if (!pending.contains(&timer))
        pending.add(&timer);
    timer.registered.store(1);
    changed.store(1);
}

void ZTimerQueue::removeEverywhere(ZTimer& timer)
{
    while (pending.remove(&timer))
    {
    }
    for (int i = 0; i < active.count(); ++i)
        if (active[i] == &timer)
            active.set(i, nullptr); // the body compacts; its indices stay valid meanwhile
    timer.registered.store(0);
    changed.store(1);
    if (manager != nullptr)
        manager->notify();
}

void ZTimerQueue::detach(ZTimer& timer)
{
    // On the timer thread the callback cannot be running elsewhere: remove at once.
    const bool onTimerThread = servingQueue == this;
    for (int waited = 0;; ++waited)
    {
        {
            platform::ScopedLock guard(lock);
            if (timer.registered.load() == 0)
                return;
            if (timer.inCallback.load() == 0 || onTimerThread)
            {
                removeEverywhere(timer);
                return;
            }
        }
        // Its callback runs on the timer thread: returning now would leave it a freed timer.
        if (waited == kTimerDropReportMs)
            logMessage(kSeverityError, "ZTimer '%s': could not remove itself from ZTimerManager.",
                       timer.name.text());
        platform::sleepMilliseconds(1);
    }
}

void ZTimerQueue::deactivateAll()
{
    platform::ScopedLock guard(lock);
    for (ZTimer* timer : pending)
        timer->active.store(0);
    for (ZTimer* timer : active)
        if (timer != nullptr)
            timer->active.store(0);
    changed.store(1);
}

void ZTimerQueue::dropAll()
{
    ZList<ZTimer*> doomed;
    {
        platform::ScopedLock guard(lock);
        movePendingToActive();
        for (ZTimer* timer : active)
        {
            if (timer == nullptr)
                continue;
            timer->registered.store(0);
            if (timer->autoDelete.load() != 0 && !doomed.contains(timer))
                doomed.add(timer);
        }
        active.clear();
    }
    for (ZTimer* timer : doomed)
        delete timer;
}

void ZTimerQueue::movePendingToActive()
{
    for (ZTimer* timer : pending)
        if (!active.contains(timer))
            active.add(timer);
    pending.clear();
}

// ---- ZTimerQueue, body side ----------------------------------------------------------

void ZTimerQueue::takeChanges()
{
    ZList<ZTimer*> doomed;
    {
        platform::ScopedLock guard(lock);
        movePendingToActive();
        for (int i = active.count() - 1; i >= 0; --i)
        {
            ZTimer* timer = active[i];
            if (timer != nullptr && timer->active.load() != 0)
                continue;
            active.removeRange(i, 1);
            if (timer == nullptr)
                continue;
            if (timer->autoDelete.load() != 0)
                doomed.add(timer);
            timer->registered.store(0); // from here its destructor may run
        }
    }
    for (ZTimer* timer : doomed)
        delete timer; // unregistered: its destructor does not wait
}

ZTimer* ZTimerQueue::claimDue(int index, uint32_t now)
{
    platform::ScopedLock guard(lock);
    if (index >= active.count())
        return nullptr;
    ZTimer* timer = active[index];
    if (timer == nullptr || timer->active.load() == 0)
        return nullptr;
    const uint32_t due = timer->dueTime.load();
    if (due == 0 || !reached(now, due))
        return nullptr;
    timer->inCallback.store(1);
    return timer;
}

bool ZTimerQueue::isStillAt(const ZTimer& timer, int index)
{
    platform::ScopedLock guard(lock);
    return index < active.count() && active[index] == &timer;
}

void ZTimerQueue::fire(ZTimer& timer, int index, uint32_t now)
{
    if (now - timer.dueTime.load() > kTimerMaxCatchUpMs)
        timer.dueTime.store(now); // too late: fire once now instead of catching up
    uint32_t caughtUp = 0;
    for (;;)
    {
        const uint32_t previous = timer.dueTime.exchange(0);
        if (timer.listener != nullptr)
            timer.listener->onTimer(timer);
        if (!isStillAt(timer, index))
            return; // destroyed inside its own callback

        const bool rearmed = timer.dueTime.load() != 0;
        if ((timer.repeat || rearmed) && timer.active.load() != 0)
        {
            if (!rearmed)
                timer.dueTime.store(asDueTime(previous + static_cast<uint32_t>(timer.interval)));
            if (!reached(now, timer.dueTime.load()))
                break;
            // Behind schedule: fire again at once, but give up when the callbacks themselves
            // take longer than the intervals they catch up.
            caughtUp += static_cast<uint32_t>(timer.interval);
            if (isBefore(now + caughtUp, getMillisecondCounter()))
                break;
            continue;
        }
        timer.dueTime.store(0);
        timer.active.store(0);
        changed.store(1); // drop it in this pass, so that an idle thread can end
        break;
    }
    platform::ScopedLock guard(lock);
    timer.inCallback.store(0);
}

void ZTimerQueue::lowerEarliest(int index, uint32_t& earliest)
{
    platform::ScopedLock guard(lock);
    if (index >= active.count() || active[index] == nullptr || active[index]->active.load() == 0)
        return;
    const uint32_t due = active[index]->dueTime.load();
    if (due != 0 && isBefore(due, earliest))
        earliest = due;
}

int ZTimerQueue::pass()
{
    uint32_t earliest = 0;
    do
    {
        while (changed.exchange(0) != 0)
        {
            takeChanges();
            if (ZThread::currentShouldExit())
                return 0;
        }
        const uint32_t now = getMillisecondCounter();
        earliest = now + kTimerMaxWaitMs;
        int last;
        {
            platform::ScopedLock guard(lock);
            last = active.count() - 1;
        }
        for (int i = last; i >= 0; --i)
        {
            if (ZThread::currentShouldExit())
                return 0;
            if (ZTimer* timer = claimDue(i, now))
                fire(*timer, i, now);
            lowerEarliest(i, earliest);
        }
    } while (changed.load() != 0);

    {
        platform::ScopedLock guard(lock);
        // Decided under the lock that arming takes, so a timer armed now is never missed:
        // either it is seen here, or its arming finds the stop request and starts a new thread.
        if (active.isEmpty() && pending.isEmpty() && changed.load() == 0)
        {
            ZThread::currentSignalStop();
            return 0;
        }
    }
    const int32_t wait = static_cast<int32_t>(earliest - getMillisecondCounter());
    return wait > kTimerMaxWaitMs ? kTimerMaxWaitMs : wait;
}

// ---- ZTimer --------------------------------------------------------------------------

ZTimer::ZTimer(const ZString& timerName, bool deleteWhenDropped)
    : autoDelete(deleteWhenDropped ? 1 : 0), name(timerName)
{
}

ZTimer::~ZTimer()
{
    active.store(0);
    autoDelete.store(0);
    if (home != nullptr)
    {
        home->detach(*this);
        home->release();
    }
}

bool ZTimer::start()
{
    if (ZTimerManager::isBeingDestroyed())
        return false;
    ZTimerManager* manager = ZTimerManager::getManager();
    if (home != manager->queue)
    {
        if (home != nullptr)
        {
            home->detach(*this); // armed before under a manager that is gone
            home->release();
        }
        manager->queue->retain();
        home = manager->queue;
    }
    const int32_t delay = firstDelay >= 0 ? firstDelay : interval;
    active.store(1);
    dueTime.store(asDueTime(getMillisecondCounter() + static_cast<uint32_t>(delay)));
    return manager->arm(*this);
}

// ---- ZTimerManager -------------------------------------------------------------------

ZTimerManager* ZTimerManager::getManager()
{
    if (ZTimerManager* manager = instance.load())
        return manager;
    platform::ScopedLock guard(creationLock());
    ZTimerManager* manager = instance.load();
    if (manager == nullptr)
    {
        manager = new ZTimerManager();
        instance.store(manager);
    }
    return manager;
}

bool ZTimerManager::isBeingDestroyed()
{
    return managerDestructions.load() > 0;
}

ZTimerManager::ZTimerManager() : ZThread("ZTimerManager"), queue(new ZTimerQueue)
{
    queue->manager = this;
}

ZTimerManager::~ZTimerManager()
{
    ++managerDestructions;
    signalStop();
    queue->deactivateAll();
    notify();
    const bool stopped = stop();
    {
        platform::ScopedLock guard(queue->lock);
        queue->manager = nullptr;
    }
    // An abandoned body still holds the lists; the timers then leave them in their destructors.
    if (stopped)
        queue->dropAll();
    queue->release();
    ZTimerManager* self = this;
    instance.compare_exchange_strong(self, nullptr);
    --managerDestructions;
}

bool ZTimerManager::arm(ZTimer& timer)
{
    platform::ScopedLock guard(queue->lock);
    queue->add(timer);
    if (isRunning() && !isStopRequested())
    {
        notify();
        return true;
    }
    return start();
}

void ZTimerManager::run()
{
    // From here the body uses only the queue, which it keeps alive: this object may be deleted
    // while an abandoned body is still inside a callback.
    ZTimerQueue* const lists = queue;
    lists->retain();
    lists->bodyLock.enter();
    servingQueue = lists;
    while (!ZThread::currentShouldExit())
    {
        const int wait = lists->pass();
        if (wait > 0)
            ZThread::currentWait(wait);
    }
    servingQueue = nullptr;
    lists->bodyLock.exit();
    lists->release();
}

} // namespace Zarn
