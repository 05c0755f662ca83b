/*
 * Tests the monitor that plays frame animations for events, on a clock the tests move by hand.
 * LogoFixture hands the monitor a function that reads now, and tick() advances it by one interval
 * and calls timerCallback directly, so no test waits for a real timer. A job runs through
 * startActivity, stopActivity and finishActivity, in that order, and the tests follow the frame
 * shown at each step. The last two cover who deletes a component.
 */
#include "ui/EventMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kFrameInterval = 40;

// A monitor on a clock the test moves, with the logo added as the panel adds it.
struct LogoFixture : ::testing::Test
{
    // Not zero, because the tests take a start time of 0 to mean that a component rests.
    uint32_t now = 50000;
    EventMonitor monitor { [this] { return now; } };
    // The monitor deletes its components, so the fixture only borrows this pointer.
    EventMonitorComponent* logo = nullptr;

    void SetUp() override
    {
        monitor.setFrameInterval(kFrameInterval);
        logo = monitor.addAnimation("ov_logo_animated32.png", EventMonitor::kJobEvent, true);
        ASSERT_EQ(logo->getFrameCount(), 24);
    }

    // Moves the clock by one frame interval and ticks, as the timer does.
    void tick()
    {
        now += kFrameInterval;
        monitor.timerCallback();
    }
};

TEST_F(LogoFixture, LogoHasTheFrameSizeAndRests)
{
    EXPECT_EQ(logo->getWidth(), 32);
    EXPECT_EQ(logo->getHeight(), 32);
    EXPECT_EQ(logo->getCurrentFrame(), 0);
    EXPECT_EQ(monitor.getNumComponents(), 1);
}

TEST_F(LogoFixture, HoldsFrameOneDuringAJobThenPlaysOnceAndRests)
{
    monitor.startActivity();
    EXPECT_TRUE(monitor.isTimerRunning());
    EXPECT_TRUE(monitor.isTimerStarted());
    EXPECT_EQ(monitor.getTimerInterval(), kFrameInterval);

    // A job of two seconds.
    for (int elapsed = 0; elapsed < 2000; elapsed += kFrameInterval)
    {
        tick();
        ASSERT_EQ(logo->getCurrentFrame(), 1) << "at " << elapsed << " ms";
    }

    monitor.stopActivity();
    EXPECT_EQ(monitor.getActiveEvents(), 0u);
    EXPECT_EQ(logo->getCurrentFrame(), 1); // the running timer shows the next frame

    std::vector<int> shown;
    int restedAfter = 0;
    // Tick 1 shows frame 2 and tick 22 shows frame 23; tick 23 comes back to frame 0, at 23 * 40 =
    // 920 ms. The linger time only bounds the loop, should the logo never rest.
    for (int elapsed = kFrameInterval; elapsed <= EventMonitor::kActivityLingerMs; elapsed += kFrameInterval)
    {
        tick();
        if (logo->getCurrentFrame() == 0)
        {
            restedAfter = elapsed;
            break;
        }
        shown.push_back(logo->getCurrentFrame());
    }
    std::vector<int> expected;
    for (int frame = 2; frame <= 23; ++frame)
        expected.push_back(frame);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(restedAfter, 23 * kFrameInterval); // about 0.9 s, well before the linger ends
    EXPECT_EQ(logo->getStartTime(), 0u);

    monitor.finishActivity();
    EXPECT_FALSE(monitor.isTimerRunning());
    EXPECT_FALSE(monitor.isTimerStarted());
}

TEST_F(LogoFixture, NewJobDuringTheLingerKeepsTheTimer)
{
    monitor.startActivity();
    tick();
    monitor.stopActivity();
    tick();
    EXPECT_EQ(logo->getCurrentFrame(), 2);
    monitor.startActivity(); // a second job while the first lingers
    tick();
    EXPECT_EQ(logo->getCurrentFrame(), 1);
    // The first job's end arrives while the second is active, so it must not stop the timer that
    // the second one needs.
    monitor.finishActivity(); // the first job's linger ends
    EXPECT_TRUE(monitor.isTimerRunning());
    EXPECT_TRUE(monitor.isTimerStarted());
}

TEST_F(LogoFixture, StopWithoutRunningTimerTicksAtOnce)
{
    // Posts the event without startActivity, so no timer runs. stopActivity must then show frame 1
    // itself, as no tick would follow to do it.
    monitor.postEvents(EventMonitor::kJobEvent);
    monitor.stopActivity();
    EXPECT_EQ(logo->getCurrentFrame(), 1);
    EXPECT_FALSE(monitor.isTimerRunning());
}

TEST_F(LogoFixture, OneShotEventPlaysFromFrameOneWithoutHolding)
{
    auto makeResting = [](uint32_t mask) {
        return new EventMonitorComponent(std::make_unique<AnimationImage>(Zarn::ZString("ov_logo_animated32.png")),
                                         mask, false, 0);
    };
    // The masks 4 and 8 share no bit, so an event for blink must leave other at rest.
    EventMonitorComponent* blink = makeResting(4);
    EventMonitorComponent* other = makeResting(8);
    monitor.addComponent(blink);
    monitor.addComponent(other);

    monitor.postEvents(4);
    tick();
    EXPECT_EQ(blink->getCurrentFrame(), 1);
    // Repeated events do not restart a component that does not hold.
    monitor.postEvents(4);
    tick();
    EXPECT_EQ(blink->getCurrentFrame(), 2);
    // Frame 2 and 21 more ticks give 23, the last of the 24 frames; the tick after it returns to 0
    // and the next one stays there.
    for (int i = 0; i < 21; ++i)
        tick();
    EXPECT_EQ(blink->getCurrentFrame(), 23);
    tick();
    EXPECT_EQ(blink->getCurrentFrame(), 0);
    tick();
    EXPECT_EQ(blink->getCurrentFrame(), 0);
    EXPECT_EQ(other->getCurrentFrame(), 0); // another mask: untouched
    EXPECT_EQ(other->getStartTime(), 0u);
}

TEST_F(LogoFixture, ClockWrapDuringTheAnimation)
{
    // Three ticks add 120 ms and take the clock past its 32-bit end to 19. The unsigned difference
    // from the start is still 120, three intervals after frame 1, hence frame 4.
    now = 0xFFFFFFFFu - 100;
    monitor.postEvents(EventMonitor::kJobEvent);
    monitor.timerCallback();
    EXPECT_EQ(logo->getCurrentFrame(), 1);
    tick();
    tick();
    tick(); // past the wrap
    EXPECT_EQ(logo->getCurrentFrame(), 4);
}

TEST_F(LogoFixture, DeletedComponentLeavesTheList)
{
    juce::Component panel;
    panel.addAndMakeVisible(logo);
    // The component must take itself off the monitor's list here, or the ticks below and the
    // monitor's own destructor would use a deleted object.
    delete logo; // as the panel's destructor deletes its children
    EXPECT_EQ(monitor.getNumComponents(), 0);
    EXPECT_EQ(panel.getNumChildComponents(), 0);
    monitor.startActivity();
    tick(); // nothing left to touch
    monitor.stopActivity();
    monitor.finishActivity();
}

TEST(EventMonitor, DeletedMonitorDeletesItsComponents)
{
    juce::Component panel;
    // A SafePointer turns null when its component is deleted, so the test can ask about the
    // component without touching freed memory.
    juce::Component::SafePointer<EventMonitorComponent> watched;
    {
        // The monitor ends before the panel, so its destructor deletes a component that still has
        // a living parent, which must lose the child too.
        EventMonitor monitor;
        auto* component = new EventMonitorComponent(nullptr, 1, true, 0);
        monitor.addComponent(component);
        panel.addAndMakeVisible(component);
        watched = component;
    }
    EXPECT_EQ(watched.getComponent(), nullptr);
    EXPECT_EQ(panel.getNumChildComponents(), 0);
}

} // namespace
