/*
 * Keeps the waiting lines and the closed flag under one mutex. Because push() tests the flag under
 * the same lock that adds the line, nothing can enter once close() has returned.
 */
#include "app/LogLineQueue.h"

bool LogLineQueue::push(const juce::String& line)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (closed)
        return false;
    lines.add(line);
    return true;
}

bool LogLineQueue::push(std::vector<juce::String>&& group)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (closed)
        return false;
    lines.ensureStorageAllocated(lines.size() + static_cast<int>(group.size()));
    for (juce::String& line : group)
        lines.add(std::move(line));
    return true;
}

juce::StringArray LogLineQueue::take()
{
    juce::StringArray taken;
    const std::lock_guard<std::mutex> guard(lock);
    // Swapping with an empty list empties the queue without copying strings under the lock.
    taken.swapWith(lines);
    return taken;
}

bool LogLineQueue::isEmpty() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return lines.isEmpty();
}

void LogLineQueue::close()
{
    const std::lock_guard<std::mutex> guard(lock);
    closed = true;
    lines.clear();
}
