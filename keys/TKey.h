#pragma once

#include "base/ZString.h"

// One signing key read from a key file. Built once and never changed; two records are the same
// key when their keyText values are equal byte for byte (names do not identify keys).
class TKey
{
public:
    TKey(const Zarn::ZString& name, const Zarn::ZString& displayName, const Zarn::ZString& keyText,
         const Zarn::ZString& keyFilePath);

    // displayName when it is not empty, else name: every text shown about a key uses this.
    const Zarn::ZString& getDisplayName() const;
    // keyFilePath + ":" + name: how the settings refer to the key.
    Zarn::ZString getKeyRef() const;
    // Same key material, byte for byte.
    bool isSameKey(const TKey& other) const;
    // Whether keyText is the pkcs11 URI of a key held in a token rather than the key itself.
    bool isHeldInToken() const;

    const Zarn::ZString keyText;     // the "Key" entry: the private key text, or a token key's URI
    const Zarn::ZString keyFilePath; // full path of the key file
    const Zarn::ZString displayName; // may be empty
    const Zarn::ZString name;        // never empty
};
