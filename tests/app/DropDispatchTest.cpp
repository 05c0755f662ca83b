#include "AppTestSupport.h"

#include "base/platform/Platform.h"

#include <gtest/gtest.h>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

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

    EXPECT_EQ(pending(panel), (std::vector<std::string> { project.text(), capitals.text(), folder.text() }));
    EXPECT_EQ(fixture.logLines(), (std::vector<std::string> {
                                      "ERROR: not a recognized file type: " + std::string(container.text()),
                                      "ERROR: not a recognized file type: " + std::string(text.text()),
                                      "- added key file: k.zovk" }));
    EXPECT_TRUE(panel.isKeysChanged());
    EXPECT_EQ(panel.getKeyLocations()[panel.getKeyLocations().count() - 1], keyFile);
}

TEST(DropDispatch, QueuesEachPathOnceIgnoringCase)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    const ZString project = fixture.files().file("same.zovp");
    const ZString upper = fixture.files().file("SAME.zovp");
    panel.filesDropped(dropList({ project }), 0, 0);
    panel.filesDropped(dropList({ upper, project }), 0, 0);
    EXPECT_EQ(pending(panel), std::vector<std::string> { project.text() });
    EXPECT_FALSE(panel.isKeysChanged());
}

TEST(DropDispatch, ContainersAreTakenInInspectModeOnly)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    panel.getKeyCombo()->addItem("key", 1);
    panel.getKeyCombo()->addItem(kInspectItemText, INSPECT_ITEM_ID);
    panel.getKeyCombo()->setSelectedId(INSPECT_ITEM_ID, juce::dontSendNotification);
    const ZString container = fixture.files().file("x.ZOVE");
    panel.filesDropped(dropList({ container }), 0, 0);
    EXPECT_EQ(pending(panel), std::vector<std::string> { container.text() });
    EXPECT_TRUE(fixture.logLines().empty());
}
