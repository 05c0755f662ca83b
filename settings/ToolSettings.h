#pragma once

// The tool's choices kept in section "Current" of the settings file: the chosen key (or inspect
// mode), the encrypt option, the registered key files and the signer name. The window writes
// them; the window and the command line read them by these rules.

#include "base/ZString.h"
#include "base/ZStringList.h"

class IniFile;

constexpr const char* kCurrentSection = "Current";
constexpr const char* kEncryptKey = "doEncrypt";
constexpr const char* kCurrentKeyKey = "CurrentKey";
constexpr const char* kKeyFileKey = "KeyFile";
constexpr const char* kSignerNameKey = "SignerName";
// CurrentKey's value while inspect mode is chosen; also the key selector's text for it.
constexpr const char* kInspectItemText = "--- INSPECT ---";

// The settings file: for reading, a "<program>.zovs" beside the program when there is one;
// otherwise the one in the user's application-data folder (whose folder writing creates).
Zarn::ZString toolSettingsPath(bool forReading);

// "KeyFile<n>": the entry of registered key file n, counted from 0.
Zarn::ZString keyFileEntry(int n);

// Appends the registered key files (KeyFile0, KeyFile1, ... up to the first empty entry) that
// exist as a file or folder and are not in locations yet (ignoring case).
void addRegisteredKeyFiles(const IniFile& document, Zarn::ZStringList& locations);

// What the settings say a job should do.
struct ToolChoices
{
    Zarn::ZString keyRef;           // TKey::getKeyRef of the chosen key; empty when none
    bool inspecting = false;        // inspect mode chosen
    bool encrypt = true;            // also write containers
    Zarn::ZString configuredSigner; // SignerName as written, may be empty
};
// Reads the choices from document; absent entries keep choices' values.
void readToolChoices(const IniFile& document, ToolChoices& choices);

// The window's settings file as the command line finds it: "Zarn Sign Tool.zovs" beside the
// running program when there is one (both programs are installed side by side), else the
// per-user file of that name.
Zarn::ZString windowSettingsPath();
