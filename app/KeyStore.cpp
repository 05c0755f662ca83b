// The key store: where key files are looked for, the loaded keys, registering dropped key
// files, the key selector and checking the chosen key.

#include "app/SAEContentPanel.h"

#include "base/Files.h"
#include "base/TextEscape.h"
#include "keys/KeyLocations.h"

using Zarn::ZString;

void SAEContentPanel::addKeyLocation(const ZString& location)
{
    ::addKeyLocation(keyLocations, location);
}

void SAEContentPanel::buildKeyLocations()
{
    addBuiltinKeyLocations(keyLocations);
    // Locations from this index on count as registered key files and are written to the settings,
    // so this has to run before any key file is added.
    fixedLocationCount = keyLocations.count();
}

// Nothing is loaded here: the path waits for reloadKeys(), and pendingSelectionId names the key to
// select then. An id already pending is kept, so the first of several files decides. With three
// keys and the inspect item listed, getNumItems() is 4, the id a fourth key will get.
void SAEContentPanel::registerKeyFile(const ZString& path)
{
    if (Zarn::indexOfPath(keyLocations.getElements(), path) < 0)
    {
        keyLocations.add(path);
        log(ZString::format("- added key file: %s", Zarn::escapeControlBytes(path.getFileName()).text()));
    }
    else
    {
        if (pendingSelectionId == 0)
            for (int i = 0; i < keys.count(); ++i)
                if (Zarn::samePath(keys[i]->keyFilePath, path))
                {
                    // Item ids are key indexes plus one, because a combo box uses 0 for no
                    // selection.
                    pendingSelectionId = i + 1;
                    break;
                }
        log(ZString::format("- updated key file: %s", Zarn::escapeControlBytes(path.getFileName()).text()));
    }
    // New keys are appended, so the next item id names the first key the file brings.
    if (pendingSelectionId == 0 && keyCombo != nullptr)
        pendingSelectionId = keyCombo->getNumItems();
}

void SAEContentPanel::reloadKeys()
{
    const int keyCount = keys.count();
    // Every location is read again, but only those added since the last reload are read verbosely.
    for (int i = 0; i < keyLocations.count(); ++i)
        loadKeysFrom(keyLocations[i], i >= scannedLocationCount);
    scannedLocationCount = keyLocations.count();

    // A changed count rebuilds the list, which also uses up the pending selection; otherwise only
    // the selection moves.
    if (keys.count() != keyCount)
        refillKeyCombo();
    else if (pendingSelectionId != 0)
    {
        // If the file brought no key, the pending id lies one past the last key and selectKeyId()
        // falls back to the first item.
        selectKeyId(pendingSelectionId);
        pendingSelectionId = 0;
    }
    if (keys.isEmpty())
        log("Please register a signing key by dragging a .zovk file on this program.");
    keysLoadedOnce = true;
}

void SAEContentPanel::loadKeysFrom(const ZString& location, bool verbose)
{
    loadKeysFromLocation(location, KeyLoadMode { verbose, keysLoadedOnce }, keys, &logAdapter);
}

// Rebuilds the list and chooses the selection: the key named by wantedKeyRef wins, then the
// pending id, then the key selected before. While a wanted reference finds no match, the former
// selection is not looked for.
void SAEContentPanel::refillKeyCombo()
{
    if (keyCombo == nullptr)
        return;
    const int selectedId = keyCombo->getSelectedId();
    // Read before clear() drops the selection, and kept as a pointer so that the key is recognised
    // by identity and not by its position.
    const TKey* current = selectedId >= 1 && selectedId <= keys.count() ? keys[selectedId - 1] : nullptr;
    int pending = pendingSelectionId;
    // An id past the last key selects nothing: with three keys, a pending 4 becomes 0 and the
    // former key can be kept.
    if (pending > keys.count() && pending != INSPECT_ITEM_ID)
        pending = 0;
    bool lookForWanted = !wantedKeyRef.isEmpty();

    keyCombo->clear(juce::dontSendNotification);
    for (int i = 0; i < keys.count(); ++i)
    {
        const TKey* key = keys[i];
        const int id = i + 1;
        if (lookForWanted)
        {
            if (i == findKeyByRef(keys, wantedKeyRef))
            {
                pending = id;
                current = nullptr;
                lookForWanted = false;
            }
        }
        else if (pending == 0 && key == current)
            pending = id;
        const ZString& text = key->getDisplayName();
        if (!text.isEmpty())
            keyCombo->addItem(juce::String::fromUTF8(text.text(), text.length()), id);
    }
    keyCombo->addItem(kInspectItemText, INSPECT_ITEM_ID);
    selectKeyId(pending);
    wantedKeyRef = ZString();
    pendingSelectionId = 0;
}

void SAEContentPanel::selectKeyId(int id)
{
    if (keyCombo != nullptr)
    {
        const int n = keyCombo->getNumItems();
        // The inspect item is always one of the n items, so three named keys give n = 4 and valid
        // key ids 1 to 3. Id 0 then selects the first item; with the inspect item alone, nothing
        // is selected.
        if ((id > 0 && id <= n - 1) || id == INSPECT_ITEM_ID)
            keyCombo->setSelectedId(id, juce::dontSendNotification);
        else if (n >= 2)
            keyCombo->setSelectedItemIndex(0, juce::dontSendNotification);
        else
            keyCombo->setSelectedId(0, juce::dontSendNotification);
    }
    // The changes above send no notification, so whatever depends on the selected key is refreshed
    // here.
    updateControls();
}

bool SAEContentPanel::validateKey(const TKey* key)
{
    if (!isUsableSigningKey(key))
    {
        logError("invalid key selected");
        return false;
    }
    return true;
}
