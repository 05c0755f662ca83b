#pragma once

// Writes a ZVar as JSON text. Strings come out as plain ASCII with \uXXXX escapes; doubles in
// fixed notation with 20 decimals; Undefined as the word undefined.

#include "base/ZStreams.h"
#include "settings/ZVar.h"

namespace Zarn
{

// Option bits; other bits have no effect.
constexpr int kJsonCompact = 1; // no line breaks, no indentation
constexpr int kJsonTight = 4;   // "," and ":" with no space or line break after them
// The shortest form, as the settings store writes lists.
constexpr int kJsonShortest = 7;

// Appends the JSON text of value to the stream, nested levels indented by 2 more spaces than
// indent; line breaks are the stream's own. A failed write of the stream is ignored.
void writeJson(ZOutputStream& stream, const ZVar& value, int indent, int options);

} // namespace Zarn
