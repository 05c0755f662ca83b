/*
 * Draws a toggle button as a sliding switch with a text beside it. A change of state sets the
 * direction in step and starts a timer, whose ticks move position between 0 (off) and 1 (on) and
 * repaint. Painting derives the knob's place and the track's colour from position, not from the
 * toggle state, so a move reversed halfway carries on from where the knob is.
 */
#include "ui/ToggleButtonOnOffSlider.h"

#include "ui/ZarnLookAndFeel.h"

#include <cmath>

namespace
{

constexpr float kStep = 1.0f / float(ToggleButtonOnOffSlider::kAnimationSteps);
// Float sums of kStep fall a hair short of 1; the last tick must still end the move.
constexpr float kEndTolerance = 1.0e-4f;
// Gap between the knob and the track's edge.
constexpr float kKnobInset = 2.5f;
constexpr float kDisabledOpacity = 0.5f;
constexpr int kMaxTextLines = 10;

// Edges at .5 (the left-justified text) go right, whatever the parity.
int roundHalfUp(float value)
{
    return int(std::floor(value + 0.5f));
}

int blendChannel(int from, int to, float position)
{
    // Truncated toward zero, as the cast does.
    return from + int(float(to - from) * position);
}

} // namespace

// Works out the geometry from its arguments alone. With a height of 30 and a maxSwitchHeight of
// 21, r is min(20, 29) = 20, so the track is 40 wide and 20 high.
ToggleButtonOnOffSlider::Layout ToggleButtonOnOffSlider::computeLayout(int width, int height,
                                                                       juce::Justification justification,
                                                                       bool hasText, int maxSwitchHeight,
                                                                       float position)
{
    Layout layout;
    const int r = juce::jmin(maxSwitchHeight - 1, juce::jmax(height - 1, 0));
    const float fr = float(r);
    layout.switchHeight = r;

    float x = 0.5f;
    float textX = 0.0f;
    const bool centred = justification.testFlags(juce::Justification::horizontallyCentred
                                                 | juce::Justification::horizontallyJustified);
    // The switch stands at the left with the text after it, or at the right with the text before
    // it. Centred buttons with a text use the right-hand form; only those without one have the
    // switch in the middle.
    if (justification.testFlags(juce::Justification::left))
        textX = 2.0f * fr + 2.5f;
    else if (justification.testFlags(juce::Justification::right) || (centred && hasText))
        x = float(width) - 2.0f * fr - 0.5f;
    else if (centred)
        x = float(width) / 2.0f - fr;

    float y = 0.5f;
    if (justification.testFlags(juce::Justification::bottom))
        y = float(height) - fr - 0.5f;
    else if (justification.testFlags(juce::Justification::verticallyCentred))
        y = float(height) / 2.0f - fr / 2.0f;

    layout.track = { x, y, 2.0f * fr, fr };
    const float knobSize = juce::jmax(fr - 2.0f * kKnobInset, 0.0f);
    // The knob travels one track height. For a track 40 by 20 the knob is 15 wide and its left
    // edge goes from 2.5 to 22.5, which leaves the same gap of 2.5 at both ends.
    layout.knob = { x + kKnobInset + fr * position, y + kKnobInset, knobSize, knobSize };
    const float textWidth = float(width - 2 * r - 2);
    layout.textArea = juce::Rectangle<int>::leftTopRightBottom(roundHalfUp(textX), 0, roundHalfUp(textX + textWidth),
                                                                height);
    layout.fontHeight = juce::jmin(0.75f * fr, kMaxFontHeight);
    return layout;
}

juce::Colour ToggleButtonOnOffSlider::trackColour(float position, juce::Colour onColour)
{
    // The ends return the exact colours, and between them each blended channel stays between its
    // two end values, so it fits the cast to 8 bits.
    const juce::Colour off(ZarnColours::outline);
    if (position <= 0.0f)
        return off;
    if (position >= 1.0f)
        return onColour;
    return juce::Colour(juce::uint8(blendChannel(off.getRed(), onColour.getRed(), position)),
                        juce::uint8(blendChannel(off.getGreen(), onColour.getGreen(), position)),
                        juce::uint8(blendChannel(off.getBlue(), onColour.getBlue(), position)));
}

ToggleButtonOnOffSlider::ToggleButtonOnOffSlider(const juce::String& text, juce::Colour colour,
                                                 juce::Justification where)
    : juce::ToggleButton(text), onColour(colour), justification(where)
{
    setClickingTogglesState(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

ToggleButtonOnOffSlider::~ToggleButtonOnOffSlider()
{
    stopTimer();
}

void ToggleButtonOnOffSlider::timerCallback()
{
    position += step;
    // Both ends are tested whatever the direction, and the toggle state then picks the exact
    // value, so no rounding error is carried into the next move.
    if (position >= 1.0f - kEndTolerance || position <= kEndTolerance)
    {
        position = getToggleState() ? 1.0f : 0.0f;
        stopTimer();
    }
    repaint();
}

void ToggleButtonOnOffSlider::enablementChanged()
{
    juce::ToggleButton::enablementChanged();
    setMouseCursor(isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ToggleButtonOnOffSlider::buttonStateChanged()
{
    const bool on = getToggleState();
    // Button state changes also come from hovering and pressing. With the switch already on, the
    // first tick goes past 1, is set back to 1 and stops the timer, so nothing moves.
    step = on ? kStep : -kStep;
    if (isVisible() && animate)
    {
        if (!isTimerRunning())
            startTimer(kAnimationTickMs);
    }
    else
    {
        // A hidden button, or one with animation off, jumps to its end position at once.
        position = on ? 1.0f : 0.0f;
    }
}

void ToggleButtonOnOffSlider::paintButton(juce::Graphics& g, bool highlighted, bool /*down*/)
{
    const Layout layout = computeLayout(getWidth(), getHeight(), justification, getButtonText().isNotEmpty(),
                                        maxSwitchHeight, position);

    juce::Colour track = trackColour(position, onColour);
    // Focus and hovering change the track colour one after the other, so both can show together.
    if (hasKeyboardFocus(true))
        track = track.withMultipliedSaturation(1.3f);
    if (highlighted)
        track = track.contrasting(0.2f);

    const bool disabled = !isEnabled();
    // The layer fades track, knob and text as one picture; fading each by itself would let the
    // track show through the knob. It must be closed after the last drawing call.
    if (disabled)
        g.beginTransparencyLayer(kDisabledOpacity);

    g.setColour(track);
    g.fillRoundedRectangle(layout.track, float(layout.switchHeight) / 2.0f);
    g.setColour(juce::Colour(ZarnColours::white));
    g.fillEllipse(layout.knob);

    g.setColour(findColour(juce::ToggleButton::textColourId));
    g.setFont(layout.fontHeight);
    // The layout has already placed the text area beside the switch, so only the vertical part of
    // the justification is kept and the text starts at the area's left edge.
    const auto textJustification = juce::Justification(
        justification.getOnlyVerticalFlags() | juce::Justification::left);
    g.drawFittedText(getButtonText(), layout.textArea, textJustification, kMaxTextLines);

    if (disabled)
        g.endTransparencyLayer();
}
