/*
 * Both questions first extend the running sums in starts, so that its last entry is the end of the
 * text.
 */
#include "ui/LineOffsets.h"

#include <algorithm>

void LineOffsets::countNewLines()
{
    for (size_t i = starts.size() - 1; i < lines.size(); ++i)
        starts.push_back(starts.back() + lines[i].length() + 1);
}

juce::int64 LineOffsets::startOf(int line)
{
    countNewLines();
    return starts[static_cast<size_t>(juce::jlimit(0, static_cast<int>(lines.size()), line))];
}

int LineOffsets::lineAt(juce::int64 offset)
{
    countNewLines();
    if (offset >= starts.back())
        return static_cast<int>(lines.size());
    const auto found = std::upper_bound(starts.begin(), starts.end(), offset);
    return juce::jmax(0, static_cast<int>(found - starts.begin()) - 1);
}
