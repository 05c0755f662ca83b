#include "base/ProcessorGate.h"

#include <algorithm>

namespace Zarn
{
namespace
{

// The gate whose slot the calling thread holds now, and the gate whose slot it gave back for a
// wait on the disk and takes again where it computes again.
thread_local ProcessorGate* heldGate = nullptr;
thread_local ProcessorGate* owedGate = nullptr;

} // namespace

ProcessorGate::ProcessorGate(int slots) : free(std::max(1, slots)) {}

ProcessorGate::Slot::Slot(ProcessorGate& slotGate) : gate(slotGate), outerHeld(heldGate), outerOwed(owedGate)
{
    gate.take(false);
    heldGate = &gate;
    owedGate = nullptr;
}

ProcessorGate::Slot::~Slot()
{
    // A slot given back for a wait is not taken again only to be given back.
    if (heldGate == &gate)
        gate.give();
    heldGate = outerHeld;
    owedGate = outerOwed;
}

void ProcessorGate::resume()
{
    if (owedGate == nullptr)
        return;
    owedGate->take(true);
    heldGate = owedGate;
    owedGate = nullptr;
}

int ProcessorGate::mostBusy() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return busiest;
}

void ProcessorGate::take(bool returning)
{
    std::unique_lock<std::mutex> guard(lock);
    if (returning)
    {
        ++returningWaiters;
        returnersWake.wait(guard, [&] { return free > 0; });
        --returningWaiters;
    }
    else
        newcomersWake.wait(guard, [&] { return free > 0 && returningWaiters == 0; });
    --free;
    busiest = std::max(busiest, ++busy);
    // Slots given while this one waited to wake may wait for others still.
    wakeOne();
}

void ProcessorGate::give()
{
    const std::lock_guard<std::mutex> guard(lock);
    ++free;
    --busy;
    wakeOne();
}

void ProcessorGate::wakeOne()
{
    if (free == 0)
        return;
    // One waiter a free slot, not every waiter for each: a batch has many more threads than slots.
    if (returningWaiters > 0)
        returnersWake.notify_one();
    else
        newcomersWake.notify_one();
}

DiskWait::DiskWait()
{
    if (heldGate == nullptr)
        return;
    owedGate = heldGate;
    heldGate = nullptr;
    owedGate->give();
}

} // namespace Zarn
