/*
 * Finds the settings files and turns the entries of an IniFile into the tool's choices. The
 * readers take their defaults from what the caller passes in, so a caller can preset values before
 * reading.
 */
#include "settings/ToolSettings.h"

#include "base/Files.h"

#include "base/Folders.h"
#include "base/platform/Platform.h"
#include "project/FileTypes.h"
#include "project/IniFile.h"

using Zarn::ZString;

ZString toolSettingsPath(bool forReading)
{
    return Zarn::settingsFilePath(kSettingsExtension, ZString(), forReading);
}

ZString keyFileEntry(int n)
{
    return ZString::format("%s%d", kKeyFileKey, n);
}

void addRegisteredKeyFiles(const IniFile& document, Zarn::ZStringList& locations)
{
    for (int n = 0;; ++n)
    {
        const ZString location = document.getValue(kCurrentSection, keyFileEntry(n), ZString());
        if (location.isEmpty())
            break;
        // A missing path is skipped without ending the loop, so later entries still count.
        const bool exists = Zarn::platform::fileExists(location) || Zarn::platform::folderExists(location);
        if (exists && Zarn::indexOfPath(locations.getElements(), location) < 0)
            locations.add(location);
    }
}

void readToolChoices(const IniFile& document, ToolChoices& choices)
{
    choices.keyRef = document.getValue(kCurrentSection, kCurrentKeyKey, choices.keyRef);
    // The marker shares the entry with real key references, so it is taken out of keyRef before
    // anything could look it up as a key. inspecting is only ever switched on here; a true set by
    // the caller remains.
    if (choices.keyRef.equals(kInspectItemText))
    {
        choices.keyRef = ZString();
        choices.inspecting = true;
    }
    choices.encrypt = document.getBool(kCurrentSection, kEncryptKey, choices.encrypt);
    choices.configuredSigner = document.getValue(kCurrentSection, kSignerNameKey, choices.configuredSigner);
}

ZString windowSettingsPath()
{
    const ZString fileName = ZString(Zarn::kDefaultSettingsName) + kSettingsExtension;
    const ZString programFolder = Zarn::getExecutablePath().getParentFolder();
    if (!programFolder.isEmpty())
    {
        const ZString beside = programFolder.withTrailingBackslash() + fileName;
        if (Zarn::platform::fileExists(beside))
            return beside;
    }
    // Reached when no file lies beside the program or its folder is unknown.
    return Zarn::settingsFilePath(kSettingsExtension, Zarn::kDefaultSettingsName, false);
}
