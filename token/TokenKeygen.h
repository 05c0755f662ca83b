#pragma once

// Putting signing keys into a token: a new 1024-bit RSA pair made there, or the pair of an
// existing private key text brought in. Either way the private half is sensitive and can never
// be taken out again; both halves carry the label and a fresh random id.

#include "base/ZString.h"
#include "token/TokenSession.h"

// What a key put into a token is known by.
struct TokenKeyMade
{
    Zarn::ZString uri;           // the token URI's attributes plus object=LABEL and id=ID
    Zarn::ZString publicKeyText; // 216 characters
};

// Makes a new pair (public exponent 65537) in the token tokenUri names; tokenUri gives the token
// and its module-path and pin-source as for openTokenKey, but no object, id or type. False, with
// error a whole line starting with tokenUri, when that fails or the token already holds a private
// key of that label.
bool generateTokenKey(const Zarn::ZString& tokenUri, const Zarn::ZString& label, const PinSource& askPin,
                      TokenKeyMade& made, Zarn::ZString& error);
// The same with the key of privateKeyText (a 1024-bit RSA private key text) instead of a new one.
bool importTokenKey(const Zarn::ZString& tokenUri, const Zarn::ZString& label, const Zarn::ZString& privateKeyText,
                    const PinSource& askPin, TokenKeyMade& made, Zarn::ZString& error);
