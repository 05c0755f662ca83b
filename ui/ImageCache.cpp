/*
 * Keeps the images in a plain array searched from front to back, with one lock around each access
 * to it. find and add renew an item's last use, and add starts the sweep timer if it is not
 * running. The sweep removes what has expired and stops the timer once the array is empty, so the
 * next add has to start it again.
 */
#include "ui/ImageCache.h"

#include "base/Clock.h"

namespace
{

// Growth from the wanted size n: half as much again plus 8, rounded down to a multiple of 8.
int grownCapacity(int n)
{
    // For n = 9: 9 + 4 + 8 = 21, rounded down to 16. The result stays above n, as rounding takes
    // off at most 7 of the 8 added.
    return (n + n / 2 + 8) & ~7;
}

} // namespace

ImageCache::ImageCache(Clock c) : clock(c ? std::move(c) : Clock(&Zarn::getMillisecondCounter))
{
}

ImageCache::~ImageCache()
{
    stopTimer();
    delete[] items;
}

juce::Image ImageCache::find(const Zarn::ZString& key)
{
    Zarn::platform::ScopedLock scoped(lock);
    const int index = indexOf(key);
    if (index < 0)
        return {};
    items[index].lastUse = clock();
    return items[index].image;
}

juce::Image ImageCache::add(const juce::Image& image, const Zarn::ZString& key)
{
    if (!isTimerRunning())
        startTimer(kSweepIntervalMs);

    Zarn::platform::ScopedLock scoped(lock);
    const int existing = indexOf(key);
    if (existing >= 0)
    {
        items[existing].lastUse = clock();
        return items[existing].image;
    }
    if (used == allocated)
        setCapacity(grownCapacity(used + 1));
    items[used++] = Item { image, key, clock() };
    return image;
}

void ImageCache::timerCallback()
{
    Zarn::platform::ScopedLock scoped(lock);
    const int64_t now = clock();
    // Runs backwards because removeAt moves later items down: those have been looked at already.
    for (int i = used - 1; i >= 0; --i)
    {
        Item& item = items[i];
        // One reference is the cache's own; more mean that the image is in use elsewhere.
        if (item.image.getReferenceCount() > 1)
        {
            item.lastUse = uint32_t(now);
            continue;
        }
        const int64_t lastUse = item.lastUse;
        // In 64 bits neither side can wrap: a last use at 10000 expires from 15001 on, or when the
        // clock reads below 9000.
        if (lastUse + kTimeoutMs < now || now < lastUse - kClockWrapSlackMs)
            removeAt(i);
    }
    if (used == 0)
        stopTimer();
}

int ImageCache::count() const
{
    Zarn::platform::ScopedLock scoped(lock);
    return used;
}

int ImageCache::capacity() const
{
    Zarn::platform::ScopedLock scoped(lock);
    return allocated;
}

int ImageCache::indexOf(const Zarn::ZString& key) const
{
    for (int i = 0; i < used; ++i)
        if (items[i].key == key)
            return i;
    return -1;
}

// The caller holds the lock, and n must be at least used.
void ImageCache::setCapacity(int n)
{
    Item* fresh = new Item[size_t(n)];
    for (int i = 0; i < used; ++i)
        fresh[i] = std::move(items[i]);
    delete[] items;
    items = fresh;
    allocated = n;
}

void ImageCache::removeAt(int index)
{
    for (int i = index; i + 1 < used; ++i)
        items[i] = std::move(items[i + 1]);
    items[--used] = Item {}; // releases the last slot's key and image
    const int target = juce::jmax(used, kMinimumCapacity);
    // Shrinks only when less than half full: of 16 slots, 8 used keep them all, 7 used cut them to
    // 7.
    if (used * 2 < allocated && target < allocated)
        setCapacity(target);
}
