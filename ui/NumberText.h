#pragma once

#include <juce_core/juce_core.h>

// A count as the window shows it: with thousands separators, 1,234,567.
juce::String withSeparators(long long value);
