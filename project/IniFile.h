#pragma once

// The INI document behind every text file of the program: sections in byte-wise name order, each
// a list of "key=value" lines with a key index built on demand. Comments are dropped on reading.

#include "base/ZString.h"
#include "base/ZStringList.h"
#include "project/IniSection.h"

#include <map>

namespace Zarn
{
class ZInputStream;
class ZOutputStream;
} // namespace Zarn

class IniFile
{
public:
    // An empty document for path; nothing is read yet.
    explicit IniFile(const Zarn::ZString& path);

    // ---- Reading and writing ------------------------------------------------------------

    // Adds the sections of the file at path. False, with no sections, when the file cannot be
    // read or its first non-blank line marks it as XML or JSON (see isXml, isJson).
    bool load();
    // Replaces the sections by those read from stream, keeping each line's indentation.
    // False, with no sections, when a read fails or the text is XML or JSON.
    bool loadFromStream(Zarn::ZInputStream& stream);
    // Replaces the file at path through a temporary file and a rename. False when it could not;
    // the file at path is then unchanged.
    bool save();
    // Writes every section with content: "[name]", its lines, a blank line; LF line ends.
    // False at the first write that fails.
    bool writeTo(Zarn::ZOutputStream& stream) const;

    // ---- Values -------------------------------------------------------------------------

    // The key's value as stored (quotes removed, not trimmed); defaultValue when absent.
    Zarn::ZString getValue(const Zarn::ZString& section, const Zarn::ZString& key,
                           const Zarn::ZString& defaultValue) const;
    bool hasKey(const Zarn::ZString& section, const Zarn::ZString& key) const;
    // Replaces the key's first line by key=value at the end of the section (nothing quoted).
    void setValue(const Zarn::ZString& section, const Zarn::ZString& key, const Zarn::ZString& value);
    // Removes the first line holding key; the section stays even when it becomes empty.
    void removeKey(const Zarn::ZString& section, const Zarn::ZString& key);
    // "1", "T", "t", "Y", "y" as first byte: true; other text false; empty or absent: defaultValue.
    bool getBool(const Zarn::ZString& section, const Zarn::ZString& key, bool defaultValue) const;
    void setBool(const Zarn::ZString& section, const Zarn::ZString& key, bool value);

    // ---- Enumeration --------------------------------------------------------------------

    // Appends "[name]" and the lines of every section except excludedSection (ignoring case;
    // empty excludes nothing).
    void getAllLines(Zarn::ZStringList& target, const Zarn::ZString& excludedSection) const;
    // Calls visit(const ZString& line, bool isHeader) for the same lines in the same order,
    // without a list. A header's text lives only during its call.
    template <typename Visit>
    void forEachLine(const Zarn::ZString& excludedSection, Visit&& visit) const;
    Zarn::ZStringList getSectionNames() const;
    int lineCount(const Zarn::ZString& section) const; // 0 for a missing section
    // The trimmed text before the first "=" of one line (quotes not decoded); empty when out of
    // range or "=" comes first.
    Zarn::ZString keyAt(const Zarn::ZString& section, int position) const;

    bool isXml() const { return refusedAsXml; }
    bool isJson() const { return refusedAsJson; }
    const Zarn::ZString& getPath() const { return path; }

private:
    using SectionMap = std::map<Zarn::ZString, IniSection, IniByteOrder>;
    class Parser;

    const IniSection* findSection(const Zarn::ZString& name) const;
    IniSection* findSection(const Zarn::ZString& name);
    // Clears the sections and sets the flag that matches a refused first line.
    void refuse(bool xml);

    Zarn::ZString path;
    SectionMap sections;
    bool refusedAsXml = false;
    bool refusedAsJson = false;
};

template <typename Visit>
void IniFile::forEachLine(const Zarn::ZString& excludedSection, Visit&& visit) const
{
    for (const auto& [name, section] : sections)
    {
        if (!excludedSection.isEmpty() && name.equalsIgnoreCase(excludedSection))
            continue;
        visit("[" + name + "]", true);
        for (int i = 0; i < section.lineCount(); ++i)
            visit(section.lineAt(i), false);
    }
}
