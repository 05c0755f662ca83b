/*
 * Checks how the panel reads its settings file at start and writes it back on save, along with the
 * rule that places a restored window. Most tests write a settings text, call loadSettings and
 * compare the widgets or the saved file with what is expected; where a key selection matters, the
 * first key scan has to run in between. Each case builds its own fixture, so no settings pass from
 * one case to the next. Saved files are read back through IniFile rather than through the panel
 * that wrote them.
 */
#include "AppTestSupport.h"

#include "base/platform/Platform.h"
#include "project/IniFile.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <gtest/gtest.h>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

// Gives a key text of the right length but with no real key in it: enough to be listed and
// selected, which is as far as these tests go.
ZString fakeKeyText(char letter)
{
    // The parentheses choose the constructor that repeats the letter; with braces the two
    // arguments would be taken as a list of characters.
    return ZString(std::string(static_cast<size_t>(kKeyFileKeyTextLength), letter).c_str());
}

// The key names of section "Current" in file order.
std::vector<std::string> currentKeys(const ZString& path)
{
    IniFile document(path);
    std::vector<std::string> names;
    // An unreadable file gives an empty list, which differs from the expected order and so fails
    // the comparison in the calling test.
    if (!document.load())
        return names;
    for (int i = 0; i < document.lineCount("Current"); ++i)
        names.emplace_back(document.keyAt("Current", i).text());
    return names;
}

// The default "<absent>" keeps a missing key apart from one stored with an empty value. The load
// result is not checked here, so a test that must know the file was readable has to load it
// itself.
ZString currentValue(const ZString& path, const char* key)
{
    IniFile document(path);
    document.load();
    return document.getValue("Current", key, "<absent>");
}

// Puts text in place as the stored settings; call it before loadSettings. The folder is made first
// because the file goes into it, and only the result of the write is returned, so callers assert
// on that.
bool writeSettings(PanelFixture& fixture, const std::string& text)
{
    const ZString path = fixture.settingsPath();
    Zarn::platform::createFolder(path.getParentFolder());
    return writeFile(path, text);
}

} // namespace

TEST(WindowGeometry, StoredPositionsAreKeptReachable)
{
    // One row is one axis: the same function serves left with width and top with height. The area
    // runs from areaStart to areaStart + areaSize.
    struct Case
    {
        int stored, size, areaStart, areaSize, expected;
    };
    // A third of the window may lie outside, in whole numbers: 380 / 3 = 126, so -126 stays and
    // -127 moves to the edge. Flush right is 1920 - 380 = 1540. Centring adds the area's start: 30
    // + (1000 - 300) / 2 = 380. The last row stays because 2000 lies within 1920 to 3000.
    const Case cases[] = {
        { -5000, 380, 0, 1920, 0 },                  // far left: to the area's edge
        { 1800, 380, 0, 1920, 1540 },                // 1800 > 1920 - 126: flush right
        { 1700, 380, 0, 1920, 1700 },                // near enough: as stored
        { kNoStoredPosition, 380, 0, 1920, 770 },    // nothing stored: centred
        { kNoStoredPosition, 300, 30, 1000, 380 },   // centred in an offset area
        { -126, 380, 0, 1920, -126 },                // exactly a third out: kept
        { -127, 380, 0, 1920, 0 },
        { 2000, 300, 1920, 1080, 2000 },             // a second monitor's area
    };
    for (const Case& c : cases)
        EXPECT_EQ(restoredWindowCoordinate(c.stored, c.size, c.areaStart, c.areaSize), c.expected)
            << c.stored << " in " << c.areaStart << "+" << c.areaSize;
}

TEST(PanelSettings, FirstSaveWritesCurrentInItsOrder)
{
    // No settings file is written beforehand, so the keys found later and their order come from
    // the save alone.
    PanelFixture fixture;
    const ZString keyFile = fixture.files().file("mine.zovk");
    ASSERT_TRUE(writeKeyFile(keyFile, { { "mykey", "Mine", fakeKeyText('M') } }));
    SAEContentPanel& panel = fixture.panel();
    panel.loadSettings();
    panel.registerKeyFile(keyFile);
    // Registering a file does not by itself fill the combo here: the change is flagged and the
    // pending update is then run by hand, without a message loop.
    panel.setKeysChanged();
    panel.handleAsyncUpdate();
    // The key must be selected before the save, since CurrentKey is expected to name it below.
    ASSERT_EQ(panel.getKeyCombo()->getSelectedId(), 1);
    // No listener hears of this change, so the "0" expected below has to come from the toggle's
    // own state at the time of saving.
    panel.getEncryptToggle()->setToggleState(false, juce::dontSendNotification);
    panel.setBounds(12, 34, 400, 320);
    panel.saveSettings();

    const ZString path = fixture.settingsPath();
    // The whole list is compared, so an extra key, a missing one or a changed order fails here.
    EXPECT_EQ(currentKeys(path), (std::vector<std::string> { "doEncrypt", "MainLeft", "MainTop", "MainWidth",
                                                             "MainHeight", "KeyFile0", "CurrentKey" }));
    EXPECT_EQ(currentValue(path, "doEncrypt"), "0");
    EXPECT_EQ(currentValue(path, "MainLeft"), "12");
    EXPECT_EQ(currentValue(path, "MainHeight"), "320");
    EXPECT_EQ(currentValue(path, "KeyFile0"), keyFile);
    // A key is stored as the path of its file, a colon and the key's name in that file, not as its
    // display name "Mine" or its place in the combo.
    EXPECT_EQ(currentValue(path, "CurrentKey"), keyFile + ":mykey");

    // The next start restores the key file, the selection and the option.
    fixture.recreatePanel();
    fixture.panel().loadSettings();
    // The combo is filled by the scan, so the stored selection can be checked only after it.
    fixture.firstScan();
    EXPECT_EQ(fixture.panel().getKeyCombo()->getSelectedId(), 1);
    EXPECT_FALSE(fixture.panel().getEncryptToggle()->getToggleState());
    // Registered locations follow the built-in ones, so the first restored file has the index that
    // equals the number of built-in locations.
    EXPECT_EQ(fixture.panel().getKeyLocations().indexOf(keyFile), fixture.panel().getFixedLocationCount());
}

TEST(PanelSettings, LoadReadsCurrentAsStored)
{
    struct Case
    {
        std::string current;   // lines of section "Current"
        bool encrypt;
        int selectedId;        // after the first scan with keys A and B
    };
    // An empty doEncrypt counts as on, like a missing one. The inspect entry must match in exact
    // case, while a key reference need not; a reference that finds no key leaves the first key, id
    // 1, selected.
    const Case cases[] = {
        { "doEncrypt=yes\n", true, 1 },
        { "doEncrypt=no\n", false, 1 },
        { "doEncrypt=\n", true, 1 },
        { "CurrentKey=--- INSPECT ---\n", true, INSPECT_ITEM_ID },
        { "CurrentKey=--- inspect ---\n", true, 1 }, // a key reference that matches nothing
        { "CurrentKey=@KEYS@:b\n", true, 2 },
        { "CurrentKey=@KEYS@:B\n", true, 2 },        // references compare ignoring case
    };
    for (const Case& c : cases)
    {
        PanelFixture fixture;
        const ZString keys = fixture.files().file("keys.zovk");
        ASSERT_TRUE(writeKeyFile(keys, { { "a", "A", fakeKeyText('A') }, { "b", "B", fakeKeyText('B') } }));
        std::string current = c.current;
        // The key file's path differs from fixture to fixture, so the table holds a six-character
        // mark that is replaced by the real path here.
        const size_t at = current.find("@KEYS@");
        if (at != std::string::npos)
            current.replace(at, 6, keys.text());
        // KeyFile0 is in each case's text, so keys a and b are there for the scan and get the ids
        // 1 and 2.
        ASSERT_TRUE(writeSettings(fixture, "[Current]\nKeyFile0=" + std::string(keys.text()) + "\n" + current));
        SAEContentPanel& panel = fixture.panel();
        panel.loadSettings();
        fixture.firstScan();
        EXPECT_EQ(panel.getEncryptToggle()->getToggleState(), c.encrypt) << c.current;
        EXPECT_EQ(panel.getKeyCombo()->getSelectedId(), c.selectedId) << c.current;
        // In inspect mode nothing is signed or encrypted, so the toggle is expected to be hidden,
        // though it keeps its state.
        EXPECT_EQ(panel.getEncryptToggle()->isVisible(), c.selectedId != INSPECT_ITEM_ID) << c.current;
    }
}

TEST(PanelSettings, KeyFileEntriesStopAtAGapAndSurviveTheSave)
{
    PanelFixture fixture;
    const ZString folder = fixture.files().file("keyfolder");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    const ZString file = fixture.files().file("later.zovk");
    // This file exists, so its absence from the locations can only come from the missing KeyFile3,
    // not from a failed check of the path.
    ASSERT_TRUE(writeFile(file, "[Keys]\n"));
    const ZString documents = Zarn::platform::userDocumentsFolder();
    // Four entries are stored, but just one is to be added: KeyFile0 is new, KeyFile1 repeats a
    // built-in folder in capitals, KeyFile2 names nothing on disk, and reading ends at the missing
    // KeyFile3.
    ASSERT_TRUE(writeSettings(fixture, "[Current]\nKeyFile0=" + std::string(folder.text()) +
                                           "\nKeyFile1=" + std::string(documents.toUpperCase().text()) +
                                           "\nKeyFile2=" + std::string(fixture.files().file("gone").text()) +
                                           "\nKeyFile4=" + std::string(file.text()) +
                                           "\nOther=kept\n[Elsewhere]\nx=1\n"));
    SAEContentPanel& panel = fixture.panel();
    panel.loadSettings();
    // The documents folder is built in (ignoring case), "gone" does not exist, KeyFile4 is hidden
    // behind the gap at 3.
    ASSERT_EQ(panel.getKeyLocations().count(), panel.getFixedLocationCount() + 1);
    EXPECT_EQ(panel.getKeyLocations()[panel.getFixedLocationCount()], folder);

    panel.saveSettings();
    const ZString path = fixture.settingsPath();
    // The folder keeps its number, and entries the panel did not take in must not be lost through
    // the save, whether in its own section or another.
    EXPECT_EQ(currentValue(path, "KeyFile0"), folder);
    EXPECT_EQ(currentValue(path, "KeyFile4"), file); // carried over by the settings store
    EXPECT_EQ(currentValue(path, "Other"), "kept");
    IniFile document(path);
    ASSERT_TRUE(document.load());
    EXPECT_EQ(document.getValue("Elsewhere", "x", ""), "1");
}

TEST(PanelSettings, UnreadableOrUnusualSettingsFallBackToDefaults)
{
    // The first two texts do hold a doEncrypt of 0, but not in the form of an ini section, so it
    // must not take effect. The third is readable with one bad number, which spoils only its own
    // value.
    const std::string texts[] = {
        "<?xml version=\"1.0\"?>\n<settings><Current doEncrypt=\"0\"/></settings>\n",
        "{\"Current\": {\"doEncrypt\": \"0\"}}\n",
        "[Current]\ndoEncrypt=0\nMainWidth=abc\nMainHeight=280\n",
    };
    for (const std::string& text : texts)
    {
        PanelFixture fixture;
        ASSERT_TRUE(writeSettings(fixture, text));
        SAEContentPanel& panel = fixture.panel();
        panel.loadSettings();
        // Only the ini text starts with a bracket; the flag then picks the expected values: option
        // off and height 280 when readable, option on and height 300 otherwise.
        const bool readable = text[0] == '[';
        EXPECT_EQ(panel.getEncryptToggle()->getToggleState(), !readable) << text;
        EXPECT_EQ(panel.getWidth(), 380) << text; // "abc" keeps the current width
        EXPECT_EQ(panel.getHeight(), readable ? 280 : 300) << text;
        EXPECT_EQ(panel.getKeyLocations().count(), panel.getFixedLocationCount());
    }
}

// Geometry a window cannot take falls back to the defaults, so it is not saved back either.
TEST(PanelSettings, HostileWindowGeometryFallsBackToTheDefaults)
{
    struct Case
    {
        const char* text;
        int width, height;
    };
    const Case cases[] = {
        { "MainWidth=0\nMainHeight=-5\n", 380, 300 },
        { "MainWidth=99999999\nMainHeight=70000\n", 380, 300 },
        // Past 32 bits: 2^32 + 400 and 2^32 + 250 must not be read as 400 and 250.
        { "MainWidth=4294967696\nMainHeight=4294967546\n", 380, 300 },
        { "MainWidth=500\nMainHeight=250\n", 500, 250 },
    };
    for (const Case& c : cases)
    {
        PanelFixture fixture;
        // The positions are past 32 bits as well: -2^32 + 100 and 2^32 + 100, which would both
        // turn into 100 if cut to 32 bits. They go with each case and must not disturb the size.
        ASSERT_TRUE(writeSettings(fixture, std::string("[Current]\n") + c.text +
                                               "MainLeft=-4294967196\nMainTop=4294967396\n"));
        SAEContentPanel& panel = fixture.panel();
        panel.loadSettings();
        EXPECT_EQ(panel.getWidth(), c.width) << c.text;
        EXPECT_EQ(panel.getHeight(), c.height) << c.text;
        panel.saveSettings();
        // The save writes the width in use, so a refused value such as 0 is replaced by 380 in the
        // file.
        EXPECT_EQ(currentValue(fixture.settingsPath(), "MainWidth"), ZString(c.width)) << c.text;
    }
}

TEST(PanelSettings, SignerNameComesFromTheSettingsWhenSet)
{
    PanelFixture fixture;
    ASSERT_TRUE(writeSettings(fixture, "[Current]\nSignerName=Ada Lovelace\n"));
    fixture.panel().loadSettings();
    EXPECT_EQ(fixture.panel().getSignerName(), "Ada Lovelace");

    // Otherwise the account's name, which every test machine has.
    Zarn::platform::deleteFile(fixture.settingsPath());
    // The file has to be gone before the new panel loads, or the stored name would be found again.
    fixture.recreatePanel();
    fixture.panel().loadSettings();
    const ZString fullName = Zarn::platform::userFullName();
    // The full name of an account may be empty; the login name then takes its place, so the signer
    // name is not empty either way.
    EXPECT_EQ(fixture.panel().getSignerName(), fullName.isEmpty() ? Zarn::platform::userLoginName() : fullName);
    EXPECT_FALSE(fixture.panel().getSignerName().isEmpty());
}

// Two windows on one settings file: each save keeps what the other saved since it loaded.
TEST(PanelSettings, TwoWindowsKeepEachOthersChanges)
{
    PanelFixture fixture;
    ASSERT_TRUE(writeSettings(fixture, "[Current]\ndoEncrypt=1\nSignerName=Ann\n"
                                       "MainWidth=380\nMainHeight=300\n"));
    const ZString first = fixture.files().file("first.zovk");
    const ZString second = fixture.files().file("second.zovk");
    ASSERT_TRUE(writeKeyFile(first, { { "one", "One", fakeKeyText('O') } }));
    ASSERT_TRUE(writeKeyFile(second, { { "two", "Two", fakeKeyText('T') } }));

    // The fixture owns one panel only, so the second is built by hand, with widgets and size set
    // before it loads. Both load before either saves, which leaves B with an outdated view of the
    // file once A has saved.
    SAEContentPanel& a = fixture.panel();
    SAEContentPanel b;
    b.buildWidgets();
    b.setSize(380, 300);
    a.loadSettings();
    b.loadSettings();

    a.registerKeyFile(first);
    a.setBounds(10, 20, 400, 333);
    a.saveSettings();
    b.registerKeyFile(second);
    b.getEncryptToggle()->setToggleState(false, juce::dontSendNotification);
    // B moves but keeps its size of 380 by 300. Its height is thus unchanged since loading and
    // must not overwrite the 333 that A saved.
    b.setBounds(30, 40, b.getWidth(), b.getHeight());
    b.saveSettings();

    const ZString path = fixture.settingsPath();
    EXPECT_EQ(currentValue(path, "KeyFile0"), first);
    // B never saw A's key file, yet its own has to be added after it instead of taking the number
    // 0.
    EXPECT_EQ(currentValue(path, "KeyFile1"), second);
    EXPECT_EQ(currentValue(path, "doEncrypt"), "0");
    EXPECT_EQ(currentValue(path, "MainLeft"), "30");   // both moved: the later save wins
    EXPECT_EQ(currentValue(path, "MainTop"), "40");
    EXPECT_EQ(currentValue(path, "MainHeight"), "333"); // only A resized
    EXPECT_EQ(currentValue(path, "SignerName"), "Ann");

    // A saving again writes nothing it did not change since its last save.
    a.saveSettings();
    EXPECT_EQ(currentValue(path, "KeyFile1"), second);
    EXPECT_EQ(currentValue(path, "doEncrypt"), "0");
    EXPECT_EQ(currentValue(path, "MainLeft"), "30");
}
