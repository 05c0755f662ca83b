#pragma once

// A strict JSON reader for checking zarnsign's output, independent of the program's own code:
// exactly RFC 8259 (no other escapes, no raw control bytes, UTF-8 only, surrogates in pairs).

#include "settings/ZVar.h"

#include <string>

namespace Zarn::test
{

// Reads text as exactly one JSON value (whitespace around it allowed); false, with error set,
// at the first thing a strict parser would refuse. Strings come back as UTF-8; numbers as
// Double. A \u0000 is refused: no name the program writes can hold it.
bool parseStrictJson(const std::string& text, ZVar& value, std::string& error);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past 10FFFF).
bool isStrictUtf8(const std::string& bytes);

// The bytes a text of hex digit pairs stands for; empty for text that is not such pairs.
std::string bytesFromHex(const std::string& hex);

} // namespace Zarn::test
