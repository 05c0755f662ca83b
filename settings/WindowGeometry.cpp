/*
 * Reads stored window sizes and positions, replacing an unusable value by the caller's fallback
 * instead of clamping it.
 */
#include "settings/WindowGeometry.h"

#include "project/IniFile.h"

using Zarn::ZString;

int readBoundedInt(const IniFile& document, const ZString& section, const ZString& key, int minimum, int maximum,
                   int fallback)
{
    // The default lies one below minimum, so it fails the range test and yields fallback. 64 bits
    // keep the subtraction from overflowing.
    const int64_t value = document.getValue(section, key, ZString()).getIntValue(int64_t(minimum) - 1);
    return value >= minimum && value <= maximum ? static_cast<int>(value) : fallback;
}

int readWindowSize(const IniFile& document, const ZString& section, const ZString& key, int fallback)
{
    return readBoundedInt(document, section, key, kMinWindowSize, kMaxWindowSize, fallback);
}

int readWindowCoordinate(const IniFile& document, const ZString& section, const ZString& key, int fallback)
{
    return readBoundedInt(document, section, key, -kMaxWindowCoordinate, kMaxWindowCoordinate, fallback);
}
