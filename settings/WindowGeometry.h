#pragma once

// Reading the stored window geometry from the settings document: values a settings file may
// hold but no window can take (0, negative or huge sizes, coordinates beyond any desktop,
// numbers past 32 bits) fall back to the defaults instead of giving an unusable window that
// would be saved back.

#include "base/ZString.h"

class IniFile;

// Sizes a restored window may take, in pixels.
constexpr int kMinWindowSize = 100;
constexpr int kMaxWindowSize = 16384;
// Coordinates a stored position may have; no desktop reaches further.
constexpr int kMaxWindowCoordinate = 1000000;

// The integer value of key in section when it lies in [minimum, maximum]; fallback when it is
// absent, not a decimal integer, or out of range (also beyond 32 bits).
int readBoundedInt(const IniFile& document, const Zarn::ZString& section, const Zarn::ZString& key, int minimum,
                   int maximum, int fallback);

// A stored width or height, or fallback.
int readWindowSize(const IniFile& document, const Zarn::ZString& section, const Zarn::ZString& key, int fallback);
// A stored left or top coordinate, or fallback.
int readWindowCoordinate(const IniFile& document, const Zarn::ZString& section, const Zarn::ZString& key,
                         int fallback);
