#include "base/DurableNames.h"

#include "base/ProcessorGate.h"
#include "base/platform/LastError.h"
#include "base/platform/Platform.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace Zarn
{
namespace
{

thread_local DurableNames* innermost = nullptr;

// One flush of a set of folders: those asked for before it began.
struct Round
{
    std::set<std::string> folders;
    std::map<std::string, std::string> failures; // folder -> why
    bool done = false;
};

// Threads join the round that is open; the first to find no round flushing takes the open one
// and flushes it for all who joined. A round never covers a name given after it began.
class FolderFlusher
{
public:
    // Flushes folders (with whatever others ask meanwhile); the first failure goes to failed.
    bool flush(const std::vector<std::string>& folders, std::string& failed, std::string& reason)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!open)
            open = std::make_shared<Round>();
        const std::shared_ptr<Round> mine = open;
        mine->folders.insert(folders.begin(), folders.end());
        while (!mine->done)
        {
            if (flushing)
            {
                roundDone.wait(guard);
                continue;
            }
            flushing = true;
            const std::shared_ptr<Round> taken = std::move(open);
            open.reset();
            guard.unlock();
            std::map<std::string, std::string> failures;
            for (const std::string& folder : taken->folders)
            {
                platform::clearLastError();
                if (!platform::syncFolder(ZString(folder.c_str())))
                    failures[folder] = platform::lastErrorText().text();
            }
            guard.lock();
            taken->failures = std::move(failures);
            taken->done = true;
            flushing = false;
            roundDone.notify_all();
        }
        for (const std::string& folder : folders)
        {
            const auto found = mine->failures.find(folder);
            if (found != mine->failures.end())
            {
                failed = found->first;
                reason = found->second;
                return false;
            }
        }
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable roundDone;
    std::shared_ptr<Round> open; // the round being joined; null until someone asks
    bool flushing = false;
};

FolderFlusher& flusher()
{
    static FolderFlusher shared;
    return shared;
}

bool flushNow(const std::vector<std::string>& folders, ZString* failedFolder, ZString* reason)
{
    if (folders.empty())
        return true;
    const DiskWait waiting;
    std::string failed;
    std::string why;
    if (flusher().flush(folders, failed, why))
        return true;
    if (failedFolder != nullptr)
        *failedFolder = ZString(failed.c_str());
    if (reason != nullptr)
        *reason = ZString(why.c_str());
    return false;
}

} // namespace

DurableNames::DurableNames() : outer(innermost)
{
    innermost = this;
}

DurableNames::~DurableNames()
{
    flush();
    innermost = outer;
}

bool DurableNames::flush(ZString* failedFolder, ZString* reason)
{
    std::vector<std::string> taken;
    taken.swap(folders);
    return flushNow(taken, failedFolder, reason);
}

bool nameGivenIn(const ZString& folder, ZString* reason)
{
    const std::string name(folder.text());
    if (innermost == nullptr)
        return flushNow({ name }, nullptr, reason);
    std::vector<std::string>& folders = innermost->folders;
    if (std::find(folders.begin(), folders.end(), name) == folders.end())
        folders.push_back(name);
    return true;
}

} // namespace Zarn
