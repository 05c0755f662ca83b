#pragma once

// The INI document behind every text file of the program: sections in byte-wise name order, each
// a list of "key=value" lines with a key index built on demand. Comments are dropped on reading.
// A loaded file's bytes are held once; its lines are views into them, so a document costs its
// file's size and a small fixed amount per line. Lines set later are held beside them.

#include "base/ZString.h"
#include "base/ZStringList.h"
#include "project/IniSection.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zarn
{
class ZInputStream;
class ZOutputStream;
struct ReplaceOptions;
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
    // The same for a file's bytes the caller read (data from new uint8_t[], which the document
    // takes over and frees).
    bool loadBytes(uint8_t* data, int length);
    // Replaces the sections by those read from stream, keeping each line's indentation.
    // False, with no sections, when a read fails or the text is XML or JSON.
    bool loadFromStream(Zarn::ZInputStream& stream);
    // Replaces the file at path through a temporary file and a rename. False when it could not;
    // the file at path is then unchanged.
    bool save();
    // The same with the replace's options: a writer holding the file's lock passes it on, so that
    // the lock moves to the new file (see ReplaceOptions::heldLock).
    bool save(const Zarn::ReplaceOptions& options);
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
    // Calls visit(std::string_view line, bool isHeader) for the same lines in the same order,
    // without a list. A header's text lives only during its call; a line's as long as the
    // document is unchanged.
    template <typename Visit>
    void forEachLine(const Zarn::ZString& excludedSection, Visit&& visit) const;

    // The same lines one at a time, for readers that compare two sequences step by step.
    class LineCursor
    {
    public:
        LineCursor(const IniFile& document, const Zarn::ZString& excludedSection);
        // The next line; false after the last. A header's text lives until the next call.
        bool next(std::string_view& line, bool& isHeader);

    private:
        const IniFile& document;
        Zarn::ZString excluded;
        std::map<Zarn::ZString, IniSection, IniByteOrder>::const_iterator section;
        int position = -1; // -1: the section's header is next
        std::string header;
    };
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
    class Builder;

    const IniSection* findSection(const Zarn::ZString& name) const;
    IniSection* findSection(const Zarn::ZString& name);
    // Clears the sections and sets the flag that matches a refused first line.
    void refuse(bool xml);
    // Forgets the sections and every byte they pointed into.
    void clear();

    Zarn::ZString path;
    SectionMap sections;
    // What the lines point into (file text, copied stream lines, set lines); shared, so a copy of
    // the document points into the same bytes, which never change.
    std::vector<std::shared_ptr<const void>> storage;
    bool refusedAsXml = false;
    bool refusedAsJson = false;
};

template <typename Visit>
void IniFile::forEachLine(const Zarn::ZString& excludedSection, Visit&& visit) const
{
    std::string header;
    for (const auto& [name, section] : sections)
    {
        if (!excludedSection.isEmpty() && name.equalsIgnoreCase(excludedSection))
            continue;
        header.assign(1, '[').append(name.text(), static_cast<size_t>(name.length())).append(1, ']');
        visit(std::string_view(header), true);
        for (int i = 0; i < section.lineCount(); ++i)
            visit(section.lineAt(i), false);
    }
}
