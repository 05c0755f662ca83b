/*
 * A three-way merge: the difference between loaded and wanted is replayed on current, which may
 * have changed in the meantime. Ordinary values are compared key by key, while the numbered key
 * file entries are skipped there and merged as one list of paths. Their numbers are only
 * positions, so comparing them singly would mix up entries when two writers add or remove files.
 */
#include "settings/SettingsMerge.h"

#include "base/Files.h"
#include "project/IniFile.h"
#include "project/IniSection.h"
#include "settings/ToolSettings.h"

#include <algorithm>
#include <set>
#include <vector>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

// Order counts: the same paths in another sequence are a different list.
bool sameList(const ZStringList& a, const ZStringList& b)
{
    if (a.count() != b.count())
        return false;
    for (int i = 0; i < a.count(); ++i)
        if (!a[i].equals(b[i]))
            return false;
    return true;
}

// Whether name is "KeyFile<digits>" in section Current: such entries change as a list.
bool isKeyFileEntry(const ZString& section, const ZString& name)
{
    // KeyFile12 qualifies; KeyFile alone and KeyFiles do not, and are merged as ordinary values.
    const ZString prefix(kKeyFileKey);
    if (!section.equals(kCurrentSection) || name.length() <= prefix.length() ||
        !name.slice(0, prefix.length()).equals(prefix))
        return false;
    const char* text = name.text();
    for (int i = prefix.length(); i < name.length(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Appends the keys of one section not in keys yet, as values are looked up (quoted keys
// decoded), in line order: new values reach the file in the order their writer set them.
void addKeys(const IniFile& document, const ZString& section, std::vector<ZString>& keys)
{
    for (int position = 0; position < document.lineCount(section); ++position)
    {
        ZString key;
        ZString unused;
        // The added "=" makes the bare key a complete entry, so that parseIniEntry can decode it.
        // A key found twice keeps its first position.
        if (parseIniEntry(document.keyAt(section, position) + "=", key, unused) && document.hasKey(section, key) &&
            std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
}

void mergeValues(const IniFile& loaded, const IniFile& wanted, IniFile& current)
{
    // Sections found in current alone are not visited, so they stay untouched.
    std::set<ZString, IniByteOrder> sections;
    for (const ZString& name : loaded.getSectionNames())
        sections.insert(name);
    for (const ZString& name : wanted.getSectionNames())
        sections.insert(name);
    for (const ZString& section : sections)
    {
        std::vector<ZString> keys;
        // Going through wanted first keeps its order for new values; loaded then adds just the
        // keys that wanted has dropped.
        addKeys(wanted, section, keys);
        addKeys(loaded, section, keys);
        for (const ZString& key : keys)
        {
            if (isKeyFileEntry(section, key))
                continue;
            const bool wasThere = loaded.hasKey(section, key);
            const bool isThere = wanted.hasKey(section, key);
            const ZString value = wanted.getValue(section, key, ZString());
            // Presence is compared apart from the text, because a missing key and an empty value
            // both read as empty. With 1 in loaded and wanted, a 2 in current survives; with 3 in
            // wanted, current becomes 3 whatever it held.
            if (wasThere == isThere && (!isThere || loaded.getValue(section, key, ZString()) == value))
                continue;
            if (isThere)
                current.setValue(section, key, value);
            else
                current.removeKey(section, key);
        }
    }
}

// Starts from current's list, drops what this writer removed and appends what it added. With A, B
// before, A, C after and B, D on disk, B goes, D stays and C is appended, giving D, C. A is not
// brought back, as this writer did not add it.
void mergeKeyFiles(const IniFile& loaded, const IniFile& wanted, IniFile& current)
{
    const ZStringList before = registeredKeyFileList(loaded);
    const ZStringList after = registeredKeyFileList(wanted);
    const ZStringList onDisk = registeredKeyFileList(current);
    ZStringList merged;
    for (const ZString& path : onDisk)
    {
        const bool removed = Zarn::indexOfPath(before.getElements(), path) >= 0 &&
                             Zarn::indexOfPath(after.getElements(), path) < 0;
        if (!removed)
            merged.add(path);
    }
    for (const ZString& path : after)
        if (Zarn::indexOfPath(before.getElements(), path) < 0 && Zarn::indexOfPath(merged.getElements(), path) < 0)
            merged.add(path);
    // An untouched list is left as written, entries past a gap included.
    if (!sameList(merged, onDisk))
        setRegisteredKeyFileList(current, merged);
}

} // namespace

ZStringList registeredKeyFileList(const IniFile& document)
{
    ZStringList list;
    // A gap ends the list: with KeyFile0 and KeyFile2 present, just the first is returned.
    for (int n = 0;; ++n)
    {
        const ZString location = document.getValue(kCurrentSection, keyFileEntry(n), ZString());
        if (location.isEmpty())
            return list;
        list.add(location);
    }
}

void setRegisteredKeyFileList(IniFile& document, const ZStringList& list)
{
    int n = 0;
    for (const ZString& path : list)
        document.setValue(kCurrentSection, keyFileEntry(n++), path);
    // n now stands just past the new list. Writing two paths over four removes KeyFile2 and
    // KeyFile3, which would otherwise be read back as part of the list. This also clears an entry
    // that lay behind a gap the new list has just filled.
    for (; !document.getValue(kCurrentSection, keyFileEntry(n), ZString()).isEmpty(); ++n)
        document.removeKey(kCurrentSection, keyFileEntry(n));
}

void mergeSettingsChanges(const IniFile& loaded, const IniFile& wanted, IniFile& current)
{
    mergeValues(loaded, wanted, current);
    mergeKeyFiles(loaded, wanted, current);
}
