#pragma once

// Saving the settings file beside other writers: under the file's lock from reading it again to
// replacing it, so that a window closing at the same time as another loses neither's changes.

#include "base/ZString.h"

class IniFile;

// How long a save waits for another writer's lock: others hold the settings file for the
// milliseconds a save takes, and a closing window must not hang for long.
constexpr int kSettingsLockWaitMs = 5000;

// Saves into the settings file at path what wanted changed against loaded (mergeSettingsChanges),
// reading the file again under its FileLock and replacing it through the checked replace. A
// missing file, or one that does not read as INI, takes wanted whole. False, with the file as it
// was and the reason in the log, when it could not be locked, read or replaced.
bool saveSettingsChanges(const Zarn::ZString& path, const IniFile& loaded, const IniFile& wanted);
