#pragma once

// The keys the command line works with: those the window knows (its key locations and the key
// files registered in its settings) and those named with --key FILE[:NAME]. A key file with
// private keys that others may read or write gives one warning on standard error, and so does a
// known key file that gives no key ("zarnsign: skipped PATH: REASON").

#include "base/ZList.h"
#include "base/ZString.h"
#include "keys/KeyFileHygiene.h"
#include "keys/TKey.h"
#include "settings/ToolSettings.h"

#include <string>
#include <vector>

class KeySet
{
public:
    KeySet() = default;
    ~KeySet();

    // Reads the window's settings and loads every key it would load, without messages.
    void loadKnownKeys();
    // Loads the keys of a "FILE" or "FILE:NAME" argument into given(): the named key, or every
    // key of the file. False, with error set, when the file has no usable key or not that one.
    bool loadGivenKey(const std::string& spec, std::string& error);
    // The key with this name (ignoring case) among the known keys; null when none.
    const TKey* findKnownByName(const std::string& name) const;
    // The known keys that can sign (isUsableSigningKey), in the order they were found.
    std::vector<const TKey*> knownSigningKeys() const;
    // The key the window would sign with: the settings' choice, else the first key; null in
    // inspect mode or without keys.
    const TKey* selectedKey() const;

    const Zarn::ZList<TKey*>& known() const { return knownKeys; }
    const Zarn::ZList<TKey*>& given() const { return givenKeys; }
    // Known keys followed by the given ones not among them, for inspecting and verifying.
    Zarn::ZList<TKey*> all() const;
    const ToolChoices& choices() const { return settings; }

private:
    Zarn::ZList<TKey*> knownKeys;
    Zarn::ZList<TKey*> givenKeys;
    ToolChoices settings;
    KeyFileWarnings warnings;
    KeyFileWarnings skippedFiles; // known key files that gave no key, told once each

    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;
};
