#include "base/PathTurns.h"

#include "base/Files.h"
#include "base/ProcessorGate.h"

namespace Zarn
{

PathTurns::Turn::Turn(PathTurns& turns, const ZString& path) : owner(turns), key(pathKey(path))
{
    std::unique_lock<std::mutex> guard(owner.lock);
    if (owner.held.insert(key).second)
        return;
    guard.unlock();
    {
        // The thread that holds the path may need a slot to finish it.
        const DiskWait waiting;
        guard.lock();
        owner.released.wait(guard, [&] { return owner.held.count(key) == 0; });
        owner.held.insert(key);
        guard.unlock();
    }
    ProcessorGate::resume();
}

PathTurns::Turn::~Turn()
{
    {
        const std::lock_guard<std::mutex> guard(owner.lock);
        owner.held.erase(key);
    }
    owner.released.notify_all();
}

} // namespace Zarn
