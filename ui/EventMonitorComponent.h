#pragma once

#include "ui/AnimationImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class EventMonitor;

// Shows one frame of an animation; an EventMonitor moves it through the frames when events in
// its mask occur. Frame 0 is the resting frame.
class EventMonitorComponent final : public juce::Component
{
public:
    // Sized to one frame of the animation (0 x 0 when it has none). startTime is when the
    // animation started (0: resting); with holdWhileActive the animation waits at frame 1 while
    // its events last and plays only after they end.
    EventMonitorComponent(std::unique_ptr<AnimationImage> animation, uint32_t eventMask, bool holdWhileActive,
                          uint32_t startTime);
    ~EventMonitorComponent() override;

    void paint(juce::Graphics& g) override;

    uint32_t getEventMask() const { return eventMask; }
    int getFrameCount() const { return frameCount; }
    int getCurrentFrame() const { return currentFrame; }
    uint32_t getStartTime() const { return startTime; }

private:
    friend class EventMonitor; // runs the frame logic on these fields

    uint32_t eventMask;
    std::unique_ptr<AnimationImage> animation;
    int frameCount = 0;
    int currentFrame = 0;
    bool holdWhileActive;
    uint32_t startTime; // 0: not running

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EventMonitorComponent)
};
