#pragma once

// One section of an INI document: its lines as views into text the document owns, and the key
// index built from them on demand.

#include "base/ZString.h"

#include <map>
#include <string_view>
#include <vector>

// Unsigned byte order ("compare" without ignoring case): upper-case ASCII sorts before lower case.
struct IniByteOrder
{
    bool operator()(const Zarn::ZString& a, const Zarn::ZString& b) const
    {
        return Zarn::ZString::compare(a, b, false) < 0;
    }
};

// Decodes one line into key and value: a key or value may be double-quoted with backslash
// escapes; an unquoted key loses its trailing blanks, an unquoted value is kept as it is.
// False when the line holds no entry (comment, no "=", empty key, unclosed quote).
bool parseIniEntry(const Zarn::ZString& line, Zarn::ZString& key, Zarn::ZString& value);
bool parseIniEntry(std::string_view line, Zarn::ZString& key, Zarn::ZString& value);

class IniSection
{
public:
    int lineCount() const { return static_cast<int>(lines.size()); }
    std::string_view lineAt(int position) const { return lines[static_cast<size_t>(position)]; }
    // line must stay valid as long as the section (the document owns the bytes).
    void addLine(std::string_view line);
    // Whether any line has more than blanks (a section without one is not written).
    bool hasContent() const;

    // The value of key from the index (built first if empty); false when absent.
    bool find(const Zarn::ZString& key, Zarn::ZString& value) const;
    // Removes the first line whose entry has this key; false when there is none.
    bool removeKey(const Zarn::ZString& key);

private:
    using Index = std::map<Zarn::ZString, Zarn::ZString, IniByteOrder>;

    std::vector<std::string_view> lines;
    // A cache of the lines' entries: empty means "not built"; every change to lines empties it.
    mutable Index index;
};
