#pragma once

#include "base/ZString.h"
#include "crypto/SecureBuffer.h"

#include <cstdint>

// RFC 4648 base64 with "=" padding and no line breaks; no bytes give the empty text.
Zarn::ZString base64Encode(const uint8_t* bytes, int count);

// Strict decoding into out (replacing its content). The empty text gives no bytes.
// More than two trailing "=" count as two. False, with out emptied, when the length without
// the padding is not a multiple of 4, when "=" appears before the last group, or on any
// character outside the alphabet (a line break or a space included).
bool base64Decode(const Zarn::ZString& text, SecureBuffer& out);
