#include "crypto/HeldPrivateKey.h"

#include <cstring>
#include <mutex>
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

// The reason noted for this thread's last failed private operation.
thread_local Zarn::ZString lastFailure;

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
    lastFailure = why;
}

Zarn::ZString takeHeldKeyFailure()
{
    Zarn::ZString taken = lastFailure;
    lastFailure = Zarn::ZString();
    return taken;
}
