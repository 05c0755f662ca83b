#include "crypto/HeldPrivateKey.h"

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

struct Registered
{
    Zarn::ZString keyText;
    std::shared_ptr<const HeldPrivateKey> key;
};

// A handful of entries at most (one per token key a run uses): a list is enough.
struct Registry
{
    std::mutex mutex;
    std::vector<Registered> entries;
};

// The reason noted for each thread's last failed private operation, until it is taken. Not a
// thread_local ZString: MinGW's emulated thread-local storage may free a thread's variables
// before their destructors run at the thread's end, and the destructor then frees through
// freed memory (seen under Wine with token keys signing on workers).
struct Failures
{
    std::mutex mutex;
    std::map<std::thread::id, Zarn::ZString> byThread;
};

Failures& failures()
{
    // Never destroyed: a worker may still fail while the program ends.
    static Failures* const instance = new Failures;
    return *instance;
}

Registry& registry()
{
    // Never destroyed: a worker may still ask while the program ends.
    static Registry* const instance = new Registry;
    return *instance;
}

} // namespace

bool isHeldKeyText(const Zarn::ZString& text)
{
    return std::strncmp(text.text(), kHeldKeyScheme, std::strlen(kHeldKeyScheme)) == 0;
}

void registerHeldKey(const Zarn::ZString& keyText, std::shared_ptr<const HeldPrivateKey> key)
{
    Registry& all = registry();
    std::shared_ptr<const HeldPrivateKey> replaced;
    const std::lock_guard<std::mutex> lock(all.mutex);
    for (size_t i = 0; i < all.entries.size(); ++i)
        if (all.entries[i].keyText == keyText)
        {
            replaced = std::move(all.entries[i].key);
            all.entries.erase(all.entries.begin() + long(i));
            break;
        }
    if (key)
        all.entries.push_back({ keyText, std::move(key) });
}

std::shared_ptr<const HeldPrivateKey> findHeldKey(const Zarn::ZString& keyText)
{
    Registry& all = registry();
    const std::lock_guard<std::mutex> lock(all.mutex);
    for (const Registered& entry : all.entries)
        if (entry.keyText == keyText)
            return entry.key;
    return nullptr;
}

void forgetHeldKeys()
{
    std::vector<Registered> dropped;
    Registry& all = registry();
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        dropped.swap(all.entries);
    }
}

void noteHeldKeyFailure(const Zarn::ZString& why)
{
    Failures& all = failures();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.byThread[std::this_thread::get_id()] = why;
}

Zarn::ZString takeHeldKeyFailure()
{
    Failures& all = failures();
    const std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.byThread.find(std::this_thread::get_id());
    if (found == all.byThread.end())
        return Zarn::ZString();
    Zarn::ZString taken = found->second;
    all.byThread.erase(found);
    return taken;
}
