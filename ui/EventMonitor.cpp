/*
 * Animates the listed components from one timer. Posted bits and activity bits meet in
 * timerCallback, which turns them into start times and derives each frame from the time elapsed
 * since, so a late tick skips frames instead of slowing the animation. An activity runs through
 * startActivity, stopActivity and then finishActivity, which ends the ticks.
 */
#include "ui/EventMonitor.h"

#include "base/Clock.h"

#include <memory>

EventMonitor::EventMonitor(Clock c) : clock(c ? std::move(c) : Clock(&Zarn::getMillisecondCounter))
{
}

EventMonitor::~EventMonitor()
{
    // Set before the list is cleared: each component deleted there calls componentBeingDeleted,
    // which must not change the list meanwhile.
    deleting = true;
    stopTimer();
    components.clear();
}

void EventMonitor::addComponent(EventMonitorComponent* component)
{
    components.add(component);
    component->addComponentListener(this);
}

EventMonitorComponent* EventMonitor::addAnimation(const Zarn::ZString& imageName, uint32_t eventMask,
                                                  bool holdWhileActive)
{
    // The start time of now makes the animation play without an event, but it moves only when a
    // tick comes, as no timer is started here.
    auto* component = new EventMonitorComponent(std::make_unique<AnimationImage>(imageName), eventMask,
                                                holdWhileActive, clock());
    addComponent(component);
    return component;
}

void EventMonitor::startActivity()
{
    activeEvents.fetch_or(kJobEvent);
    startTimer(frameInterval);
    timerStarted = true;
}

void EventMonitor::stopActivity()
{
    activeEvents.fetch_and(~kJobEvent);
    if (!timerStarted)
    {
        const juce::MessageManagerLock messageLock;
        if (messageLock.lockWasGained())
            timerCallback();
    }
}

void EventMonitor::finishActivity()
{
    if (activeEvents.load() == 0)
    {
        stopTimer();
        timerStarted = false;
    }
}

void EventMonitor::timerCallback()
{
    // Times are compared as signed differences, so the 32-bit clock may wrap.
    const uint32_t now = clock();
    // Posted bits are taken once; activity bits are only read, so they count again at each tick
    // until stopActivity clears them.
    const uint32_t events = pendingEvents.exchange(0) | activeEvents.load();
    for (EventMonitorComponent* component : components)
    {
        if ((events & component->eventMask) != 0)
        {
            // Holding moves the start to now at each tick, which pins frame 1. Otherwise an
            // animation under way is not restarted by further events.
            if (component->holdWhileActive || component->startTime == 0)
                component->startTime = now;
        }
        else if (component->startTime == 0)
        {
            continue;
        }

        const int elapsed = int(now - component->startTime);
        // With an interval of 50, 120 ms gives 120 / 50 + 1 = frame 3; a strip of 24 frames is
        // back at rest from 1150 ms on.
        int frame = elapsed <= 0 ? 1 : elapsed / frameInterval + 1;
        if (frame >= component->frameCount)
        {
            component->startTime = 0;
            frame = 0;
        }
        if (frame != component->currentFrame && frame >= 0 && frame < component->frameCount)
        {
            component->currentFrame = frame;
            component->repaint();
        }
    }
}

void EventMonitor::componentBeingDeleted(juce::Component& component)
{
    if (deleting)
        return;
    // Compared as addresses: the component's own part is already destroyed, so converting the
    // list's pointer to its base would use a dead object (juce::Component is its only base).
    const void* const deleted = &component;
    for (int i = 0; i < components.count(); ++i)
    {
        if (static_cast<const void*>(components[i]) == deleted)
        {
            // The base list's removal: the component is already being deleted by someone else.
            components.Zarn::ZList<EventMonitorComponent*>::removeRange(i, 1);
            return;
        }
    }
}
