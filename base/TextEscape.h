#pragma once

// Showing text that came from a file on one log line.

#include "base/ZString.h"

namespace Zarn
{

// Whether c is a control byte (below 32, or 127).
bool isControlByte(char c);
// Whether text holds a control byte anywhere.
bool hasControlBytes(const ZString& text);
// text with every control byte written out ("\n", "\r", "\t", else "\x1b" style), so that one
// value read from a file can never become two log lines or move the cursor. Other bytes,
// backslashes included, stay as they are.
ZString escapeControlBytes(const ZString& text);

} // namespace Zarn
