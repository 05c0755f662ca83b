/*
 * Drives a panel from PanelFixture through its key handling and checks the keys it holds, the
 * entries of its key combo and its exact log. Key files are written to disk first; firstScan()
 * then loads what the key locations hold, and later files arrive through filesDropped(). After a
 * drop the tests call handleAsyncUpdate() themselves, so the outcome can be checked at once.
 * recreatePanel() stands for a program restart: the new panel starts with an empty log and has to
 * scan again.
 */
#include "AppTestSupport.h"

#include "base/platform/Platform.h"
#include "keys/KeyFileHygiene.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

// Loading only looks at the length of a key text; distinct letters make distinct keys.
ZString fakeKeyText(char letter, int length = kKeyFileKeyTextLength)
{
    // The default length makes a usable key. The tests pass one letter fewer or one more to get a
    // text that must be refused.
    return ZString(std::string(static_cast<size_t>(length), letter).c_str());
}

// Compared with the whole log, so it must match the panel's wording to the letter.
const std::string kPleaseRegister = "Please register a signing key by dragging a .zovk file on this program.";

} // namespace

TEST(KeyStore, BuiltInLocationsComeFirstWithoutDuplicates)
{
    PanelFixture fixture;
    const Zarn::ZStringList& locations = fixture.panel().getKeyLocations();
    const ZString documents = Zarn::platform::userDocumentsFolder();
    // Nothing has been scanned or dropped yet, so the list must hold the fixed locations and no
    // others.
    EXPECT_EQ(fixture.panel().getFixedLocationCount(), locations.count());
    EXPECT_LE(locations.count(), 11);
    EXPECT_GE(locations.indexOf(documents), 0);
    EXPECT_GE(locations.indexOf((documents.withTrailingBackslash() + "Zarn's Orvane").withTrailingBackslash() + "Zarn Sign Tool"), 0);
    EXPECT_GE(locations.indexOf(Zarn::platform::userAppDataFolder().withTrailingBackslash() + "Zarn"), 0);
    // Compares each pair once: with three locations, 0-1, 0-2 and 1-2. Case is ignored, so two
    // spellings of one folder that differ only in case count as a duplicate.
    for (int i = 0; i < locations.count(); ++i)
        for (int j = i + 1; j < locations.count(); ++j)
            EXPECT_FALSE(locations[i].equalsIgnoreCase(locations[j])) << locations[i].text();
}

TEST(KeyStore, FirstScanIsSilentAndAsksForAKeyWhenThereIsNone)
{
    PanelFixture fixture;
    fixture.firstScan();
    EXPECT_EQ(fixture.logLines(), std::vector<std::string> { kPleaseRegister });
    // With no keys the combo stays completely empty; the inspect entry is missing too.
    EXPECT_EQ(fixture.panel().getKeyCombo()->getNumItems(), 0);

    // A key file in the documents folder is found at the next start, without messages.
    ASSERT_TRUE(writeKeyFile(fixture.documentsFile("found.zovk"),
                             { { "first", "First Key", fakeKeyText('A') }, { "second", "", fakeKeyText('B') } }));
    fixture.recreatePanel();
    fixture.firstScan();
    EXPECT_TRUE(fixture.logLines().empty());
    juce::ComboBox& combo = *fixture.panel().getKeyCombo();
    // Two keys and the inspect entry that follows them.
    ASSERT_EQ(combo.getNumItems(), 3);
    EXPECT_EQ(combo.getItemText(0), "First Key");
    EXPECT_EQ(combo.getItemText(1), "second"); // no display name: the name is shown
    EXPECT_EQ(combo.getItemText(2), kInspectItemText);
    // Ids are not indexes. Keys are numbered from 1 in list order, so index 0 has id 1, while the
    // inspect entry has its own constant id wherever it stands.
    EXPECT_EQ(combo.getItemId(2), INSPECT_ITEM_ID);
    EXPECT_EQ(combo.getSelectedId(), 1);
    EXPECT_EQ(combo.getTextWhenNothingSelected(), "(please select the key)");
}

TEST(KeyStore, DroppedKeyFileAddsItsKeysAndSelectsTheFirstNewOne)
{
    PanelFixture fixture;
    ASSERT_TRUE(writeKeyFile(fixture.documentsFile("three.zovk"),
                             { { "a", "A", fakeKeyText('A') }, { "b", "B", fakeKeyText('B') },
                               { "c", "C", fakeKeyText('C') } }));
    fixture.firstScan();
    SAEContentPanel& panel = fixture.panel();
    const ZString two = fixture.files().file("two.zovk");
    // Written after the first scan, so only the drop can bring these keys in.
    ASSERT_TRUE(writeKeyFile(two, { { "d", "D", fakeKeyText('D') }, { "e", "E", fakeKeyText('E') } }));

    panel.filesDropped(dropList({ two }), 0, 0);
    panel.handleAsyncUpdate();
    // The line about the file comes first, then one line for each key that is new. A, B and C came
    // with the silent scan and are not mentioned.
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> { "- added key file: two.zovk", "Added key: D", "Added key: E" }));
    EXPECT_EQ(panel.getKeys().count(), 5);
    // A, B and C hold ids 1 to 3, so D, the first new key, gets 4 and E gets 5.
    EXPECT_EQ(panel.getKeyCombo()->getSelectedId(), 4);

    // The same file again: nothing new, the first key it brought is selected.
    panel.buttonClicked(panel.getClearButton());
    // Moves the selection away from 4; otherwise the check below would pass even if the second
    // drop selected nothing.
    panel.getKeyCombo()->setSelectedId(1, juce::dontSendNotification);
    panel.filesDropped(dropList({ two }), 0, 0);
    panel.handleAsyncUpdate();
    // A known file is "updated", not "added", and without new keys no "Added key" line follows.
    EXPECT_EQ(fixture.logLines(), std::vector<std::string> { "- updated key file: two.zovk" });
    EXPECT_EQ(panel.getKeys().count(), 5);
    EXPECT_EQ(panel.getKeyCombo()->getSelectedId(), 4);
}

TEST(KeyStore, NewLocationsReportTheirProblemsAfterTheFirstScan)
{
    PanelFixture fixture;
    const ZString first = fixture.documentsFile("first.zovk");
    ASSERT_TRUE(writeKeyFile(first, { { "a", "First", fakeKeyText('A') } }));
    fixture.firstScan();
    SAEContentPanel& panel = fixture.panel();

    const ZString shortKey = fixture.files().file("short.zovk");
    // One letter too short: the file can be read, but its only key is refused, so it is reported
    // as a file without signing keys.
    ASSERT_TRUE(writeKeyFile(shortKey, { { "s", "S", fakeKeyText('S', kKeyFileKeyTextLength - 1) } }));
    const ZString copy = fixture.files().file("copy.zovk");
    // Same key text as in first.zovk under another name and display name. Duplicates are
    // recognised by the key text, and the message quotes both display names.
    ASSERT_TRUE(writeKeyFile(copy, { { "again", "Other", fakeKeyText('A') } }));
    const ZString missing = fixture.files().file("gone.zovk");
    const ZString emptyFolder = fixture.files().file("empty");
    ASSERT_TRUE(Zarn::platform::createFolder(emptyFolder));

    // Three problems in one drop. The expected log has all three "added" lines before the first
    // problem, so the files are registered before any of them is loaded.
    panel.filesDropped(dropList({ shortKey, copy, missing }), 0, 0);
    panel.handleAsyncUpdate();
    // The second argument decides whether problems are reported. The same empty folder gives one
    // error line with true and none with false.
    panel.loadKeysFrom(emptyFolder, true);
    panel.loadKeysFrom(emptyFolder, false); // an old location: silent
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> {
                                      "- added key file: short.zovk",
                                      "- added key file: copy.zovk",
                                      "- added key file: gone.zovk",
                                      "ERROR: key file does not have any signing keys: " + std::string(shortKey.text()),
                                      "File copy.zovk: Key 'Other' already exists under name 'First'",
                                      "ERROR: key file does not exist: " + std::string(missing.text()),
                                      "ERROR: No key files in folder: " + std::string(emptyFolder.text()) }));
    ASSERT_EQ(panel.getKeys().count(), 1);
    // The key loaded first keeps its entry; the duplicate in copy.zovk does not take over its file
    // path.
    EXPECT_EQ(panel.getKeys()[0]->keyFilePath, first);
}

TEST(KeyStore, RefillKeepsWantedThenCurrentThenFirst)
{
    PanelFixture fixture;
    ASSERT_TRUE(writeKeyFile(fixture.documentsFile("keys.zovk"), { { "a", "A", fakeKeyText('A') }, { "b", "B", fakeKeyText('B') } }));
    fixture.firstScan();
    SAEContentPanel& panel = fixture.panel();
    juce::ComboBox& combo = *panel.getKeyCombo();

    // The current selection survives a refill caused by new keys.
    combo.setSelectedId(2, juce::dontSendNotification);
    ASSERT_TRUE(writeKeyFile(fixture.documentsFile("more.zovk"), { { "c", "C", fakeKeyText('C') } }));
    // The new file was written without a drop, so this call is what makes the next
    // handleAsyncUpdate() look for keys again.
    panel.setKeysChanged();
    panel.handleAsyncUpdate();
    EXPECT_EQ(panel.getKeys().count(), 3);
    EXPECT_EQ(combo.getSelectedId(), 2);

    // selectKeyId: a valid id, the inspect entry, else the first item.
    for (const auto& [id, expected] : std::vector<std::pair<int, int>> { { 3, 3 }, { INSPECT_ITEM_ID, INSPECT_ITEM_ID },
                                                                         { 4, 1 }, { 0, 1 }, { -2, 1 } })
    {
        // The keys have ids 1 to 3, so 4 is one past the end, and 0 is what a JUCE combo uses for
        // no selection. The inspect entry is selected when 4 is tried, so ending at 1 shows that
        // an invalid id falls back to the first item and does not keep the current one.
        panel.selectKeyId(id);
        EXPECT_EQ(combo.getSelectedId(), expected) << id;
    }
}

TEST(KeyStore, ValidateKeyRefusesMissingAndDamagedKeys)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    const TKey good("n", "", fakeKeyText('A'), "k.zovk");
    // One letter too long; together with the short key above this shows that the length must match
    // exactly.
    const TKey damaged("n", "", fakeKeyText('A', kKeyFileKeyTextLength + 1), "k.zovk");
    EXPECT_TRUE(panel.validateKey(&good));
    EXPECT_FALSE(panel.validateKey(&damaged));
    EXPECT_FALSE(panel.validateKey(nullptr));
    // The good key logs nothing. The damaged key and the null pointer give the same line, hence
    // two.
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> { "ERROR: invalid key selected", "ERROR: invalid key selected" }));
}

#ifndef _WIN32
// A key file that others may read gets one warning in the log: at the start's silent scan for
// a file found in a key location, when dropped for one registered by the user, and never again
// however often the keys are loaded.
TEST(KeyStore, AKeyFileOpenToOthersIsWarnedAboutOnce)
{
    PanelFixture fixture;
    const ZString found = fixture.documentsFile("found.zovk");
    ASSERT_TRUE(writeKeyFile(found, { { "first", "First", fakeKeyText('A') } }));
    // Sets the mode outright, so the result does not depend on the umask. Here everyone may read
    // the file; the dropped one below gets 0660, which opens it to its group alone.
    ASSERT_EQ(::chmod(found.text(), 0644), 0);
    const ZString dropped = fixture.files().file("dropped.zovk");
    ASSERT_TRUE(writeKeyFile(dropped, { { "second", "Second", fakeKeyText('B') } }));
    ASSERT_EQ(::chmod(dropped.text(), 0660), 0);
    const std::string foundWarning = exposedKeyFileWarning(found).text();
    const std::string droppedWarning = exposedKeyFileWarning(dropped).text();
    // Spells out the wording once. The other checks compare with exposedKeyFileWarning() itself
    // and would not notice a changed text.
    EXPECT_EQ(foundWarning, "Warning: key file " + std::string(found.text())
                                + " holding private keys can be read or written by others; protect it with chmod 600");

    fixture.firstScan();
    EXPECT_EQ(fixture.logLines(), std::vector<std::string> { foundWarning });
    SAEContentPanel& panel = fixture.panel();
    // The second drop loads the same file again, which must not repeat its warning.
    for (int drop = 0; drop < 2; ++drop)
    {
        panel.filesDropped(dropList({ dropped }), 0, 0);
        panel.handleAsyncUpdate();
    }
    const std::vector<std::string> lines = fixture.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), foundWarning), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), droppedWarning), 1);
    EXPECT_EQ(panel.getKeys().count(), 2); // the keys are usable all the same

    // Made their owner's alone, the files are loaded at the next start without a word.
    fixture.recreatePanel();
    // The new panel already exists, but the modes matter only when firstScan() reads the files.
    ASSERT_EQ(::chmod(found.text(), 0600), 0);
    ASSERT_EQ(::chmod(dropped.text(), 0600), 0);
    fixture.firstScan();
    // An empty log also shows that keys were found, as a scan without any would ask for one.
    EXPECT_TRUE(fixture.logLines().empty());
}
#endif
