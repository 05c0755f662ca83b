#pragma once

// The one token of the test module, as its file holds it: label, PINs and objects. Every call
// that looks at the token reads the file afresh and every change writes it back, so another
// process (the program under test) sees what a test put in, and a test that deletes the file
// takes every object away at once.

#include <p11-kit/pkcs11.h>

#include <map>
#include <string>

namespace testtoken
{

// An object: its attributes' values as the caller gave them (raw bytes, CK_ULONG and CK_BBOOL
// values in this system's own layout).
using Object = std::map<CK_ATTRIBUTE_TYPE, std::string>;

struct TokenStore
{
    bool initialised = false; // C_InitToken made the file
    std::string label;        // without the padding of CK_TOKEN_INFO
    std::string soPin;
    std::string userPin;      // empty until C_InitPIN
    std::map<CK_OBJECT_HANDLE, Object> objects;
    CK_OBJECT_HANDLE nextHandle = 1; // never reused in one token, so a deleted key's handle stays invalid
};

// The variable that names the token's file; without it the slot holds no token.
constexpr const char* kStoreVariable = "ZARN_TEST_TOKEN_FILE";

// Whether the variable names a file.
bool storeNamed();
// The token as its file holds it; a missing file is a token never initialised. False when the
// file is named but cannot be read or is no token file.
bool loadStore(TokenStore& store);
// Writes the token to its file; false when that fails.
bool saveStore(const TokenStore& store);

// An attribute's CK_BBOOL or CK_ULONG value; fallback when the object has none of that size.
bool flagOf(const Object& object, CK_ATTRIBUTE_TYPE type, bool fallback);
CK_ULONG numberOf(const Object& object, CK_ATTRIBUTE_TYPE type, CK_ULONG fallback);
// The raw bytes of a CK_ULONG or CK_BBOOL, as callers pass them in templates.
std::string numberBytes(CK_ULONG value);
std::string flagBytes(bool value);

} // namespace testtoken
