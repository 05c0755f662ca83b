/*
 * Keeps the animation state that EventMonitor's tick changes, and paints whichever frame that tick
 * last chose.
 */
#include "ui/EventMonitorComponent.h"

EventMonitorComponent::EventMonitorComponent(std::unique_ptr<AnimationImage> anim, uint32_t mask, bool hold,
                                             uint32_t start)
    : eventMask(mask), animation(std::move(anim)), holdWhileActive(hold), startTime(start)
{
    // Without an animation frameCount stays 0, so the tick puts the component to rest and asks for
    // no repaint.
    if (animation != nullptr)
    {
        frameCount = animation->getFrameCount();
        setSize(animation->getFrameBounds().getWidth(), animation->getFrameBounds().getHeight());
    }
}

EventMonitorComponent::~EventMonitorComponent() = default;

void EventMonitorComponent::paint(juce::Graphics& g)
{
    if (animation != nullptr)
        animation->drawFrame(g, currentFrame);
}
