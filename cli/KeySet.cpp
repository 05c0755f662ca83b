#include "cli/KeySet.h"

#include "base/platform/Platform.h"
#include "cli/Output.h"
#include "keys/KeyFile.h"
#include "keys/KeyFileHygiene.h"
#include "keys/KeyLocations.h"
#include "project/IniFile.h"

#include <cstring>

using Zarn::ZList;
using Zarn::ZString;

namespace
{

// Loads without messages, but a key file open to others is warned about on standard error,
// each file once per run.
class WarningSink : public KeyLogSink
{
public:
    explicit WarningSink(KeyFileWarnings& warned) : warnings(warned) {}
    // Known key files that give no key are told too, each once: a key missing from the list
    // has its reason beside it.
    WarningSink(KeyFileWarnings& warned, KeyFileWarnings& skipped) : warnings(warned), skips(&skipped) {}
    void log(const ZString&) override {}
    void logError(const ZString&) override {}
    void exposedKeyFile(const ZString& path) override
    {
        if (warnings.isFirst(path))
            writeError(exposedKeyFileWarning(path).text());
    }
    void skippedKeyFile(const ZString& path, const char* reason) override
    {
        if (skips != nullptr && skips->isFirst(path))
            writeError("skipped " + std::string(path.text()) + ": " + reason);
    }

private:
    KeyFileWarnings& warnings;
    KeyFileWarnings* skips = nullptr; // null: skipped files are the caller's to report
};

// Key file messages of a --key argument, kept for the one-line error.
class FirstError final : public WarningSink
{
public:
    using WarningSink::WarningSink;
    void logError(const ZString& line) override
    {
        if (text.empty())
            text = line.text();
    }
    std::string text;
};

// "FILE" when that file exists, else "FILE:NAME" split at the last colon (not a drive's).
void splitKeySpec(const std::string& spec, std::string& file, std::string& name)
{
    file = spec;
    name.clear();
    if (Zarn::platform::fileExists(spec.c_str()))
        return;
    const size_t colon = spec.rfind(':');
    if (colon == std::string::npos || colon < 2)
        return;
    file = spec.substr(0, colon);
    name = spec.substr(colon + 1);
}

// The prefix of a --key that names an environment variable holding a key file's text.
constexpr const char* kEnvironmentPrefix = "env:";

// "env:VAR" or "env:VAR:NAME" split into the variable and the key name.
void splitEnvironmentSpec(const std::string& spec, std::string& variable, std::string& name)
{
    variable = spec.substr(std::strlen(kEnvironmentPrefix));
    name.clear();
    const size_t colon = variable.find(':');
    if (colon == std::string::npos)
        return;
    name = variable.substr(colon + 1);
    variable.erase(colon);
}

void deleteAll(ZList<TKey*>& keys)
{
    for (TKey* key : keys)
        delete key;
    keys.clear();
}

} // namespace

KeySet::~KeySet()
{
    deleteAll(knownKeys);
    deleteAll(givenKeys);
}

void KeySet::loadKnownKeys()
{
    Zarn::ZStringList locations;
    addBuiltinKeyLocations(locations);
    IniFile document(windowSettingsPath());
    if (document.load())
    {
        readToolChoices(document, settings);
        addRegisteredKeyFiles(document, locations);
    }
    WarningSink sink(warnings, skippedFiles);
    for (const ZString& location : locations)
        loadKeysFromLocation(location, KeyLoadMode {}, knownKeys, &sink);
}

bool KeySet::loadGivenKey(const std::string& spec, std::string& error)
{
    std::string file;
    std::string name;
    FirstError messages(warnings);
    ZList<TKey*> loaded;
    if (spec.compare(0, std::strlen(kEnvironmentPrefix), kEnvironmentPrefix) == 0)
    {
        // Messages name the variable, never a byte of its value.
        std::string variable;
        splitEnvironmentSpec(spec, variable, name);
        ZString text;
        if (variable.empty())
        {
            error = "--key env: needs the name of an environment variable: env:VAR[:NAME]";
            return false;
        }
        if (!Zarn::platform::environmentVariable(variable.c_str(), text))
        {
            error = "--key " + spec + ": environment variable " + variable + " is not set";
            return false;
        }
        if (text.isEmpty())
        {
            error = "--key " + spec + ": environment variable " + variable + " is empty";
            return false;
        }
        file = kEnvironmentPrefix + variable;
        loadKeyText(text, file.c_str(), KeyLoadMode { true, true }, loaded, &messages);
    }
    else
    {
        splitKeySpec(spec, file, name);
        if (!Zarn::platform::fileExists(file.c_str()))
        {
            error = "key file does not exist: " + file;
            return false;
        }
        loadKeyFile(file.c_str(), KeyLoadMode { true, true }, loaded, &messages);
    }
    bool found = false;
    for (TKey* key : loaded)
    {
        const bool wanted = name.empty() || key->name.equalsIgnoreCase(name.c_str());
        if (wanted && findSameKey(givenKeys, *key) < 0)
        {
            givenKeys.add(key);
            found = true;
            key = nullptr;
        }
        else if (wanted)
            found = true;
        delete key;
    }
    if (found)
        return true;
    if (!messages.text.empty())
        error = messages.text;
    else if (loaded.isEmpty())
        error = "key file does not have any signing keys: " + file;
    else
        error = "no key named '" + name + "' in key file: " + file;
    return false;
}

const TKey* KeySet::findKnownByName(const std::string& name) const
{
    for (const TKey* key : knownKeys)
        if (key->name.equalsIgnoreCase(name.c_str()))
            return key;
    return nullptr;
}

std::vector<const TKey*> KeySet::knownSigningKeys() const
{
    std::vector<const TKey*> keys;
    for (const TKey* key : knownKeys)
        if (isUsableSigningKey(key))
            keys.push_back(key);
    return keys;
}

const TKey* KeySet::selectedKey() const
{
    if (settings.inspecting || knownKeys.isEmpty())
        return nullptr;
    const int index = findKeyByRef(knownKeys, settings.keyRef);
    return knownKeys[index >= 0 ? index : 0];
}

ZList<TKey*> KeySet::all() const
{
    ZList<TKey*> keys = knownKeys;
    for (TKey* key : givenKeys)
        if (findSameKey(keys, *key) < 0)
            keys.add(key);
    return keys;
}
