/*
 * Checks how the panel sorts paths dropped on it: into the list of files waiting for a job, into
 * the key locations, or into an error line in the log. Each test hands paths straight to
 * filesDropped on a fresh panel and then reads those places, without starting a job. Expected
 * counts for names that differ just in case depend on whether the platform's paths ignore case.
 */
#include "AppTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

// Copies the waiting paths into standard strings, in queue order, so that a whole list can be
// compared at once and printed on failure.
std::vector<std::string> pending(SAEContentPanel& panel)
{
    std::vector<std::string> paths;
    for (const ZString& path : panel.getPendingFiles())
        paths.emplace_back(path.text());
    return paths;
}

} // namespace

TEST(DropDispatch, SortsDroppedPathsByType)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    // The folder is the one dropped path that this test creates on disk.
    const ZString folder = fixture.files().file("folder");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    const ZString project = fixture.files().file("a.zovp");
    const ZString capitals = fixture.files().file("B.ZOVP");
    const ZString container = fixture.files().file("c.zove");
    const ZString text = fixture.files().file("d.txt");
    const ZString keyFile = fixture.files().file("k.zovk");

    // A project need not exist yet: the job checks that.
    panel.filesDropped(dropList({ project, capitals, folder, container,
                         text, keyFile }), 0, 0);

    // The order of the drop is kept, and ".ZOVP" counts as a project just like ".zovp".
    EXPECT_EQ(pending(panel), (std::vector<std::string> { project.text(), capitals.text(), folder.text() }));
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> {
                                      "ERROR: not a recognized file type: " + std::string(container.text()),
                                      "ERROR: not a recognized file type: " + std::string(text.text()),
                                      "- added key file: k.zovk" }));
    // The key file is registered and marked for a scan, but it does not join the waiting files.
    EXPECT_TRUE(panel.isKeysChanged());
    // A new location is appended, so the last entry is checked whatever the list held before.
    EXPECT_EQ(panel.getKeyLocations()[panel.getKeyLocations().count() - 1], keyFile);
}

// Paths are the same file when equal exactly, and on Windows also when equal ignoring case; on a
// case-sensitive file system "same.zovp" and "SAME.zovp" are two files and both are signed.
TEST(DropDispatch, QueuesEachFileOnce)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    const ZString project = fixture.files().file("same.zovp");
    const ZString upper = fixture.files().file("SAME.zovp");
    panel.filesDropped(dropList({ project }), 0, 0);
    // The second drop repeats project after a name in capitals, which tests duplicates against an
    // earlier drop. Where case counts, two entries remain; elsewhere the first spelling stays
    // alone.
    panel.filesDropped(dropList({ upper, project }), 0, 0);
    if (Zarn::platform::kPathsIgnoreCase)
        EXPECT_EQ(pending(panel), std::vector<std::string> { project.text() });
    else
        EXPECT_EQ(pending(panel), (std::vector<std::string> { project.text(), upper.text() }));
    // Dropping projects must not ask for a new key scan.
    EXPECT_FALSE(panel.isKeysChanged());
}

// Key files registered twice, and folders listed for a job, follow the same rule.
TEST(DropDispatch, KeyFilesAndFolderListingsTellCaseApartWhereFilesDo)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    const ZString lower = fixture.files().file("k.zovk");
    const ZString upper = fixture.files().file("K.zovk");
    // Counted first because a fresh panel may already have key locations; the test looks at the
    // increase. Three paths with one exact repeat add 2 where case counts and 1 where it does not.
    const int before = panel.getKeyLocations().count();
    panel.filesDropped(dropList({ lower, upper, lower }), 0, 0);
    EXPECT_EQ(panel.getKeyLocations().count() - before, Zarn::platform::kPathsIgnoreCase ? 1 : 2);

    const ZString folder = fixture.files().file("projects");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    ASSERT_TRUE(writeFile(folder.withTrailingBackslash() + "a.zovp", "[A]\nx=1\n"));
    // Where case is ignored this second write names the same file.
    ASSERT_TRUE(writeFile(folder.withTrailingBackslash() + "A.zovp", "[A]\nx=2\n"));
    // The listing reads the real folder, so its count follows the number of files the two writes
    // produced.
    Zarn::ZStringList files;
    SAEContentPanel::listFolderFiles(folder, kProjectExtension, "", files);
    EXPECT_EQ(files.count(), Zarn::platform::kPathsIgnoreCase ? 1 : 2);
}

TEST(DropDispatch, ContainersAreTakenInInspectModeOnly)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    panel.getKeyCombo()->addItem("key", 1);
    panel.getKeyCombo()->addItem(kInspectItemText, INSPECT_ITEM_ID);
    // Selected without a notification, so the panel has to look at the current selection when the
    // drop arrives.
    panel.getKeyCombo()->setSelectedId(INSPECT_ITEM_ID, juce::dontSendNotification);
    const ZString container = fixture.files().file("x.ZOVE");
    panel.filesDropped(dropList({ container }), 0, 0);
    // The same kind of file is refused in the sorting test, where inspect mode is not selected.
    // Here it is queued, capitals in the extension included, and no error is logged.
    EXPECT_EQ(pending(panel), std::vector<std::string> { container.text() });
    EXPECT_TRUE(fixture.logLines().empty());
}
