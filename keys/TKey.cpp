/*
 * Answers questions about one signing key from its four constant texts: names serve display and
 * reference, while keyText alone decides identity and whether a token holds the key.
 */
#include "keys/TKey.h"

#include "crypto/HeldPrivateKey.h"

using Zarn::ZString;

// All four parameters share one type, so the compiler cannot catch two swapped arguments.
TKey::TKey(const ZString& name_, const ZString& displayName_, const ZString& keyText_, const ZString& keyFilePath_)
    : keyText(keyText_), keyFilePath(keyFilePath_), displayName(displayName_), name(name_)
{
}

const ZString& TKey::getDisplayName() const
{
    return displayName.isEmpty() ? name : displayName;
}

ZString TKey::getKeyRef() const
{
    return keyFilePath + ":" + name;
}

bool TKey::isSameKey(const TKey& other) const
{
    return keyText.equals(other.keyText);
}

bool TKey::isHeldInToken() const
{
    return isHeldKeyText(keyText);
}
