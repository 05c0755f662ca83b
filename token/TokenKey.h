#pragma once

// Signing keys held in a PKCS #11 token, named by their pkcs11 URI. Opening one logs in to its
// token and registers it as the held key of its URI text (HeldPrivateKey.h): from then on every
// RsaKey made from that text signs and wraps in the token, the private key never in our memory.

#include "base/ZString.h"
#include "token/TokenSession.h"

// Opens the key uriText names: loads the URI's module-path, finds the one token and the one
// private key matching its attributes, logs in (PIN from the URI's pin-source file, else from
// askPin), reads the public half (the key's modulus and exponent, else those of the public key
// object with the same id) and registers the key. An already registered key is not opened
// again. False, with error a whole line starting with the URI, when any of that fails, when the
// key is no RSA key or its modulus is not 1024 bits long. Messages never hold a PIN.
bool openTokenKey(const Zarn::ZString& uriText, const PinSource& askPin, Zarn::ZString& error);
