#pragma once

#include "base/ZList.h"
#include "base/ZString.h"

namespace Zarn
{

// A small map from text keys to values. No hashing: lookups compare keys exactly (byte for byte)
// in order, and new keys are appended, so iteration follows insertion order.
template <typename V>
class ZHashMap
{
public:
    struct Element
    {
        ZString key;
        V value {};

        // List searches compare by key text.
        bool operator==(const Element& other) const { return key == other.key; }
    };

    ZHashMap() = default;
    virtual ~ZHashMap() = default;

    // Replaces the value of an existing key or appends the key; the old value or V's default.
    V put(const ZString& key, const V& value)
    {
        const int index = indexOfKey(key);
        if (index >= 0)
        {
            V previous = elements[index].value;
            elements[index].value = value;
            return previous;
        }
        elements.add(Element { key, value });
        return V {};
    }

    void set(const ZString& key, const V& value) { put(key, value); }

    // The key's value, or V's default when absent.
    V get(const ZString& key) const
    {
        const int index = indexOfKey(key);
        return index >= 0 ? elements[index].value : V {};
    }

    // The key at index, or the empty text when index is out of range.
    ZString keyAt(int index) const
    {
        return index >= 0 && index < elements.count() ? elements[index].key : ZString();
    }

    int indexOfKey(const ZString& key) const
    {
        for (int i = 0; i < elements.count(); ++i)
            if (elements[i].key == key)
                return i;
        return -1;
    }
    bool contains(const ZString& key) const { return indexOfKey(key) >= 0; }

    // Removes the key's element; false when absent.
    bool remove(const ZString& key) { return elements.removeRange(indexOfKey(key), 1); }

    int count() const { return elements.count(); }
    Element& operator[](int index) { return elements[index]; }
    const Element& operator[](int index) const { return elements[index]; }
    ZList<Element>& getElements() { return elements; }
    const ZList<Element>& getElements() const { return elements; }

private:
    ZList<Element> elements;
};

} // namespace Zarn
