/*
 * Turns the numbered entries of a key file into TKey records appended to the caller's list. A file
 * on disk and a text in memory are both loaded into an IniFile and then share one reader, which
 * stops at the first unusable entry and drops keys already in the list. The list carries state
 * from load to load, so the order in which files are loaded decides which record of a repeated key
 * survives. Findings go to an optional sink, with the load mode deciding which are worth a
 * message.
 */
#include "keys/KeyFile.h"

#include "base/TextEscape.h"
#include "crypto/HeldPrivateKey.h"
#include "keys/KeyFileHygiene.h"
#include "project/IniFile.h"
#include "token/Pkcs11Uri.h"

#include <cstring>

using Zarn::ZList;
using Zarn::ZString;

namespace
{

// A null sink drops the line, so readKeys can send without a test of its own.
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

// entry("Key", 2) gives "Key2".
ZString entry(const char* name, int n)
{
    return ZString::format("%s%d", name, n);
}

// Appends the keys of a loaded key file (see loadKeyFile); n receives the number of the first
// entry that was not a key, privateKeys the number of keys whose private half is in the file.
int readKeys(const IniFile& file, const ZString& path, KeyLoadMode mode, ZList<TKey*>& keys, KeyLogSink* sink,
             int& n, int& privateKeys)
{
    privateKeys = 0;
    const bool talk = mode.verbose && mode.keysLoadedOnce;
    int added = 0;
    // n belongs to the caller and keeps its value after the break. Numbers must run without a gap:
    // with Name1 and Name3 only, reading stops at 2 and entry 3 is not reached.
    for (n = 1;; ++n)
    {
        const ZString name = file.getValue(kKeysSection, entry("Name", n), ZString::empty);
        const ZString displayName = file.getValue(kKeysSection, entry("DisplayName", n), ZString::empty);
        const ZString keyText = file.getValue(kKeysSection, entry("Key", n), ZString::empty);
        if (!isKeyFileKeyText(keyText) || name.isEmpty())
        {
            if (isHeldKeyText(keyText) && mode.verbose)
                sendError(sink, ZString::format("key file %s: Key%d is no usable pkcs11 URI: %s",
                                                Zarn::escapeControlBytes(path.getFileName()).text(), n,
                                                heldKeyUriProblem(keyText).text()));
            break;
        }
        // Counted before the duplicate test, whose continue would skip it.
        if (!isHeldKeyText(keyText))
            ++privateKeys;

        // The record is built first because findSameKey compares whole records; from here it is
        // either deleted as a duplicate or handed to the list.
        TKey* key = new TKey(name, displayName, keyText, path);
        const int existing = findSameKey(keys, *key);
        // keys also holds what this file has added so far, so a key repeated within one file is
        // dropped too.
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
    // Not held back during the first scan: a registered file without keys is worth knowing.
    if (n == 1 && sink != nullptr)
        sink->skippedKeyFile(path, kKeyFileWithoutKeys);
    // n is 1 only if the very first entry was refused. A file whose keys were all known ends with
    // n at 2 or more and returns 0 without this message.
    if (n == 1 && mode.verbose)
        sendError(sink, "key file does not have any signing keys: " + path);
    return added;
}

} // namespace

// A private key text is judged by its length alone; nothing is decoded here.
bool isKeyFileKeyText(const ZString& text)
{
    return isHeldKeyText(text) ? heldKeyUriProblem(text).isEmpty() : text.length() == kKeyFileKeyTextLength;
}

// The parser's own error comes first; a URI that parses is still refused without a module path.
ZString heldKeyUriProblem(const ZString& text)
{
    Pkcs11Uri uri;
    ZString error;
    if (!parsePkcs11Uri(text, uri, error))
        return error;
    if (uri.modulePath.empty())
        return "the URI names no module (add ?module-path=FILE)";
    return ZString();
}

// Null slots are skipped, and the lowest matching position wins.
int findSameKey(const ZList<TKey*>& keys, const TKey& key)
{
    for (int i = 0; i < keys.count(); ++i)
        if (keys[i] != nullptr && keys[i]->isSameKey(key))
            return i;
    return -1;
}

int loadKeyFile(const ZString& path, KeyLoadMode mode, ZList<TKey*>& keys, KeyLogSink* sink)
{
    IniFile file(path);
    if (!file.load())
    {
        if (sink != nullptr)
            sink->skippedKeyFile(path, kKeyFileUnreadable);
        if (mode.verbose && mode.keysLoadedOnce)
            sendError(sink, "error reading key file: '" + path + "'");
        return 0;
    }
    int n = 0, privateKeys = 0;
    const int added = readKeys(file, path, mode, keys, sink, n, privateKeys);
    // Keys already known from another file still lie open in this one; a token's URI is no secret.
    if (privateKeys > 0 && sink != nullptr && isOpenToOthers(path))
        sink->exposedKeyFile(path);
    return added;
}

// The bytes are copied with a closing zero that length leaves out: a text of 10 characters takes
// 11 bytes, with bytes[10] zero.
int loadKeyText(const ZString& text, const ZString& origin, KeyLoadMode mode, ZList<TKey*>& keys, KeyLogSink* sink)
{
    IniFile file(origin);
    const int length = text.length();
    auto* bytes = new uint8_t[size_t(length) + 1];
    std::memcpy(bytes, text.text(), size_t(length));
    bytes[length] = 0;
    if (!file.loadBytes(bytes, length))
    {
        if (mode.verbose && mode.keysLoadedOnce)
            sendError(sink, "error reading key file: '" + origin + "'");
        return 0;
    }
    int n = 0, privateKeys = 0;
    // origin takes the path's place, so a text without keys is told to skippedKeyFile under that
    // name.
    return readKeys(file, origin, mode, keys, sink, n, privateKeys);
}
