#pragma once

// A real SoftHSM2 token per test, made and filled by SoftHSM's and OpenSC's own tools (never by
// the code under test).

#include "base/ZString.h"
#include "../TestSupport.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace Zarn::test
{

constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kTokenPin = "pin-4711-secret";

// Whether the SoftHSM2 module, softhsm2-util and pkcs11-tool are installed; tests skip without.
bool softHsmAvailable();
constexpr const char* kSoftHsmMissing = "SoftHSM2 or OpenSC's pkcs11-tool is not installed";

// An initialised token in a temporary folder of its own; SOFTHSM2_CONF names its configuration
// for the object's life (the module reads it when it is initialised).
class SoftHsmToken
{
public:
    explicit SoftHsmToken(const char* label = "zarn-test");
    bool ready() const { return made; }

    // Imports the private key of a PKCS #8 key text with pkcs11-tool under label and id (hex).
    bool importKey(const ZString& privateKeyText, const char* label, const char* idHex);
    // Generates a key pair in the token with pkcs11-tool ("rsa:2048", "EC:prime256v1").
    bool generateKey(const char* keyType, const char* label);

    // Ends every session this process has on the token, as unplugging it does; false when the
    // token cannot be found.
    bool closeAllSessions() const;
    // Deletes the token's files from under SoftHSM, which then finds no object of the token.
    bool deleteStore() const;

    // The URI of the key labelled object; the PIN from the token's PIN file when withPinFile.
    std::string uri(const char* object, bool withPinFile = true) const;
    std::string label() const { return tokenLabel; }
    const TempFolder& files() const { return folder; }

private:
    bool run(const std::string& command) const;

    TempFolder folder;
    std::string tokenLabel;
    ScopedEnvironment confVariable { "SOFTHSM2_CONF" };
    bool made = false;
};

// A key for tokenHolding: the private key of a PKCS #8 key text, its label and id (hex).
struct TokenKeyImport
{
    ZString privateKeyText;
    const char* label;
    const char* idHex;
};
// A fresh token holding keys, brought in by pkcs11-tool; null when it could not be made or filled.
std::unique_ptr<SoftHsmToken> tokenHolding(std::initializer_list<TokenKeyImport> keys);

} // namespace Zarn::test
