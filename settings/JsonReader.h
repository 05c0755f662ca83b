#pragma once

// Reads JSON text into a ZVar. By default more lenient than standard JSON: strings in single
// quotes, a trailing comma before "]" or "}", any escape character standing for itself, leading
// zeros, and text after the root value is ignored. The root must be an array or an object.

#include "base/ZString.h"
#include "settings/ZVar.h"

namespace Zarn
{

// Arrays and objects nested deeper than this fail with "Nesting too deep": the reader recurses
// once per level, and this bounds its stack use whatever the input.
constexpr int kMaxJsonNesting = 1000;

// Bytes of the text quoted after an error message, from the error position.
constexpr int kJsonQuoteLength = 20;

// How closely the text must follow standard JSON.
enum class JsonSyntax
{
    lenient, // as above: the settings files other versions wrote
    strict   // exactly standard JSON (RFC 8259) in well-formed UTF-8, with nothing after the
             // root value and no member name twice: for records whose every member counts
};

struct JsonResult
{
    bool failed = false;
    ZString message; // empty on success
};

// Reads the UTF-8 text (up to its NUL) into target. Empty or blank text succeeds with an Unset
// target (fails when strict). On failure, message is one of the reader's fixed messages (most
// followed by a quote of the text at the error) and target holds a partial value that must not
// be used.
JsonResult parseJson(const char* utf8, ZVar& target, JsonSyntax syntax = JsonSyntax::lenient);
JsonResult parseJson(const ZString& text, ZVar& target, JsonSyntax syntax = JsonSyntax::lenient);

} // namespace Zarn
