#pragma once

// A token of the test module (tools/testtoken) per test: its file in a temporary folder of its
// own, named by ZARN_TEST_TOKEN_FILE for the object's life (programs the test starts inherit
// it), made and filled through the module's own functions.

#include "tests/token/TestToken.h"

namespace Zarn::test
{

// The module file, built with the tests.
extern const char* const kTestTokenModule;

// Whether the module was built where the tests look for it; tests skip without.
bool testModuleAvailable();
constexpr const char* kTestModuleMissing = "the test module zarn-test-token was not built";

class ModuleToken : public TestToken
{
public:
    explicit ModuleToken(const char* label = "zarn-test");
    ~ModuleToken() override;

    // With C_CreateObject, the key's numbers read by OpenSSL.
    bool importKey(const ZString& privateKeyText, const char* label, const char* idHex) override;
    // RSA keys with C_GenerateKeyPair; an EC key, which the module cannot make, is made here and
    // brought in with C_CreateObject.
    bool generateKey(const char* keyType, const char* label) override;
    bool deleteStore() const override;
    std::string module() const override { return kTestTokenModule; }

private:
    std::string savedVariable;
    bool hadVariable = false;
};

} // namespace Zarn::test
