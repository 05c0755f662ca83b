/*
 * Checks the panel's widget positions in pixels, its texts and start states, and how its log adds
 * lines and is cleared. The tests call the panel's listener methods, such as comboBoxChanged() and
 * buttonClicked(), directly, so a change takes effect before the next check. Most expected
 * positions are fixed numbers for a panel of 380 by 300 pixels; those beside the logo are worked
 * out from the logo's own width.
 */
#include "AppTestSupport.h"

#include "ui/ToggleButtonOnOffSlider.h"

#include <gtest/gtest.h>

using namespace Zarn::test;

namespace
{

juce::Component* childNamed(juce::Component& parent, const juce::String& name, int nth = 0)
{
    // nth is counted down only at children whose name matches, because && skips the decrement for
    // the others. The two labels share the name "label", so 0 and 1 pick them in child order. With
    // too few matches the result is null.
    for (juce::Component* child : parent.getChildren())
        if (child->getName() == name && nth-- == 0)
            return child;
    return nullptr;
}

// Fills the combo by hand, so no key file is needed. The selection is made without notification
// and comboBoxChanged() is called directly, as JUCE would otherwise deliver the change later.
void selectInspect(SAEContentPanel& panel)
{
    panel.getKeyCombo()->addItem("key", 1);
    panel.getKeyCombo()->addItem(kInspectItemText, INSPECT_ITEM_ID);
    panel.getKeyCombo()->setSelectedId(INSPECT_ITEM_ID, juce::dontSendNotification);
    panel.comboBoxChanged(panel.getKeyCombo());
}

} // namespace

TEST(PanelLayout, DefaultSizePlacesEveryWidget)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    juce::Component* logo = panel.getEventMonitor().getComponent(0);
    ASSERT_NE(logo, nullptr);
    const int logoW = logo->getWidth();
    // The logo ends 10 pixels from the right edge. If it were 100 wide it would start at 270, and
    // the instructions, 260 wide from x 10, would end just there.
    EXPECT_EQ(logo->getBounds(), juce::Rectangle<int>(380 - logoW - 10, 10, logoW, logo->getHeight()));
    EXPECT_EQ(childNamed(panel, "instr")->getBounds(), juce::Rectangle<int>(10, 5, 380 - logoW - 20, 50));
    EXPECT_EQ(childNamed(panel, "label", 0)->getBounds(), juce::Rectangle<int>(10, 55, 360, 20));
    EXPECT_EQ(childNamed(panel, "label", 1)->getBounds(), juce::Rectangle<int>(10, 79, 360, 20));
    EXPECT_EQ(panel.getKeyCombo()->getBounds(), juce::Rectangle<int>(10, 103, 360, 24));
    EXPECT_EQ(panel.getEncryptToggle()->getBounds(), juce::Rectangle<int>(10, 131, 360, 24));
    EXPECT_EQ(panel.getClearButton()->getBounds(), juce::Rectangle<int>(10, 159, 40, 20));
    // 179 + 111 = 290, which leaves 10 pixels below the log.
    EXPECT_EQ(panel.getLogEditor()->getBounds(), juce::Rectangle<int>(10, 179, 360, 111));

    // Resizing keeps the log filling the rest, 10 pixels from the sides and the bottom.
    panel.setSize(500, 400);
    // The width is 500 - 20 = 480 and the height 400 - 179 - 10 = 211.
    EXPECT_EQ(panel.getLogEditor()->getBounds(), juce::Rectangle<int>(10, 179, 480, 211));
    EXPECT_EQ(logo->getX(), 500 - logoW - 10);
}

TEST(PanelLayout, InspectEntryHidesTheToggleAndMovesTheLogUp)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    selectInspect(panel);
    EXPECT_FALSE(panel.getEncryptToggle()->isVisible());
    // Hiding the toggle frees its 24 pixels and the gap of 4, so the button moves up from 159 to
    // 131. The log moves from 179 to 151 and grows by the same 28, from 111 to 139, keeping its
    // lower edge.
    EXPECT_EQ(panel.getClearButton()->getY(), 131);
    EXPECT_EQ(panel.getLogEditor()->getBounds(), juce::Rectangle<int>(10, 151, 360, 139));

    // Id 1 is the plain entry added by selectInspect(); choosing it must bring the first layout
    // back.
    panel.getKeyCombo()->setSelectedId(1, juce::dontSendNotification);
    panel.comboBoxChanged(panel.getKeyCombo());
    EXPECT_TRUE(panel.getEncryptToggle()->isVisible());
    EXPECT_EQ(panel.getClearButton()->getY(), 159);
}

TEST(PanelLayout, WidgetsCarryTheirTextsAndStartStates)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    auto* instructions = dynamic_cast<juce::Label*>(childNamed(panel, "instr"));
    ASSERT_NE(instructions, nullptr);
    EXPECT_EQ(instructions->getText(), "Drag Orvane Pro project file(s) (zovp) here to sign/encrypt them.");
    EXPECT_FLOAT_EQ(instructions->getFont().getHeight(), 16.0f);
    EXPECT_EQ(dynamic_cast<juce::Label*>(childNamed(panel, "label", 0))->getText(),
              "Drop a .zovk key file here to add a new signing key.");
    EXPECT_EQ(dynamic_cast<juce::Label*>(childNamed(panel, "label", 1))->getText(), "Select the key to use for signing:");
    EXPECT_EQ(panel.getKeyCombo()->getName(), "comboSelectKey");
    EXPECT_EQ(panel.getKeyCombo()->getTooltip(), "Select the key to use for signing/encrypting");
    // Without items the combo tells why there is nothing to choose.
    EXPECT_EQ(panel.getKeyCombo()->getTextWhenNothingSelected(), "(no keys available)");
    EXPECT_EQ(panel.getKeyCombo()->getTextWhenNoChoicesAvailable(), "(no keys available)");
    EXPECT_EQ(panel.getEncryptToggle()->getButtonText(), "Create encrypted .zove file, too");
    EXPECT_TRUE(panel.getEncryptToggle()->getToggleState());
    EXPECT_EQ(panel.getClearButton()->getButtonText(), "Clear");
    EXPECT_EQ(panel.getLogEditor()->getName(), "eLog");
}

TEST(PanelLog, LinesAppendAndClearStartsOver)
{
    PanelFixture fixture;
    SAEContentPanel& panel = fixture.panel();
    panel.log("first");
    panel.logError(Zarn::ZString("second"));
    // With 0 as first argument the text gets the "ERROR: " prefix, as in logError(); with 1 it is
    // logged as it is.
    panel.onErrorMessage(0, "third");
    panel.onErrorMessage(1, "fourth");
    EXPECT_EQ(panel.getLogEditor()->getText(), "first\nERROR: second\nERROR: third\nfourth\n");
    EXPECT_TRUE(panel.getLogEditor()->isFollowingEnd());

    panel.buttonClicked(panel.getClearButton());
    EXPECT_EQ(panel.getLogEditor()->getText(), "");
    panel.log(juce::String("next"));
    EXPECT_EQ(panel.getLogEditor()->getText(), "next\n");
}
