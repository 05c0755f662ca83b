#pragma once

#include "base/ZList.h"
#include "base/ZString.h"

namespace Zarn
{

// Lines of text with a separator ("\n" unless replaced): splits text fed in pieces, joins,
// sorts and saves.
class ZStringList
{
public:
    ZStringList();
    virtual ~ZStringList() = default;

    // ---- Forwarded to the element list ----
    void add(const ZString& element) { elements.add(element); }
    void set(int index, const ZString& element) { elements.set(index, element); } // no bounds check
    bool remove(const ZString& element) { return elements.remove(element); }
    bool removeRange(int index, int n) { return elements.removeRange(index, n); }
    bool clear() { return elements.clear(); }
    bool clearAndSetCapacity(int n) { return elements.clearAndSetCapacity(n); }
    void setCapacity(int n, bool keep) { elements.setCapacity(n, keep); }
    int count() const { return elements.count(); }
    int capacity() const { return elements.capacity(); }
    bool isEmpty() const { return elements.isEmpty(); }
    ZString& operator[](int index) { return elements[index]; }
    const ZString& operator[](int index) const { return elements[index]; }
    ZString* begin() { return elements.begin(); }
    ZString* end() { return elements.end(); }
    const ZString* begin() const { return elements.begin(); }
    const ZString* end() const { return elements.end(); }
    ZList<ZString>& getElements() { return elements; }
    const ZList<ZString>& getElements() const { return elements; }

    const ZString& getSeparator() const { return separator; }
    void setSeparator(const ZString& text) { separator = text; }

    // Appends the other list's elements in order, making room for all of them at once.
    void addAll(const ZStringList& other);
    // Index of the first element equal to s (exactly / ignoring ASCII case), else -1.
    int indexOf(const ZString& s) const;
    int indexOfIgnoreCase(const ZString& s) const;
    // The same strings, byte for byte, in the same order.
    bool equals(const ZStringList& other) const;
    // Every element followed by the separator; "" for an empty list.
    ZString join() const;

    // Splits a piece of text at CR, LF and CR LF and adds the lines, so that feeding a text in
    // pieces of any size gives the same elements as feeding it whole. chunkLength < 0: up to
    // the NUL. pendingLastByte is the caller's state: 0 before the first piece.
    void addTextChunk(const char* chunk, int chunkLength, char& pendingLastByte);

    // Writes every element followed by the separator to path, creating or truncating the file;
    // false when the path is empty or the file cannot be opened, written or closed.
    bool saveToFile(const ZString& path) const;

    // Ascending unsigned byte order.
    void sort();

private:
    // Adds a line, or appends it to the last element when the previous piece ended inside it.
    void addLine(const char* start, int length, char& pendingLastByte);

    ZList<ZString> elements;
    ZString separator;
};

} // namespace Zarn
