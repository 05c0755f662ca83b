/*
 * Checks saving the log to a file and copying it to the clipboard, with FakeChooser in place of
 * the file dialog. A save request offers a proposed file to the chooser, whose answer comes back
 * through a callback; a real file is then written, the result is logged and the folder is
 * remembered for the next proposal. Because that result becomes a log line itself, it is missing
 * from the file just saved and appears in the next one. The copy test replaces the clipboard by a
 * function and a size limit.
 */
#include "AppTestSupport.h"

#include "base/platform/Platform.h"
#include "project/IniFile.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

// commandModifier is Ctrl on Windows and Linux and Cmd on macOS. The tests hand these keys
// straight to keyPressed(), so no window needs the focus.
const juce::KeyPress kSaveKey('s', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress kSelectAllKey('a', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress kCopyKey('c', juce::ModifierKeys::commandModifier, 0);

juce::File fileOf(const ZString& path)
{
    // Converts explicitly from UTF-8, because the plain juce::String constructor for char pointers
    // expects ASCII.
    return juce::File(juce::String::fromUTF8(path.text(), path.length()));
}

ZString documentsFolder()
{
    const ZString documents = Zarn::platform::userDocumentsFolder();
    Zarn::platform::createFolder(documents); // a fresh home may have none yet
    return documents;
}

// Stands in for the file dialog: records the file it was offered and answers with the next
// of answers (juce::File() is a cancel); with no answer left the dialog stays open.
struct FakeChooser
{
    // The panel's chooser function captures this object's address, so the object must stay where
    // it is for as long as the panel may ask for a file.
    explicit FakeChooser(SAEContentPanel& panel)
    {
        panel.setLogFileChooser([this](const juce::File& offered, std::function<void(const juce::File&)> chosen) {
            proposed.push_back(offered);
            if (answers.empty())
            {
                // Keeps the callback so that a test can answer later, while the panel still takes
                // the dialog as open.
                open = std::move(chosen);
                return;
            }
            // Copied and removed before the callback runs: erasing would invalidate a reference to
            // the front, and a request made from within the callback has to find the next answer.
            const juce::File answer = answers.front();
            answers.erase(answers.begin());
            chosen(answer);
        });
    }
    std::vector<juce::File> proposed;
    std::vector<juce::File> answers;
    std::function<void(const juce::File&)> open;
};

// lines counts what went into the file, without this line, which is logged afterwards.
std::string logSavedLine(const ZString& path, int lines)
{
    return "Log saved to " + std::string(path.text()) + " (" + std::to_string(lines) + " lines)";
}

} // namespace

TEST(PanelLogSave, SavesTheWholeLogAsUtf8AndRemembersTheFolder)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    FakeChooser chooser(panel);
    const ZString documents = documentsFolder();
    const ZString folder = fixture.files().file("logs");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    const ZString first = folder.withTrailingBackslash() + "run.txt";
    chooser.answers = { fileOf(first) };

    panel.log("Key to use:    Demo");
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and e is one.
    panel.logError(juce::String::fromUTF8("Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93.zovp: no such file"));
    // join() makes sure the line has been handed over before the save. It must reach the file
    // although the log view does not show it yet.
    std::thread worker([&panel] { panel.log("from a worker"); }); // queued, not shown yet
    worker.join();
    EXPECT_TRUE(panel.getLogEditor()->keyPressed(kSaveKey));

    ASSERT_EQ(chooser.proposed.size(), 1u);
    EXPECT_EQ(chooser.proposed[0].getParentDirectory(), fileOf(documents));
    // Turning every digit into # checks the form of the date and time without depending on the
    // clock.
    EXPECT_EQ(chooser.proposed[0].getFileName().replaceCharacters("0123456789", "##########"),
              "Zarn Sign Tool log ####-##-## ##-##-##.txt");
    const std::string firstLog = "Key to use:    Demo\nERROR: Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93.zovp: no such file\n"
                                 "from a worker\n";
    EXPECT_EQ(readFile(first), firstLog);
    EXPECT_EQ(fixture.logLines().back(), logSavedLine(first, 3));
    EXPECT_EQ(panel.getLogFolder(), folder);

    // The next save starts in that folder; Ctrl+S reaches the panel wherever the focus is.
    const ZString second = folder.withTrailingBackslash() + "again.txt";
    chooser.answers = { fileOf(second) };
    EXPECT_TRUE(panel.keyPressed(kSaveKey));
    ASSERT_EQ(chooser.proposed.size(), 2u);
    EXPECT_EQ(chooser.proposed[1].getParentDirectory(), fileOf(folder));
    // The second file holds the first log and the line that reported the first save, but not its
    // own.
    EXPECT_EQ(readFile(second), firstLog + logSavedLine(first, 3) + "\n");

    // The folder is kept in section "Current" and comes back with the next start.
    panel.saveSettings();
    // Reads the file afresh from disk, so the check does not rely on what the panel holds in
    // memory.
    IniFile settings(fixture.settingsPath());
    ASSERT_TRUE(settings.load());
    EXPECT_EQ(settings.getValue("Current", "LogFolder", ""), folder);
    fixture.recreatePanel();
    fixture.panel().loadSettings();
    EXPECT_EQ(fixture.panel().getLogFolder(), folder);
    EXPECT_EQ(fixture.panel().proposedLogFile().getParentDirectory(), fileOf(folder));
}

// A settings file edited by hand, or a folder removed since, must not send the dialog nowhere.
TEST(PanelLogSave, ARememberedFolderThatIsNoLongerThereGivesWayToTheDocuments)
{
    PanelFixture fixture;
    const ZString documents = documentsFolder();
    // Three ways to be unusable: a path that is not absolute, a folder that does not exist, and a
    // name that belongs to a file.
    const std::string folders[] = { "relative/logs", std::string(fixture.files().file("gone").text()),
                                    std::string(fixture.files().file("a-file.txt").text()) };
    ASSERT_TRUE(writeFile(fixture.files().file("a-file.txt"), "text\n"));
    for (const std::string& folder : folders)
    {
        Zarn::platform::createFolder(fixture.settingsPath().getParentFolder());
        ASSERT_TRUE(writeFile(fixture.settingsPath(), "[Current]\nLogFolder=" + folder + "\n"));
        fixture.recreatePanel();
        fixture.panel().loadSettings();
        // The setting is kept as it was read; only the proposed file falls back to the documents
        // folder.
        EXPECT_EQ(fixture.panel().getLogFolder(), folder.c_str());
        EXPECT_EQ(fixture.panel().proposedLogFile().getParentDirectory(), fileOf(documents)) << folder;
    }
}

TEST(PanelLogSave, ACancelledDialogOrAnEmptyLogSavesNothing)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    FakeChooser chooser(panel);
    // The key counts as handled even though there is nothing to save and no dialog opens.
    EXPECT_TRUE(panel.keyPressed(kSaveKey));
    EXPECT_TRUE(chooser.proposed.empty()) << "an empty log offered for saving";

    panel.log("one");
    chooser.answers = { juce::File() };
    panel.saveLog();
    EXPECT_EQ(chooser.proposed.size(), 1u);
    EXPECT_EQ(fixture.logLines(), std::vector<std::string> { "one" });
    // A cancel logs nothing and leaves the remembered folder unset.
    EXPECT_TRUE(panel.getLogFolder().isEmpty());

    // While the dialog is open a second request opens no second one.
    panel.saveLog();
    // The one answer was used up by the cancel, so this dialog stays open and its callback is
    // waiting in chooser.open.
    ASSERT_EQ(chooser.proposed.size(), 2u);
    ASSERT_TRUE(chooser.open);
    panel.saveLog();
    EXPECT_EQ(chooser.proposed.size(), 2u);
    const ZString target = fixture.files().file("late.txt");
    // Answering the waiting dialog writes the file and ends the open state; the third proposal
    // below shows that requests are accepted again.
    chooser.open(fileOf(target));
    EXPECT_EQ(readFile(target), "one\n");
    chooser.answers = { juce::File() };
    panel.saveLog();
    EXPECT_EQ(chooser.proposed.size(), 3u);
}

TEST(PanelLogSave, AFailedSaveSaysWhyAndLeavesWhatWasThere)
{
    // An empty reason does double duty: it marks the case that must succeed and makes the loop
    // write an older file there first.
    struct Case
    {
        const char* name;
        bool makeFolder;      // a folder takes the file's name
        const char* reason;   // empty: the save works
    };
    const Case cases[] = {
        { "taken.txt", true, "a folder or a file that may not be written has that name" },
        { "missing/run.txt", false, "no file can be created in that folder" },
        { "old.txt", false, "" }, // an older, longer file is replaced whole
    };
    for (const Case& c : cases)
    {
        PanelFixture fixture;
        SAEContentPanel& panel = fixture.panel();
        const ZString path = fixture.files().file(c.name);
        if (c.makeFolder)
        {
            ASSERT_TRUE(Zarn::platform::createFolder(path));
        }
        else if (*c.reason == '\0')
        {
            // 5001 bytes, far longer than the new log of 8, so leftovers of the old text would
            // show in the comparison.
            ASSERT_TRUE(writeFile(path, std::string(5000, 'x') + "\n"));
        }
        panel.log("the log");
        // Goes straight to the path, without the chooser.
        const bool saved = panel.saveLogTo(path);
        const std::vector<std::string> lines = fixture.logLines();
        if (*c.reason == '\0')
        {
            EXPECT_TRUE(saved) << c.name;
            EXPECT_EQ(readFile(path), "the log\n");
            EXPECT_EQ(lines.back(), logSavedLine(path, 1));
            // The checked replace leaves nothing of its own beside the file.
            EXPECT_EQ(fileOf(fixture.files().path()).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
            continue;
        }
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(lines.back(), "ERROR: the log was not saved to " + std::string(path.text()) + ": " + c.reason);
        EXPECT_TRUE(panel.getLogFolder().isEmpty()) << c.name;
        // A folder that had the name is still there afterwards, and the failed save into a missing
        // folder has not created one at that path.
        EXPECT_EQ(Zarn::platform::folderExists(path), c.makeFolder) << c.name;
    }
}

TEST(PanelLogCopy, ACopyTooLargeForTheClipboardLogsWhereToSaveInstead)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    LogView& view = *panel.getLogEditor();
    panel.log("first line");
    panel.log("second line");
    juce::StringArray clipboard;
    // The two lines with their line ends take 11 + 12 = 23 bytes, so the limit set below is 22,
    // the smallest excess possible.
    const auto bytes = static_cast<juce::int64>(view.getText().getNumBytesAsUTF8());
    view.setClipboardForTesting(bytes - 1, [&clipboard](const juce::String& text) { clipboard.add(text); });

    EXPECT_TRUE(view.keyPressed(kSelectAllKey));
    EXPECT_TRUE(view.keyPressed(kCopyKey));
    // The key is handled even when nothing is copied, but copy() itself returns false. Both
    // attempts log the hint, so it is expected twice.
    EXPECT_FALSE(view.copy());
    EXPECT_TRUE(clipboard.isEmpty());
    const std::string hint = "ERROR: nothing was copied: the selection (23 bytes) is larger than the clipboard can "
                             "carry (22 bytes); \"Save log\xe2\x80\xa6\" in the log's menu (Ctrl+S) saves the whole "
                             "log to a file";
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> { "first line", "second line", hint, hint }));

    // What fits is copied, and nothing is said.
    view.setClipboardForTesting(1000, [&clipboard](const juce::String& text) { clipboard.add(text); });
    // Selects again because the two hints have been added to the log since. The whole text still
    // stays well below 1000 bytes.
    view.selectAll();
    EXPECT_TRUE(view.copy());
    EXPECT_EQ(clipboard, juce::StringArray(view.getText()));
    EXPECT_EQ(fixture.logLines().size(), 4u);
}
