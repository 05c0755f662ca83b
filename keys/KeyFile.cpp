#include "keys/KeyFile.h"

#include "base/TextEscape.h"
#include "keys/KeyFileHygiene.h"
#include "project/IniFile.h"

using Zarn::ZList;
using Zarn::ZString;

namespace
{

void sendLog(KeyLogSink* sink, const ZString& line)
{
    if (sink != nullptr)
        sink->log(line);
}

void sendError(KeyLogSink* sink, const ZString& line)
{
    if (sink != nullptr)
        sink->logError(line);
}

ZString entry(const char* name, int n)
{
    return ZString::format("%s%d", name, n);
}

} // namespace

int findSameKey(const ZList<TKey*>& keys, const TKey& key)
{
    for (int i = 0; i < keys.count(); ++i)
        if (keys[i] != nullptr && keys[i]->isSameKey(key))
            return i;
    return -1;
}

int loadKeyFile(const ZString& path, KeyLoadMode mode, ZList<TKey*>& keys, KeyLogSink* sink)
{
    const bool talk = mode.verbose && mode.keysLoadedOnce;

    IniFile file(path);
    if (!file.load())
    {
        if (sink != nullptr)
            sink->skippedKeyFile(path, kKeyFileUnreadable);
        if (talk)
            sendError(sink, "error reading key file: '" + path + "'");
        return 0;
    }

    int added = 0;
    int n = 1;
    for (;; ++n)
    {
        const ZString name = file.getValue(kKeysSection, entry("Name", n), ZString::empty);
        const ZString displayName = file.getValue(kKeysSection, entry("DisplayName", n), ZString::empty);
        const ZString keyText = file.getValue(kKeysSection, entry("Key", n), ZString::empty);
        if (keyText.length() != kKeyFileKeyTextLength || name.isEmpty())
            break;

        TKey* key = new TKey(name, displayName, keyText, path);
        const int existing = findSameKey(keys, *key);
        if (existing >= 0)
        {
            // The first file that brought the key keeps it.
            if (talk && !key->getDisplayName().equals(keys[existing]->getDisplayName()))
                sendLog(sink, ZString::format("File %s: Key '%s' already exists under name '%s'",
                                              Zarn::escapeControlBytes(path.getFileName()).text(),
                                              Zarn::escapeControlBytes(key->getDisplayName()).text(),
                                              Zarn::escapeControlBytes(keys[existing]->getDisplayName()).text()));
            delete key;
            continue;
        }
        keys.add(key);
        ++added;
        if (talk)
            sendLog(sink, "Added key: " + Zarn::escapeControlBytes(key->getDisplayName()));
    }

    // Keys already known from another file still lie open in this one.
    if (n > 1 && sink != nullptr && isOpenToOthers(path))
        sink->exposedKeyFile(path);
    // Not held back during the first scan: a registered file without keys is worth knowing.
    if (n == 1 && sink != nullptr)
        sink->skippedKeyFile(path, kKeyFileWithoutKeys);
    if (n == 1 && mode.verbose)
        sendError(sink, "key file does not have any signing keys: " + path);
    return added;
}
