#pragma once

// Where the tool finds its keys: the built-in locations (folders looked into for key files)
// and the key files the user registered, and loading the keys a location holds.

#include "base/ZList.h"
#include "base/ZString.h"
#include "base/ZStringList.h"
#include "keys/KeyFile.h"
#include "keys/TKey.h"

// Adds location to locations unless it is there already (ignoring case); true when added.
bool addKeyLocation(Zarn::ZStringList& locations, const Zarn::ZString& location);

// Appends the built-in locations in search order: the program's folder, the maker's folder in
// the user application-data folder, the tool's folder beside the settings file, the documents
// folder and its tool folders, the installed files' folders.
void addBuiltinKeyLocations(Zarn::ZStringList& locations);

// Loads the keys of one location into keys (see loadKeyFile): a key file, or every key file
// directly inside a folder. With mode.verbose and mode.keysLoadedOnce, a folder without key
// files and a missing ".zovk" file are reported to sink as errors.
void loadKeysFromLocation(const Zarn::ZString& location, KeyLoadMode mode, Zarn::ZList<TKey*>& keys,
                          KeyLogSink* sink);

// Whether key can sign: a record whose key text a key file may hold (isKeyFileKeyText).
bool isUsableSigningKey(const TKey* key);

// The position in keys of the key the reference names (TKey::getKeyRef, ignoring case), or -1.
int findKeyByRef(const Zarn::ZList<TKey*>& keys, const Zarn::ZString& keyRef);
