#pragma once

#include "base/ZString.h"

#include <juce_core/juce_core.h>

// Writes text as UTF-8 (no byte order mark) to the file at path through the checked replace:
// the file is read back before it takes the place of an old one, so a failed save leaves
// whatever was there. False on failure, with problem telling why in words for the log.
bool writeLogFile(const Zarn::ZString& path, const juce::String& text, Zarn::ZString& problem);
