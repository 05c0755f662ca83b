#pragma once

// A real SoftHSM2 token per test, made and filled by SoftHSM's and OpenSC's own tools (never by
// the code under test).

#include "tests/token/TestToken.h"

namespace Zarn::test
{

constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

// Whether the SoftHSM2 module, softhsm2-util and pkcs11-tool are installed; tests skip without.
bool softHsmAvailable();
constexpr const char* kSoftHsmMissing = "SoftHSM2 or OpenSC's pkcs11-tool is not installed";

// An initialised token in a temporary folder of its own; SOFTHSM2_CONF names its configuration
// for the object's life (the module reads it when it is initialised).
class SoftHsmToken : public TestToken
{
public:
    explicit SoftHsmToken(const char* label = "zarn-test");

    // With pkcs11-tool.
    bool importKey(const ZString& privateKeyText, const char* label, const char* idHex) override;
    bool generateKey(const char* keyType, const char* label) override;
    bool deleteStore() const override;
    std::string module() const override { return kSoftHsmModule; }

private:
    bool run(const std::string& command) const;

    ScopedEnvironment confVariable { "SOFTHSM2_CONF" };
};

} // namespace Zarn::test
