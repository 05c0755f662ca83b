#pragma once

#include "base/ZString.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A film strip of equal frames side by side (or stacked), cut into frames for drawing.
class AnimationImage
{
public:
    // Frames in every film strip of the program.
    static constexpr int kFrameCount = 24;

    // The strip of the resource image name (see ZImages), in the display's best resolution.
    explicit AnimationImage(const Zarn::ZString& imageName);
    // A strip already decoded; a null image gives an animation of 0 frames.
    explicit AnimationImage(const juce::Image& strip, bool horizontal = true);
    virtual ~AnimationImage();

    int getFrameCount() const { return frameCount; }
    // One frame in logical pixels, at (0, 0); empty when the strip did not load.
    juce::Rectangle<int> getFrameBounds() const { return frameBounds; }
    const juce::Image& getImage() const { return image; }

    // Draws frame index into (0, 0, frame width, frame height); nothing for an index out of range.
    void drawFrame(juce::Graphics& g, int index) const;

private:
    juce::Image image;
    bool horizontal = true;
    int frameCount = 0;
    juce::Rectangle<int> frameBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AnimationImage)
};
