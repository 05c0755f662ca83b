/*
 * Collects the places where keys may lie and loads what each one holds. Locations are gathered
 * without duplicates in search order, and each is then loaded as a file or as a folder of key
 * files. As a key already in the list is not added again, an earlier location takes precedence
 * over a later one. The remaining functions pick a key from the loaded list and test whether it
 * can sign.
 */
#include "keys/KeyLocations.h"

#include "base/Files.h"

#include "base/Folders.h"
#include "base/platform/Platform.h"
#include "project/FileTypes.h"

using Zarn::ZString;

namespace
{

constexpr const char* kToolFolder = "Zarn Sign Tool";
// Folders inside the documents folder that may hold key files, each also with kToolFolder inside.
constexpr const char* kDocumentsSubfolders[] = { "Zarn's Orvane", "Zarn Orvane" };

ZString join(const ZString& folder, const ZString& name)
{
    return folder.withTrailingBackslash() + name;
}

} // namespace

// The first spelling added stays; a later match leaves the list as it was.
bool addKeyLocation(Zarn::ZStringList& locations, const ZString& location)
{
    if (Zarn::indexOfPath(locations.getElements(), location) >= 0)
        return false;
    locations.add(location);
    return true;
}

// Existence is not tested here; a missing folder is passed over when it is loaded.
void addBuiltinKeyLocations(Zarn::ZStringList& locations)
{
    addKeyLocation(locations, Zarn::getExecutablePath().getParentFolder());
    addKeyLocation(locations, join(Zarn::platform::userAppDataFolder(), Zarn::kMakerFolderName));
    addKeyLocation(locations,
                   join(Zarn::settingsFilePath(kSettingsExtension, ZString(), false).getParentFolder(), kToolFolder));
    const ZString documents = Zarn::platform::userDocumentsFolder();
    addKeyLocation(locations, documents);
    addKeyLocation(locations, join(documents, kToolFolder));
    for (const char* subfolder : kDocumentsSubfolders)
    {
        addKeyLocation(locations, join(documents, subfolder));
        addKeyLocation(locations, join(join(documents, subfolder), kToolFolder));
    }
    // The macro is expanded before each add, so duplicates are found by the real path.
    const ZString installed = join("%INSTALL_FILES_DIR%", Zarn::kMakerFolderName);
    addKeyLocation(locations, Zarn::expandPathMacros(installed));
    addKeyLocation(locations, Zarn::expandPathMacros(join(installed, kToolFolder)));
}

void loadKeysFromLocation(const ZString& location, KeyLoadMode mode, Zarn::ZList<TKey*>& keys, KeyLogSink* sink)
{
    // Silences only the messages of this function; loadKeyFile gets mode unchanged and decides for
    // itself.
    const bool talk = mode.keysLoadedOnce && mode.verbose && sink != nullptr;
    if (Zarn::platform::fileExists(location))
    {
        loadKeyFile(location, mode, keys, sink);
        return;
    }
    if (Zarn::platform::folderExists(location))
    {
        Zarn::ZStringList files;
        listFolderFiles(location, kKeyFileExtension, ZString(), files);
        // Each listed file passes through this function again and takes the file branch above.
        for (const ZString& file : files)
            loadKeysFromLocation(file, mode, keys, sink);
        if (files.isEmpty() && talk)
            sink->logError("No key files in folder: " + location);
        return;
    }
    // A missing location without the key file extension is taken for a folder and passed over in
    // silence, as built-in folders often do not exist.
    if (talk && location.endsWithIgnoreCase(kKeyFileExtension))
        sink->logError("key file does not exist: " + location);
}

bool isUsableSigningKey(const TKey* key)
{
    return key != nullptr && isKeyFileKeyText(key->keyText);
}

// The first match wins if several records share a reference; null slots are skipped.
int findKeyByRef(const Zarn::ZList<TKey*>& keys, const ZString& keyRef)
{
    for (int i = 0; i < keys.count(); ++i)
        if (keys[i] != nullptr && keys[i]->getKeyRef().equalsIgnoreCase(keyRef))
            return i;
    return -1;
}
