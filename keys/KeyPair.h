#pragma once

// Making new signing keys and deriving the public key text players need. Key texts are base64
// DER: PKCS #8 PrivateKeyInfo for the private key, SubjectPublicKeyInfo for the public key.

#include "base/ZString.h"

// Length of the public key text of a 1024-bit key (SubjectPublicKeyInfo in base64).
constexpr int kPublicKeyTextLength = 216;
// Fresh key pairs drawn before giving up on the 844-character text (about one in three has it).
constexpr int kKeyGenerationAttempts = 200;

// A new 1024-bit RSA key (public exponent 65537) as its private key text, drawn again until the
// text has kKeyFileKeyTextLength characters. False, with text empty, when the system's random
// source or key generation fails.
bool generatePrivateKeyText(Zarn::ZString& text);

// The public key text of a private key text (PKCS #8 or PKCS #1 RSAPrivateKey in base64);
// empty when the text does not hold an RSA private key.
Zarn::ZString publicKeyTextOf(const Zarn::ZString& privateKeyText);

// Writes a new key file at path holding one key (Name1, DisplayName1 when not empty, Key1).
// Never replaces anything at path; the file is readable by its owner only where the system has
// such permissions. False, with error set to the reason, when the file cannot be created whole.
bool writeNewKeyFile(const Zarn::ZString& path, const Zarn::ZString& name, const Zarn::ZString& displayName,
                     const Zarn::ZString& keyText, Zarn::ZString& error);
