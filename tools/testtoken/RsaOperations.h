#pragma once

// The RSA work of the test module, done by libcrypto on the numbers an object holds.

#include "TokenStore.h"

namespace testtoken
{

// Whether mechanism is one the module signs with (CKM_RSA_PKCS, CKM_RSA_X_509, CKM_SHA1_RSA_PKCS).
bool signsWith(CK_MECHANISM_TYPE mechanism);
// The length of the key's modulus in bytes; 0 when it has none.
size_t modulusSize(const Object& key);
// The private operation of mechanism over data with the key's modulus and private exponent (all
// the module needs: a key brought in without its public exponent signs too). out gets one
// modulus-sized block.
CK_RV signWith(CK_MECHANISM_TYPE mechanism, const Object& key, const std::string& data, std::string& out);
// A new key pair of bits bits and the public exponent (big-endian; 65537 when empty): the
// numbers go into the two objects.
CK_RV generateRsaPair(CK_ULONG bits, const std::string& publicExponent, Object& publicKey, Object& privateKey);

} // namespace testtoken
