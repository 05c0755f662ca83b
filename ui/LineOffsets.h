#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Where each line of a text starts, in characters, for the text of every line followed by a
// line feed. Lines added since the last question are counted when the next question comes, so
// appending costs nothing here until someone asks, and a question costs a search, not a count
// of the whole text.
class LineOffsets final
{
public:
    // The lines must only grow at their end; reset() when they are cleared.
    explicit LineOffsets(const std::vector<juce::String>& text) : lines(text) {}

    void reset() { starts.assign(1, 0); }
    // The offset of line's first character; the line count gives the end of the text.
    juce::int64 startOf(int line);
    juce::int64 total() { return startOf(static_cast<int>(lines.size())); }
    // The line holding offset (clamped to the text): the line count for the end of the text.
    int lineAt(juce::int64 offset);

private:
    const std::vector<juce::String>& lines;
    // starts[i]: the offset of line i; one entry more than lines counted, holding their total.
    std::vector<juce::int64> starts { 0 };

    void countNewLines();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LineOffsets)
};
