#pragma once

// Two windows (or a window and a later start) share one settings file. Each saves only what it
// changed since it read the file, into the file as it is now, so that a change made by the other
// is never replaced by a value this one merely read.

#include "base/ZString.h"
#include "base/ZStringList.h"

class IniFile;

// Reads the registered key files KeyFile0, KeyFile1, ... of section Current up to the first
// empty entry, as written (missing files included).
Zarn::ZStringList registeredKeyFileList(const IniFile& document);
// Writes list as KeyFile0 ... KeyFile<n-1> and removes the entries that followed them up to the
// first gap, so that the list read back is list.
void setRegisteredKeyFileList(IniFile& document, const Zarn::ZStringList& list);

// Applies to current what wanted changed against loaded (both from the same writer: loaded is
// what it read, wanted what it would write now):
// - a value whose presence or text differs is set in current, or removed when wanted lacks it;
//   every other value stays as current holds it;
// - the registered key files are changed one by one: a file in wanted's list but not in loaded's
//   is appended unless current lists it, one in loaded's list but not in wanted's is removed
//   (paths compared as duplicates are); current's other entries stay in their order.
void mergeSettingsChanges(const IniFile& loaded, const IniFile& wanted, IniFile& current);
