#pragma once

// Finding the token a pkcs11 URI names among the slots of its module.

#include "base/ZString.h"
#include "token/Pkcs11.h"
#include "token/Pkcs11Uri.h"

// The slot of the one present token whose label, manufacturer, serial number and model match
// the URI's (those it gives), and the token's label. False, with error "no token matches",
// "several tokens match: ..." or the failed call, otherwise.
bool findTokenSlot(CK_FUNCTION_LIST& functions, const Pkcs11Uri& uri, CK_SLOT_ID& slot, Zarn::ZString& label,
                   Zarn::ZString& error);
// Whether the token in slot signs with mechanism (C_GetMechanismInfo lists CKF_SIGN for it).
bool tokenSignsWith(CK_FUNCTION_LIST& functions, CK_SLOT_ID slot, CK_MECHANISM_TYPE mechanism);
