#pragma once

// Names of PKCS #11 return values, for messages that say which call failed and how.

#include "base/ZString.h"
#include "token/Pkcs11.h"

// "CKR_PIN_INCORRECT" for its value; an unknown one as "CKR_0x1234" (vendor values relative to
// CKR_VENDOR_DEFINED).
Zarn::ZString returnValueName(CK_RV value);
// "C_Login: CKR_PIN_INCORRECT".
Zarn::ZString callFailure(const char* call, CK_RV value);
