#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// The most UTF-8 bytes of text a copy can put on the system clipboard. JUCE's X11 clipboard
// hands other programs no selection of 1,000,000 bytes or more (larger ones need the
// incremental transfer protocol, which it does not speak): they receive nothing. Elsewhere the
// clipboard takes what memory allows.
#if JUCE_LINUX || JUCE_BSD
constexpr juce::int64 kClipboardMaxBytes = 999999;
#else
constexpr juce::int64 kClipboardMaxBytes = std::numeric_limits<juce::int64>::max();
#endif
