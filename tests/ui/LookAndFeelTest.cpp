#include "base/AutoDelete.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ZarnLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{

using Zarn::test::pixelNear;
using Zarn::test::render;

// The accent green 0xFFA3CC4C with its saturation times 0.9, computed by hand from HSB:
// brightness 204, saturation 0.627 -> 0.565, so the smallest channel rises from 76 to 89.
const juce::Colour kClearButtonColour(0xFFA7CC59);
const juce::Colour kTransparent(0x00000000);

struct ClearButton
{
    ZarnLookAndFeel lookAndFeel;
    juce::TextButton button { "Clear" };

    ClearButton()
    {
        button.setLookAndFeel(&lookAndFeel);
        button.setSize(40, 20);
    }
    ~ClearButton() { button.setLookAndFeel(nullptr); }
};

TEST(ZarnLookAndFeel, ClearButtonIsAccentGreenWithRoundCornersAndNoOutline)
{
    ClearButton clear;
    const juce::Image image = render(clear.button);

    // Left and right of the centred text: the fill itself.
    EXPECT_TRUE(pixelNear(image, 2, 10, kClearButtonColour));
    EXPECT_TRUE(pixelNear(image, 37, 10, kClearButtonColour));
    // The edge pixel is half covered by the fill; an outline would bring in another colour.
    EXPECT_TRUE(pixelNear(image, 0, 10, kClearButtonColour.withAlpha(juce::uint8(128)), 3));
    // Corner radius 8: (3,3) lies inside the arc, (1,1) outside; with radius 6 (2,2) would be
    // inside as well.
    EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 0);
    EXPECT_LT(image.getPixelAt(2, 2).getAlpha(), 100);
    EXPECT_GT(image.getPixelAt(3, 3).getAlpha(), 200);
    EXPECT_LT(image.getPixelAt(37, 17).getAlpha(), 100);
}

TEST(ZarnLookAndFeel, ButtonStatesChangeTheFillColour)
{
    struct Case
    {
        const char* name;
        juce::Button::ButtonState state;
        bool enabled;
        juce::Colour expected;
    };
    const Case cases[] = {
        { "down", juce::Button::buttonDown, true, kClearButtonColour.contrasting(0.2f) },
        { "over", juce::Button::buttonOver, true, kClearButtonColour.contrasting(0.05f) },
        // Opaque grey of the colour's brightness (204 of 255), not a see-through green.
        { "disabled", juce::Button::buttonNormal, false, juce::Colour(0xFFCCCCCC) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearButton clear;
        clear.button.setEnabled(c.enabled);
        clear.button.setState(c.state);
        const juce::Image image = render(clear.button);
        EXPECT_TRUE(pixelNear(image, 2, 10, c.expected));
        EXPECT_FALSE(pixelNear(image, 2, 10, kClearButtonColour, 4)) << "state left the colour unchanged";
    }
}

TEST(ZarnLookAndFeel, ConnectedEdgesAreSquareAndStillUnframed)
{
    ClearButton clear;
    clear.button.setConnectedEdges(juce::Button::ConnectedOnLeft);
    const juce::Image image = render(clear.button);
    EXPECT_TRUE(pixelNear(image, 1, 1, kClearButtonColour));   // square left corners
    EXPECT_TRUE(pixelNear(image, 1, 18, kClearButtonColour));
    EXPECT_EQ(image.getPixelAt(38, 1).getAlpha(), 0);           // round right corners
    EXPECT_TRUE(pixelNear(image, 0, 10, kClearButtonColour.withAlpha(juce::uint8(128)), 3));
}

TEST(ZarnLookAndFeel, TransparentButtonGetsAnOutline)
{
    ClearButton clear;
    const juce::Colour outline(0xFF102030);
    clear.button.setColour(juce::TextButton::buttonColourId, kTransparent);
    clear.button.setColour(juce::ComboBox::outlineColourId, outline);
    const juce::Image image = render(clear.button);
    EXPECT_EQ(image.getPixelAt(2, 10).getAlpha(), 0);
    EXPECT_TRUE(pixelNear(image, 0, 10, outline, 3));
    EXPECT_TRUE(pixelNear(image, 20, 19, outline, 3));
}

// An alert window lays itself out on a display; without one (no X server) a stand-in display
// is listed for as long as the test needs it.
struct StandInDisplay
{
    juce::Displays& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    bool added = false;

    StandInDisplay()
    {
        if (!displays.displays.isEmpty())
            return;
        juce::Displays::Display display;
        display.totalArea = display.userArea = { 0, 0, 1024, 768 };
        display.isMain = true;
        displays.displays.add(display);
        added = true;
    }
    ~StandInDisplay()
    {
        if (added)
            displays.displays.clear();
    }
};

TEST(ZarnLookAndFeel, TextEditorOutline)
{
    StandInDisplay display;
    ZarnLookAndFeel lookAndFeel;
    const juce::Colour outline(0xFF3060A0);

    struct Case
    {
        const char* name;
        bool enabled;
        bool insideAlertWindow;
        juce::Colour edge; // pixel (0, 10); the pixel beside it stays clear: 1-pixel lines only
    };
    const Case cases[] = {
        { "enabled read-only log", true, false, outline },
        { "disabled", false, false, juce::Colour(0xFFE5E5E5) },
        { "inside an alert window", true, true, kTransparent },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AlertWindow alert("title", "message", juce::MessageBoxIconType::NoIcon);
        juce::TextEditor editor;
        editor.setReadOnly(true);
        editor.setColour(juce::TextEditor::outlineColourId, outline);
        editor.setEnabled(c.enabled);
        if (c.insideAlertWindow)
            alert.addAndMakeVisible(editor);
        editor.setSize(60, 20);

        juce::Image image(juce::Image::ARGB, 60, 20, true);
        juce::Graphics g(image);
        lookAndFeel.drawTextEditorOutline(g, 60, 20, editor);
        EXPECT_TRUE(pixelNear(image, 0, 10, c.edge));
        EXPECT_TRUE(pixelNear(image, 59, 10, c.edge));
        EXPECT_TRUE(pixelNear(image, 30, 0, c.edge));
        EXPECT_EQ(image.getPixelAt(1, 10).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(30, 10).getAlpha(), 0);
        if (c.insideAlertWindow)
            alert.removeChildComponent(&editor);
    }
}

TEST(ZarnLookAndFeel, PropertyContentKeepsItsWidthAtTheRightEdge)
{
    struct Property final : juce::PropertyComponent
    {
        Property() : juce::PropertyComponent("name") {}
        void refresh() override {}
    };
    ZarnLookAndFeel lookAndFeel;
    Property property;
    property.setSize(300, 25);
    EXPECT_EQ(lookAndFeel.getPropertyComponentContentPosition(property), juce::Rectangle<int>(300, 0, 0, 24));

    juce::Component content;
    content.setSize(120, 10);
    property.addChildComponent(content);
    EXPECT_EQ(lookAndFeel.getPropertyComponentContentPosition(property), juce::Rectangle<int>(180, 0, 120, 24));
    property.removeChildComponent(&content);
}

TEST(ZarnLookAndFeel, SchemeAndExplicitColours)
{
    ZarnLookAndFeel lookAndFeel;
    const std::pair<int, juce::uint32> colours[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFFFFFFFF },
        { juce::TextEditor::backgroundColourId, 0xFFFFFFFF },
        { juce::TextEditor::outlineColourId, 0xFFC0C0C0 },
        { juce::Label::textColourId, 0xFF000000 },
        { juce::TextButton::buttonColourId, 0xFFA3CC4C },
        { juce::TextButton::buttonOnColourId, 0xFF6D8F24 },
        { juce::TextButton::textColourOffId, 0xFFFFFFFF },
        { juce::TextButton::textColourOnId, 0xFFFFFFFF },
        { juce::ScrollBar::thumbColourId, 0xFF808080 },
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ(lookAndFeel.findColour(id).getARGB(), argb) << "colour id 0x" << std::hex << id;
}

// Runs last among these tests in the file; it ends the installed object's life as shutdown does.
TEST(ZarnLookAndFeel, InstalledOnceAsDesktopDefaultAndDeletedAtShutdown)
{
    ZarnLookAndFeel* first = installLookAndFeel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(installLookAndFeel(), first);
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), first);

    juce::TextButton button("Clear");
    EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId).getARGB(), 0xFFA3CC4Cu);

    Zarn::AutoDelete::deleteAll();
    // By type, not by address: the desktop's fresh fallback may reuse the freed object's memory,
    // which the Windows heap does.
    EXPECT_EQ(dynamic_cast<ZarnLookAndFeel*>(&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);
    EXPECT_NE(button.findColour(juce::TextButton::buttonColourId).getARGB(), 0xFFA3CC4Cu);
}

} // namespace
