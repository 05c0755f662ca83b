#pragma once

// Threads of one batch take turns on a path: a file named twice in a run is worked on by one
// thread at a time. Two threads of one process would otherwise meet at the file's lock, each with
// a handle of its own, which some systems' locks do not tell apart from another program's (under
// Wine the second handle's reads then fail).

#include "base/ZString.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace Zarn
{

class PathTurns
{
public:
    // Holds the turn on path while it lives; waits (without a processor slot: see DiskWait) while
    // another thread of the batch holds it.
    class Turn
    {
    public:
        Turn(PathTurns& turns, const ZString& path);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        PathTurns& owner;
        const std::string key;
    };

private:
    std::mutex lock;
    std::condition_variable released;
    std::set<std::string> held; // pathKey of each path a thread holds
};

} // namespace Zarn
