#pragma once

// The PKCS #11 interface as p11-kit's header declares it (standard names, no vendor additions).
#include <p11-kit/pkcs11.h>
