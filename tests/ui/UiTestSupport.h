#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace juce
{
// The message loop's own step (JUCE's Linux and Windows message queues); the application's
// run loop calls it, and modal loops are not compiled in.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace Zarn::test
{

// Handles pending messages of the message loop (the test runs on the message thread) until
// done() answers true or timeoutMs passed; returns done()'s last answer.
inline bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<juce::uint32>(timeoutMs))
            return done();
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// The component painted alone into a transparent ARGB image of its size, as on screen.
inline juce::Image render(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()),
                      true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, false);
    return image;
}

inline std::string argbText(juce::Colour colour)
{
    return colour.toDisplayString(true).toStdString();
}

// Each channel within tolerance: antialiasing and premultiplied storage cost a unit or two.
inline ::testing::AssertionResult colourNear(juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const int channels[4][2] = { { actual.getAlpha(), expected.getAlpha() },
                                 { actual.getRed(), expected.getRed() },
                                 { actual.getGreen(), expected.getGreen() },
                                 { actual.getBlue(), expected.getBlue() } };
    for (const auto& pair : channels)
        if (std::abs(pair[0] - pair[1]) > tolerance)
            return ::testing::AssertionFailure() << argbText(actual) << " is not " << argbText(expected);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult pixelNear(const juce::Image& image, int x, int y, juce::Colour expected,
                                            int tolerance = 2)
{
    const auto result = colourNear(image.getPixelAt(x, y), expected, tolerance);
    if (!result)
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): " << result.message();
    return result;
}

// The box of pixels whose alpha is at least minAlpha, within area.
inline juce::Rectangle<int> opaqueBox(const juce::Image& image, juce::Rectangle<int> area, int minAlpha = 250)
{
    int left = area.getRight(), top = area.getBottom(), right = area.getX() - 1, bottom = area.getY() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() >= minAlpha)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
    return right < left ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom(left, top, right + 1, bottom + 1);
}

} // namespace Zarn::test
