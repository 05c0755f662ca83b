// What survives a restart: the encrypt option, the chosen key, the registered key files, the
// window's place and the folder the log was last saved to, in section "Current" of the settings
// file.

#include "app/SAEContentPanel.h"

#include "project/IniFile.h"
#include "settings/ApplicationSettings.h"
#include "settings/SettingsMerge.h"
#include "settings/SettingsSave.h"
#include "settings/SignerName.h"
#include "settings/ToolSettings.h"
#include "settings/WindowGeometry.h"
#include "ui/ToggleButtonOnOffSlider.h"

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

constexpr const char* kGeometryPrefix = "Main";
// The window's alone: the command line does not read it.
constexpr const char* kLogFolderKey = "LogFolder";

// The user area of the display marked as main, else of the first one; false without displays.
bool mainUserArea(juce::Rectangle<int>& area)
{
    const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = displays.getPrimaryDisplay();
    if (display == nullptr && !displays.displays.isEmpty())
        display = &displays.displays.getReference(0);
    if (display == nullptr)
        return false;
    area = display->userArea;
    return true;
}

} // namespace

int restoredWindowCoordinate(int stored, int windowSize, int areaStart, int areaSize)
{
    if (stored == kNoStoredPosition)
        return areaSize / 2 + areaStart - windowSize / 2;
    const int third = windowSize / 3;
    if (stored < areaStart - third)
        return areaStart;
    if (stored > areaStart + areaSize - third)
        return areaStart + areaSize - windowSize;
    return stored;
}

void SAEContentPanel::loadSettings()
{
    IniFile document(toolSettingsPath(true));
    ZString configuredSigner;
    if (document.load())
    {
        Zarn::ApplicationSettings::getInstance()->loadFrom(document);
        ToolChoices choices;
        choices.keyRef = wantedKeyRef;
        choices.encrypt = encryptToggle != nullptr ? encryptToggle->getToggleState() : true;
        readToolChoices(document, choices);
        wantedKeyRef = choices.keyRef;
        if (choices.inspecting)
            pendingSelectionId = INSPECT_ITEM_ID;
        if (encryptToggle != nullptr)
            encryptToggle->setToggleState(choices.encrypt, juce::dontSendNotification);
        addRegisteredKeyFiles(document, keyLocations);
        configuredSigner = choices.configuredSigner;
        logFolder = document.getValue(kCurrentSection, kLogFolderKey, logFolder);
    }
    signerName = chooseSignerName(configuredSigner);
    restoreWindowGeometry(document, kCurrentSection, kGeometryPrefix);
    updateControls();
    // Choices the window read or settled on (a missing key file left out, a default taken) are no
    // change of its own. Its geometry is compared with the stored text: one it could not take
    // as stored is saved as it stands.
    auto baseline = std::make_shared<IniFile>(document);
    writeWindowSettings(*baseline, false);
    settingsBaseline = baseline;
}

void SAEContentPanel::saveSettings()
{
    // Another window may have saved since this one loaded: only this one's changes go in.
    const ZString path = toolSettingsPath(false);
    const IniFile baseline = settingsBaseline != nullptr ? *settingsBaseline : IniFile(path);
    IniFile wanted = baseline;
    Zarn::ApplicationSettings::getInstance()->saveChangesTo(wanted);
    writeWindowSettings(wanted, true);
    if (saveSettingsChanges(path, baseline, wanted))
        settingsBaseline = std::make_shared<IniFile>(wanted);
}

void SAEContentPanel::writeWindowSettings(IniFile& document, bool withGeometry)
{
    if (encryptToggle != nullptr)
        document.setBool(kCurrentSection, kEncryptKey, encryptToggle->getToggleState());
    if (withGeometry)
        saveWindowGeometry(document, kCurrentSection, kGeometryPrefix);

    ZStringList registered;
    for (int i = fixedLocationCount; i < keyLocations.count(); ++i)
        if (!keyLocations[i].isEmpty())
            registered.add(keyLocations[i]);
    setRegisteredKeyFileList(document, registered);

    const int id = keyCombo != nullptr ? keyCombo->getSelectedId() : 0;
    if (id >= 1 && id <= keys.count() && keys[id - 1] != nullptr)
        document.setValue(kCurrentSection, kCurrentKeyKey, keys[id - 1]->getKeyRef());
    else if (id == INSPECT_ITEM_ID)
        document.setValue(kCurrentSection, kCurrentKeyKey, kInspectItemText);
    if (!logFolder.isEmpty())
        document.setValue(kCurrentSection, kLogFolderKey, logFolder);
}

void SAEContentPanel::restoreWindowGeometry(const IniFile& document, const ZString& section, const ZString& prefix)
{
    juce::Component* window = getTopLevelComponent();
    const int width = readWindowSize(document, section, prefix + "Width", window->getWidth());
    const int height = readWindowSize(document, section, prefix + "Height", window->getHeight());
    juce::Rectangle<int> area;
    if (!mainUserArea(area))
    {
        window->setSize(width, height);
        return;
    }
    const int left = readWindowCoordinate(document, section, prefix + "Left", kNoStoredPosition);
    const int top = readWindowCoordinate(document, section, prefix + "Top", kNoStoredPosition);
    window->setBounds(restoredWindowCoordinate(left, width, area.getX(), area.getWidth()),
                      restoredWindowCoordinate(top, height, area.getY(), area.getHeight()), width, height);
}

void SAEContentPanel::saveWindowGeometry(IniFile& document, const ZString& section, const ZString& prefix)
{
    const juce::Component* window = getTopLevelComponent();
    document.setValue(section, prefix + "Left", ZString(window->getX()));
    document.setValue(section, prefix + "Top", ZString(window->getY()));
    document.setValue(section, prefix + "Width", ZString(window->getWidth()));
    document.setValue(section, prefix + "Height", ZString(window->getHeight()));
}
