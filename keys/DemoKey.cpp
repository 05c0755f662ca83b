#include "keys/DemoKey.h"

#include "DemoKeyData.h" // generated: kPublishedDemoKeyText
#include "keys/KeyPair.h"

bool isPublishedDemoKey(const TKey& key)
{
    // The public halves are compared, so another encoding of the same private key counts too.
    static const Zarn::ZString demoPublicKey = publicKeyTextOf(kPublishedDemoKeyText);
    const Zarn::ZString publicKey = publicKeyTextOf(key.keyText);
    return !publicKey.isEmpty() && publicKey == demoPublicKey;
}
