#pragma once

// The maker's built-in verification key, known to every inspection besides the loaded keys.
// Its 216-character public key text is supplied at build time (ZARN_BUILTIN_KEY_TEXT) and kept
// scrambled in the program; a build without it knows one key fewer.

#include "base/ZString.h"

#include <cstdint>

constexpr const char* kBuiltinKeyName = "[Orvane Pro Internal]";

// True, with the unscrambled text, when the build holds a built-in key.
bool getBuiltinKeyText(Zarn::ZString& text);

// Undoes the build's scrambling (encrypted/ScrambleKey.cmake): byte i was XORed with
// (165 + 29 * i) mod 256.
Zarn::ZString unscrambleKeyText(const uint8_t* scrambled, int length);
