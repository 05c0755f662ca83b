#include "base/AutoDelete.h"

#include "base/ZList.h"

#include <atomic>

namespace Zarn
{
namespace
{

// Created by the first registration, deleted by deleteAll.
ZList<AutoDelete*>* registry = nullptr;
// Raised while deleteAll runs: objects made by destructors then are not registered.
std::atomic<int> deletionsInProgress { 0 };

} // namespace

AutoDelete::AutoDelete()
{
    if (deletionsInProgress.load() > 0)
        return;
    if (registry == nullptr)
        registry = new ZList<AutoDelete*>();
    if (!registry->contains(this))
        registry->add(this);
}

AutoDelete::~AutoDelete()
{
    if (registry == nullptr)
        return;
    // The entry stays, absent, so that deleteAll's walk keeps its indices.
    const int index = registry->indexOf(this);
    if (index >= 0)
        registry->set(index, nullptr);
}

void AutoDelete::deleteAll()
{
    if (registry == nullptr || deletionsInProgress.load() > 0)
        return;
    ++deletionsInProgress;
    for (int i = registry->count() - 1; i >= 0; --i)
        if (AutoDelete* object = (*registry)[i])
            delete object;
    --deletionsInProgress;
    delete registry;
    registry = nullptr;
}

} // namespace Zarn
