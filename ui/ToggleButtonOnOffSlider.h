#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An on/off switch: a rounded track with a white knob that slides between off (left) and on
// (right), beside the button's text. Clicking toggles it like any juce::ToggleButton; while the
// button is visible the knob moves in 13 ticks of 10 ms.
class ToggleButtonOnOffSlider final : public juce::ToggleButton, private juce::Timer
{
public:
    // Ticks of a full change from off to on and the timer period between them.
    static constexpr int kAnimationSteps = 13;
    static constexpr int kAnimationTickMs = 10;
    // The switch is at most kDefaultMaxSwitchHeight - 1 pixels high, whatever the button's height.
    static constexpr int kDefaultMaxSwitchHeight = 24;
    // The text is never larger than this.
    static constexpr float kMaxFontHeight = 15.0f;

    // Where each part is drawn in a button of a given size; everything in the button's pixels.
    struct Layout
    {
        int switchHeight = 0;              // r: the track is 2r x r
        juce::Rectangle<float> track;
        juce::Rectangle<float> knob;       // bounding box of the knob circle
        juce::Rectangle<int> textArea;
        float fontHeight = 0.0f;
    };
    static Layout computeLayout(int width, int height, juce::Justification justification, bool hasText,
                                int maxSwitchHeight, float position);
    // The track colour for a knob position: grey when off, onColour when on, a blend between.
    static juce::Colour trackColour(float position, juce::Colour onColour);

    ToggleButtonOnOffSlider(const juce::String& text, juce::Colour onColour, juce::Justification justification);
    ~ToggleButtonOnOffSlider() override;

    // False: state changes move the knob at once, even while visible.
    void setAnimated(bool shouldAnimate) { animate = shouldAnimate; }
    // 0 off, 1 on, in between while animating.
    float getKnobPosition() const { return position; }
    bool isAnimating() const { return isTimerRunning(); }

    // One animation tick; called by the timer every kAnimationTickMs.
    void timerCallback() override;

protected:
    void enablementChanged() override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void buttonStateChanged() override;

private:
    juce::Colour onColour;
    juce::Justification justification;
    int maxSwitchHeight = kDefaultMaxSwitchHeight;
    bool animate = true;
    float position = 0.0f;
    float step = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToggleButtonOnOffSlider)
};
