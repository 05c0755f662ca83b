#pragma once

#include "base/ZList.h"

namespace Zarn
{

// A ZList of pointers that owns the objects: every object that leaves the list is deleted
// exactly once. Copying is not allowed, since two lists would own the same objects.
template <typename T>
class ZOwnedList : public ZList<T*>
{
    using Base = ZList<T*>;

public:
    ZOwnedList() = default;
    ZOwnedList(const ZOwnedList&) = delete;
    ZOwnedList& operator=(const ZOwnedList&) = delete;
    ~ZOwnedList() override { deleteRange(0, this->used); }

    // Deletes the object it replaces (unless it is the same object).
    void set(int index, T* const& element) override
    {
        if (this->items[index] != element)
            delete this->items[index];
        this->items[index] = element;
    }

    bool clearAndSetCapacity(int n) override
    {
        deleteRange(0, this->used);
        return Base::clearAndSetCapacity(n);
    }

    bool clear() override
    {
        deleteRange(0, this->used);
        return Base::clear();
    }

    bool removeRange(int index, int n) override
    {
        if (index < 0 || index >= this->used)
            return false;
        if (n > this->used - index)
            n = this->used - index;
        if (n <= 0)
            return false;
        deleteRange(index, index + n);
        return Base::removeRange(index, n);
    }

    // With keep, deletes the objects from n on; without, deletes them all and empties the list.
    void setCapacity(int n, bool keep) override
    {
        if (n < 0)
            n = 0;
        if (n == this->allocated)
            return;
        if (keep)
        {
            if (this->used > n)
                deleteRange(n, this->used);
        }
        else
        {
            // Without keep the new array takes over nothing, so no pointer may stay counted.
            deleteRange(0, this->used);
            this->used = 0;
        }
        Base::setCapacity(n, keep);
    }

private:
    // Deletes the objects at [from, to) and leaves null behind, so no entry dangles.
    void deleteRange(int from, int to)
    {
        for (int i = from; i < to; ++i)
        {
            delete this->items[i];
            this->items[i] = nullptr;
        }
    }
};

} // namespace Zarn
