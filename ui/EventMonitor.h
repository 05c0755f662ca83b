#pragma once

#include "base/ZOwnedList.h"
#include "base/ZString.h"
#include "ui/EventMonitorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>

// Turns event bits into animation frames. Activity bits (a running job) hold the components
// that listen to them; when the activity ends, each plays its animation once, one frame per
// frame interval, and returns to rest. Frames change on the message thread only.
//
// Ownership: the monitor owns the components in its list, which are usually also children of a
// panel. Whichever goes first tells the other: a deleted component leaves the list, and a
// deleted monitor deletes the components still in it.
class EventMonitor final : public juce::Timer, public juce::ComponentListener
{
public:
    static constexpr int kDefaultFrameInterval = 50;
    // The event bit of a signing job.
    static constexpr uint32_t kJobEvent = 1;
    // How long a finished job keeps the timer running so that the animation can play out.
    static constexpr int kActivityLingerMs = 1500;

    // Milliseconds; Zarn::getMillisecondCounter unless a test gives its own.
    using Clock = std::function<uint32_t()>;
    explicit EventMonitor(Clock clock = {});
    ~EventMonitor() override;

    // Takes ownership of the component and listens for its deletion.
    void addComponent(EventMonitorComponent* component);
    // A new component showing the animated image (see ZImages), started now, added as above.
    EventMonitorComponent* addAnimation(const Zarn::ZString& imageName, uint32_t eventMask, bool holdWhileActive);
    int getNumComponents() const { return components.count(); }
    EventMonitorComponent* getComponent(int index) const { return components[index]; }

    void setFrameInterval(int milliseconds) { frameInterval = juce::jmax(1, milliseconds); }
    int getFrameInterval() const { return frameInterval; }

    // One-shot events, taken by the next tick. Any thread.
    void postEvents(uint32_t events) { pendingEvents.fetch_or(events); }

    // A job begins (worker thread): raises kJobEvent and starts the timer.
    void startActivity();
    // The job's last file is done: clears kJobEvent; without a running timer, ticks once at
    // once under the message-manager lock so that the components leave the held frame.
    void stopActivity();
    // After the linger time: stops the timer unless another activity has begun meanwhile.
    void finishActivity();

    uint32_t getActiveEvents() const { return activeEvents.load(); }
    bool isTimerStarted() const { return timerStarted.load(); }

    // One animation tick: every frameInterval ms while a job runs or lingers.
    void timerCallback() override;
    void componentBeingDeleted(juce::Component& component) override;

private:
    // Raced between the worker and the message thread, hence atomic.
    std::atomic<uint32_t> pendingEvents { 0 };
    std::atomic<bool> timerStarted { false };
    bool deleting = false;
    int frameInterval = kDefaultFrameInterval;
    Zarn::ZOwnedList<EventMonitorComponent> components;
    std::atomic<uint32_t> activeEvents { 0 };
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EventMonitor)
};
