#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// Log lines on their way from worker threads to the message thread. Pushing takes a short lock
// of its own and never waits for the message thread; the lines come out in the order they went
// in, a group pushed together staying together.
class LogLineQueue final
{
public:
    // False, dropping the lines, once the queue is closed.
    bool push(const juce::String& line);
    bool push(std::vector<juce::String>&& lines);
    // Everything queued, oldest first; the queue is then empty.
    juce::StringArray take();
    bool isEmpty() const;
    // Drops what is queued and refuses further lines (shutdown).
    void close();

private:
    mutable std::mutex lock;
    juce::StringArray lines;
    bool closed = false;
};
