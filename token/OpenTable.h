#pragma once

// What this process has open (modules, sessions), found again by a key while someone still
// holds it: one module initialisation and one login per token, however many keys use it.

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <typename Key, typename Object>
class OpenTable
{
public:
    // Held by the caller around find, the opening and add, so two threads never open one twice.
    std::mutex& mutex() { return lock; }

    // The object open under key, or null; drops the entries whose object has ended. Under mutex().
    std::shared_ptr<Object> find(const Key& key)
    {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry& entry) { return entry.second.expired(); }),
                      entries.end());
        for (const Entry& entry : entries)
            if (entry.first == key)
                if (std::shared_ptr<Object> found = entry.second.lock())
                    return found;
        return nullptr;
    }

    // Under mutex(). The table does not keep the object alive.
    void add(const Key& key, const std::shared_ptr<Object>& object) { entries.emplace_back(key, object); }

private:
    using Entry = std::pair<Key, std::weak_ptr<Object>>;
    std::mutex lock;
    std::vector<Entry> entries;
};
