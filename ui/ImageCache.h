#pragma once

#include "base/ZString.h"
#include "base/platform/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// Decoded images by key. An image nobody else holds is dropped kTimeoutMs after its last use;
// a sweep every kSweepIntervalMs on the message thread does that while the cache holds images.
// find and add may be called from any thread.
class ImageCache : public juce::Timer
{
public:
    static constexpr int kTimeoutMs = 5000;
    static constexpr int kSweepIntervalMs = 2000;
    // A clock that went back more than this has wrapped: its items are dropped.
    static constexpr int kClockWrapSlackMs = 1000;
    // Shrinking never goes below this capacity.
    static constexpr int kMinimumCapacity = 5;

    // Milliseconds; Zarn::getMillisecondCounter unless a test gives its own.
    using Clock = std::function<uint32_t()>;
    explicit ImageCache(Clock clock = {});
    ~ImageCache() override;

    // The cached image of key (its last use becomes now), or a null image.
    juce::Image find(const Zarn::ZString& key);
    // Caches the image under key and returns it; when key is already cached (another thread
    // was quicker), returns that image instead.
    juce::Image add(const juce::Image& image, const Zarn::ZString& key);

    // The sweep: refreshes held images, drops expired ones, stops the timer once empty.
    void timerCallback() override;

    int count() const;
    int capacity() const;

private:
    struct Item
    {
        juce::Image image;
        Zarn::ZString key;
        uint32_t lastUse = 0;
    };

    int indexOf(const Zarn::ZString& key) const;
    void setCapacity(int n);
    void removeAt(int index);

    Clock clock;
    Item* items = nullptr;
    int used = 0;
    int allocated = 0;
    mutable Zarn::platform::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImageCache)
};
