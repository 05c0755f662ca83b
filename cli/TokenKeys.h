#pragma once

// Keys held in tokens, opened for a run: the PIN comes from the key's URI (pin-source), else
// from the environment variable ZARNSIGN_PIN, else from the terminal without echo; never from
// an argument. Without a PIN and a terminal the run stops at once.

#include "keys/TKey.h"
#include "token/TokenSession.h"

#include <string>

// The environment variable that may hold a token's PIN.
constexpr const char* kPinVariable = "ZARNSIGN_PIN";

// Where a token's PIN comes from when its URI names no file: ZARNSIGN_PIN, else the terminal.
PinSource commandLinePin();

// Opens key when it is held in a token (logging in once per token and run); true at once for a
// key from a file. False, with error the whole message, when the token key cannot be used.
bool openHeldKey(const TKey& key, std::string& error);
