/*
 * Pins down an on/off switch drawn as a knob that slides along a rounded track. The first tests
 * call the static computeLayout and trackColour with plain numbers; the later ones paint a real
 * button into an image and read pixels at places worked out from the same geometry. The knob
 * position, 0 for off and 1 for on, links the two: it places the knob and blends the track colour.
 * The animation is stepped by calling timerCallback by hand, so the results do not depend on the
 * clock.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <gtest/gtest.h>

namespace
{

using Zarn::test::opaqueBox;
using Zarn::test::pixelNear;
using Zarn::test::render;

const juce::Colour kGreen(0xFFA3CC4C);
// The track's colour at position 0, 192 in each channel. The switch is given only its on colour,
// so this has to match the grey it uses by itself.
const juce::Colour kGrey(0xFFC0C0C0);
const juce::Colour kWhite(0xFFFFFFFF);
// Right, vertically centred: the panel's placement.
const juce::Justification kRightCentred(34);

using Slider = ToggleButtonOnOffSlider;

TEST(ToggleButtonOnOffSlider, LayoutForSizesAndJustifications)
{
    struct Case
    {
        const char* name;
        // The justification is held as raw flag bits, so that the plain 34 and the juce
        // enumerators fit in one table; the loop wraps it.
        int width, height, justification;
        bool hasText;
        juce::Rectangle<float> track, knob;
        juce::Rectangle<int> textArea;
        // The rows fit three quarters of the track height, held at 15: 9 * 0.75 = 6.75 for the
        // 60x10 case, while 23 * 0.75 = 17.25 becomes 15.
        float fontHeight;
    };
    // The track is twice as wide as high and keeps half a pixel from the edge it is pushed to: 360
    // - 46 - 0.5 = 313.5. The knob is 5 smaller than the track's height (23 - 5 = 18) but not
    // below 0, as the last row shows. The text gets the width less the track and 2 more pixels:
    // 360 - 48 = 312.
    const Case cases[] = {
        // The panel's toggle at the default window width: 380 - 2 * 10.
        { "panel", 360, 24, 34, true, { 313.5f, 0.5f, 46, 23 }, { 316, 3, 18, 18 }, { 0, 0, 312, 24 }, 15 },
        // The height is capped at maxSwitchHeight - 1.
        { "100x40", 100, 40, 34, true, { 53.5f, 8.5f, 46, 23 }, { 56, 11, 18, 18 }, { 0, 0, 52, 40 }, 15 },
        { "60x10", 60, 10, 34, true, { 41.5f, 0.5f, 18, 9 }, { 44, 3, 4, 4 }, { 0, 0, 40, 10 }, 6.75f },
        { "left, top", 100, 24, juce::Justification::topLeft, true, { 0.5f, 0.5f, 46, 23 }, { 3, 3, 18, 18 },
          { 49, 0, 52, 24 }, 15 },
        { "bottom, no horizontal flag", 100, 30, juce::Justification::bottom, true, { 0.5f, 6.5f, 46, 23 },
          { 3, 9, 18, 18 }, { 0, 0, 52, 30 }, 15 },
        { "centred without text", 100, 24, juce::Justification::centred, false, { 27, 0.5f, 46, 23 },
          { 29.5f, 3, 18, 18 }, { 0, 0, 52, 24 }, 15 },
        { "centred with text goes right", 100, 24, juce::Justification::centred, true, { 53.5f, 0.5f, 46, 23 },
          { 56, 3, 18, 18 }, { 0, 0, 52, 24 }, 15 },
        { "zero height", 50, 0, 34, true, { 49.5f, 0, 0, 0 }, { 52, 2.5f, 0, 0 }, { 0, 0, 48, 0 }, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Slider::Layout layout = Slider::computeLayout(c.width, c.height, juce::Justification(c.justification),
                                                            c.hasText, Slider::kDefaultMaxSwitchHeight, 0.0f);
        EXPECT_EQ(layout.track, c.track);
        EXPECT_EQ(layout.knob, c.knob);
        EXPECT_EQ(layout.textArea, c.textArea);
        EXPECT_FLOAT_EQ(layout.fontHeight, c.fontHeight);
    }
    // The knob travels r pixels from off to on.
    const auto on = Slider::computeLayout(360, 24, kRightCentred, true, Slider::kDefaultMaxSwitchHeight, 1.0f);
    // Off, the knob starts at 316; 316 + 23 = 339, which leaves the same 2.5 pixels at the right
    // end: 339 + 18 + 2.5 = 359.5.
    EXPECT_EQ(on.knob, juce::Rectangle<float>(339, 3, 18, 18));
}

TEST(ToggleButtonOnOffSlider, TrackColourBlendsFromGreyToTheOnColour)
{
    // Positions outside 0 to 1 are clamped, so they give the end colours and not an extrapolated
    // one.
    EXPECT_EQ(Slider::trackColour(-0.1f, kGreen), kGrey);
    EXPECT_EQ(Slider::trackColour(0.0f, kGreen), kGrey);
    EXPECT_EQ(Slider::trackColour(1.0f, kGreen), kGreen);
    EXPECT_EQ(Slider::trackColour(1.2f, kGreen), kGreen);
    // 192 + (channel - 192) * 0.5, truncated toward zero: red 192 - 14.5 -> 178, blue 192 - 58 -> 134.
    EXPECT_EQ(Slider::trackColour(0.5f, kGreen), juce::Colour(0xFFB2C686));
    // The on colour's alpha does not reach the track, which stays opaque.
    EXPECT_EQ(Slider::trackColour(0.5f, kGreen.withAlpha(0.3f)).getAlpha(), 255);
}

// Stays hidden, as a new juce component is, so toggling it jumps to the end position unless a test
// makes it visible first.
struct PanelToggle
{
    Slider button { "Create encrypted .zove file, too", kGreen, kRightCentred };
    PanelToggle() { button.setSize(360, 24); }
};

TEST(ToggleButtonOnOffSlider, PanelToggleDrawsTrackAndKnobAtTheRightEdge)
{
    PanelToggle toggle;
    const juce::Image off = render(toggle.button);
    // Fully covered pixels of a 46 x 23 track at (313.5, 0.5).
    EXPECT_EQ(opaqueBox(off, { 300, 0, 60, 24 }), juce::Rectangle<int>(314, 1, 45, 22));
    EXPECT_TRUE(pixelNear(off, 325, 12, kWhite));   // knob centre, off
    EXPECT_TRUE(pixelNear(off, 348, 12, kGrey));    // where the knob goes when on
    EXPECT_TRUE(pixelNear(off, 314, 12, kGrey));    // track left of the knob
    // Column 313 is half covered by the track's edge at 313.5, so the check for a clear pixel is
    // made one column further left.
    EXPECT_EQ(off.getPixelAt(312, 12).getAlpha(), 0);
    // The text is drawn left of the switch only.
    EXPECT_FALSE(opaqueBox(off, { 0, 0, 312, 24 }, 128).isEmpty());
    // With a minimum alpha of 1 even faint antialiased text in columns 300 to 312 would make the
    // box non-empty.
    EXPECT_TRUE(opaqueBox(off, { 300, 0, 13, 24 }, 1).isEmpty());

    toggle.button.setToggleState(true, juce::dontSendNotification); // hidden: no animation
    const juce::Image on = render(toggle.button);
    EXPECT_TRUE(pixelNear(on, 348, 12, kWhite));
    EXPECT_TRUE(pixelNear(on, 325, 12, kGreen));
    EXPECT_TRUE(pixelNear(on, 316, 12, kGreen));
}

TEST(ToggleButtonOnOffSlider, SmallAndCappedSizesDrawTheirTrack)
{
    Slider tall("", kGreen, kRightCentred);
    tall.setSize(100, 40);
    // The label is empty, so the whole bounds can be searched: the track spans 53.5 to 99.5 across
    // and 8.5 to 31.5 down, which fully covers columns 54 to 98 and rows 9 to 30.
    EXPECT_EQ(opaqueBox(render(tall), tall.getLocalBounds()), juce::Rectangle<int>(54, 9, 45, 22));

    Slider small("", kGreen, kRightCentred);
    small.setSize(60, 10);
    const juce::Image image = render(small);
    EXPECT_EQ(opaqueBox(image, small.getLocalBounds()), juce::Rectangle<int>(42, 1, 17, 8));
    EXPECT_TRUE(pixelNear(image, 45, 4, kWhite));   // the 4-pixel knob at (44, 3)
    EXPECT_TRUE(pixelNear(image, 46, 5, kWhite));
    EXPECT_TRUE(pixelNear(image, 50, 5, kGrey));
}

TEST(ToggleButtonOnOffSlider, HiddenSwitchJumpsToItsState)
{
    PanelToggle toggle;
    toggle.button.setToggleState(true, juce::dontSendNotification);
    EXPECT_FLOAT_EQ(toggle.button.getKnobPosition(), 1.0f);
    EXPECT_FALSE(toggle.button.isAnimating());
}

TEST(ToggleButtonOnOffSlider, VisibleSwitchMovesInThirteenTicksAndReversesMidWay)
{
    PanelToggle toggle;
    // The visible flag alone turns the animation on; the toggle has no parent or window here.
    toggle.button.setVisible(true);
    toggle.button.setToggleState(true, juce::sendNotification);
    EXPECT_TRUE(toggle.button.isAnimating());
    EXPECT_FLOAT_EQ(toggle.button.getKnobPosition(), 0.0f);
    for (int tick = 1; tick <= 12; ++tick)
    {
        toggle.button.timerCallback();
        EXPECT_NEAR(toggle.button.getKnobPosition(), tick / 13.0f, 1e-5f);
        EXPECT_TRUE(toggle.button.isAnimating());
    }
    toggle.button.timerCallback();
    // Compared exactly, unlike the steps before: a sum of thirteenths may miss 1 by rounding, so
    // the last tick has to land on the end value itself.
    EXPECT_EQ(toggle.button.getKnobPosition(), 1.0f);
    EXPECT_FALSE(toggle.button.isAnimating());

    // Half-way back, a click sends the knob on again from where it is.
    toggle.button.setToggleState(false, juce::sendNotification);
    for (int tick = 0; tick < 6; ++tick)
        toggle.button.timerCallback();
    // Six ticks back from 13/13 leave 7/13; the reversal must go on from there, with neither a
    // jump nor a restart at 0.
    EXPECT_NEAR(toggle.button.getKnobPosition(), 7 / 13.0f, 1e-5f);
    toggle.button.setToggleState(true, juce::sendNotification);
    EXPECT_TRUE(toggle.button.isAnimating());
    toggle.button.timerCallback();
    EXPECT_NEAR(toggle.button.getKnobPosition(), 8 / 13.0f, 1e-5f);
    for (int tick = 0; tick < 5; ++tick)
        toggle.button.timerCallback();
    EXPECT_EQ(toggle.button.getKnobPosition(), 1.0f);
    EXPECT_FALSE(toggle.button.isAnimating());

    // Mid-way the track colour is a blend, drawn from the knob position alone.
    toggle.button.setToggleState(false, juce::sendNotification);
    for (int tick = 0; tick < 6; ++tick)
        toggle.button.timerCallback();
    // At 7/13 red is 192 - 29 * 7/13, about 176. The knob's left edge is then near 316 + 23 * 7/13
    // = 328, so pixel 316 still shows bare track.
    const juce::Colour blend = Slider::trackColour(toggle.button.getKnobPosition(), kGreen);
    EXPECT_TRUE(pixelNear(render(toggle.button), 316, 12, blend));
}

TEST(ToggleButtonOnOffSlider, DisabledSwitchIsHalfTransparentWithTheArrowCursor)
{
    PanelToggle toggle;
    toggle.button.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(toggle.button.getMouseCursor(), juce::MouseCursor::PointingHandCursor);

    toggle.button.setEnabled(false);
    EXPECT_EQ(toggle.button.getMouseCursor(), juce::MouseCursor::NormalCursor);
    const juce::Image image = render(toggle.button);
    EXPECT_TRUE(pixelNear(image, 320, 12, kGreen.withAlpha(juce::uint8(128)), 3));
    // The knob lies on top of the track, yet the alpha is 128 here too. Painting each half
    // transparent in turn would add up to about 192, so the fading has to apply to the finished
    // picture.
    EXPECT_TRUE(pixelNear(image, 348, 12, kWhite.withAlpha(juce::uint8(128)), 3));

    toggle.button.setEnabled(true);
    EXPECT_EQ(toggle.button.getMouseCursor(), juce::MouseCursor::PointingHandCursor);

    // Disabled through its parent.
    juce::Component parent;
    parent.addAndMakeVisible(toggle.button);
    // The toggle's own flag is still on; juce counts a component as enabled only if its parents
    // are, so the switch has to follow the inherited state as well.
    parent.setEnabled(false);
    EXPECT_EQ(toggle.button.getMouseCursor(), juce::MouseCursor::NormalCursor);
    EXPECT_TRUE(pixelNear(render(toggle.button), 320, 12, kGreen.withAlpha(juce::uint8(128)), 3));
    parent.removeChildComponent(&toggle.button);
}

} // namespace
