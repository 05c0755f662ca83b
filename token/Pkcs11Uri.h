#pragma once

// A "pkcs11:" URI naming a key in a token: the path attributes that choose the token and the
// object, the query attributes that say which module to load and where the PIN comes from.
// Parsing is strict: a character the URI form does not allow where it stands, a bad percent
// escape, an attribute given twice or an empty name is refused.

#include "base/ZString.h"

#include <string>
#include <vector>

struct Pkcs11Uri
{
    // One attribute as written, its value percent-decoded (bytes, possibly not UTF-8).
    struct Attribute
    {
        std::string name;
        std::string value;
    };

    // Path attributes that choose the token (compared with its blank-padded info fields).
    std::string token, manufacturer, serial, model;
    bool hasToken = false, hasManufacturer = false, hasSerial = false, hasModel = false;
    // Path attributes that choose the object.
    std::string object; // CKA_LABEL
    std::string id;     // CKA_ID, raw bytes
    std::string type;   // "private", "public", "cert", "secret-key" or "data"
    bool hasObject = false, hasId = false, hasType = false;
    // Query attributes.
    std::string modulePath; // the module to load
    std::string pinFile;    // from pin-source=file:...; empty when none
    // Attributes this program does not use (slot and library attributes, module-name, vendor
    // "x-" ones), kept as they came.
    std::vector<Attribute> otherPath, otherQuery;
};

// Parses text into uri. False, with error saying what is wrong (never quoting a value, which
// may be secret), when text is no valid pkcs11 URI or asks for what this program does not do:
// pin-value (a PIN written into a file, in either component), a pin-source other than a file.
bool parsePkcs11Uri(const Zarn::ZString& text, Pkcs11Uri& uri, Zarn::ZString& error);
// text as messages may show it: a pin-value's value, in either component, reads "(hidden)".
// Everything else stays as written, so the user finds the URI they gave.
Zarn::ZString pkcs11UriShown(const Zarn::ZString& text);
// The URI text of uri: its attributes in a fixed order, every byte a value may not hold as it is
// percent-encoded; parsePkcs11Uri gives uri back from it.
Zarn::ZString formatPkcs11Uri(const Pkcs11Uri& uri);
