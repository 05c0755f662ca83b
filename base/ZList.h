#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Zarn
{

// Capacity of the first allocation; doubles afterwards.
constexpr int kListInitialCapacity = 16;

// Growable array with virtual operations, so code holding a base reference can change any list.
template <typename T>
class ZList
{
public:
    ZList() = default;
    ZList(const ZList& other) { copyFrom(other); }
    ZList& operator=(const ZList& other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    virtual ~ZList() { delete[] items; }

    // No bounds check: callers stay within 0 <= index < count.
    virtual void set(int index, const T& element) { items[index] = element; }

    // Empties the list and reallocates to n; true when it held elements.
    virtual bool clearAndSetCapacity(int n)
    {
        const bool had = used > 0;
        used = 0;
        setCapacity(n, false);
        return had;
    }

    // Empties the list, keeping its storage; true when it held elements.
    virtual bool clear()
    {
        const bool had = used > 0;
        used = 0;
        return had;
    }

    // element may live in this list (add(list[i])): it is copied before the array moves.
    virtual void add(const T& element)
    {
        if (used < allocated)
        {
            items[used++] = element;
            return;
        }
        T copy = element;
        setCapacity(grownCapacity(allocated), true);
        items[used++] = std::move(copy);
    }

    // Removes the first equal element; false when none is equal.
    virtual bool remove(const T& element)
    {
        const int index = indexOf(element);
        return index >= 0 && removeRange(index, 1);
    }

    // Removes n elements from index (n cut at the end); false when index < 0 or n <= 0.
    virtual bool removeRange(int index, int n)
    {
        if (index < 0 || index >= used)
            return false;
        if (n > used - index)
            n = used - index;
        if (n <= 0)
            return false;
        for (int i = index; i + n < used; ++i)
            items[i] = items[i + n];
        used -= n;
        return true;
    }

    // Replaces the array by one of n elements (n < 0 counts as 0), keeping the first ones if asked.
    virtual void setCapacity(int n, bool keep)
    {
        if (n < 0)
            n = 0;
        if (n == allocated)
            return;
        if (used > n)
            used = n;
        T* fresh = n > 0 ? new T[n]() : nullptr; // value-initialised: pointers start null
        if (keep)
            for (int i = 0; i < used; ++i)
                fresh[i] = items[i];
        delete[] items;
        items = fresh;
        allocated = n;
    }

    int count() const { return used; }
    int capacity() const { return allocated; }
    bool isEmpty() const { return used == 0; }
    T& operator[](int index) { return items[index]; }
    const T& operator[](int index) const { return items[index]; }
    T* begin() { return items; }
    T* end() { return items + used; }
    const T* begin() const { return items; }
    const T* end() const { return items + used; }

    int indexOf(const T& element) const
    {
        for (int i = 0; i < used; ++i)
            if (items[i] == element)
                return i;
        return -1;
    }
    bool contains(const T& element) const { return indexOf(element) >= 0; }

protected:
    T* items = nullptr;
    int used = 0;
    int allocated = 0;

private:
    // The next capacity when full: doubled, at most INT_MAX elements. A list that cannot grow
    // ends the program: no caller of add has a failure path, and going on would write past the
    // array.
    static int grownCapacity(int current)
    {
        if (current == 0)
            return kListInitialCapacity;
        if (current == INT_MAX)
        {
            std::fputs("ZList: size overflow\n", stderr);
            std::abort();
        }
        return current > INT_MAX / 2 ? INT_MAX : current * 2;
    }

    void copyFrom(const ZList& other)
    {
        clear();
        setCapacity(other.allocated, false);
        for (int i = 0; i < other.used; ++i)
            items[i] = other.items[i];
        used = other.used;
    }
};

} // namespace Zarn
