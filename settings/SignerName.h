#pragma once

#include "base/ZString.h"

// The name written into signatures and containers: configured (the settings' "SignerName" in
// section "Current") when not empty, else the account's full name, else its login name.
Zarn::ZString chooseSignerName(const Zarn::ZString& configured);
