#pragma once

// A new name is durable only once its folder is flushed: after a power cut, a file reported as
// replaced must not come back as the old one. The replace tells here the folder of each name it
// gives. A batch makes its names durable together, each folder flushed once per file, and the
// flushes of one folder by many threads are shared: a flush begun after a name was given covers
// it, so one flush serves every file renamed there before it began.

#include "base/ZString.h"

#include <string>
#include <vector>

namespace Zarn
{

// Collects the folders of the names given on this thread while it lives, for flush().
class DurableNames
{
public:
    DurableNames();
    // Flushes what flush() was not called for (without telling the result).
    ~DurableNames();
    DurableNames(const DurableNames&) = delete;
    DurableNames& operator=(const DurableNames&) = delete;

    // Flushes every folder that received a name since this began or last flushed, giving the
    // thread's processor slot back meanwhile (DiskWait). False when one could not be flushed:
    // failedFolder receives it and reason why.
    bool flush(ZString* failedFolder = nullptr, ZString* reason = nullptr);

private:
    friend bool nameGivenIn(const ZString& folder, ZString* reason);
    std::vector<std::string> folders;
    DurableNames* outer;
};

// After a rename into folder (empty: the current one): recorded by the thread's DurableNames,
// else flushed now. False when that flush failed; reason receives why.
bool nameGivenIn(const ZString& folder, ZString* reason = nullptr);

} // namespace Zarn
