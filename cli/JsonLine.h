#pragma once

// The JSON of --json: one value per line that every strict parser reads, whatever bytes the
// texts hold. The settings' own JSON writer stays as it is, for the files it already wrote.

#include "settings/ZVar.h"

#include <string>

// The JSON text of value on one line (no line feed). Texts come out as ASCII: quote and
// backslash escaped, control bytes as \b \f \n \r \t or \u00XX, other code points as \uXXXX
// (surrogate pairs above FFFF). A text that is not well-formed UTF-8 has U+FFFD for each byte
// outside a well-formed sequence, and the object holding it gets the member "<name>Hex" right
// after it: the text's exact bytes in lowercase hex. A list of texts gets a "<name>Hex" list of
// the same length when any of them is not UTF-8: the hex of each such text, null for the others.
// Null, Unset, Undefined, unknown kinds and doubles that are not finite are written as null.
std::string jsonLine(const Zarn::ZVar& value);
