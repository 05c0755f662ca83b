#pragma once

// A fresh PKCS #11 token per test, holding the test's keys. Two kinds: a SoftHSM2 token, made and
// filled by SoftHSM's and OpenSC's own tools (Linux; the real proof, SoftHsmToken.h), and a token
// of the test module in tools/testtoken, made and filled through the module's functions
// (Windows, where Debian has no module, and Linux beside SoftHSM2; ModuleToken.h).

#include "base/ZString.h"
#include "../TestSupport.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Zarn::test
{

enum class TokenKind
{
    softHsm,
    testModule,
};

constexpr const char* kTokenPin = "pin-4711-secret";

// The kinds the token suites run on: both on Linux, the test module on Windows.
std::vector<TokenKind> tokenKinds();
// The kind a test that takes one token uses: SoftHSM2 on Linux, the test module on Windows.
TokenKind defaultTokenKind();
// Whether a token of kind can be made here (tests skip without), and why not.
bool tokenAvailable(TokenKind kind);
const char* tokenMissing(TokenKind kind);
// A name for test names: "SoftHsm2", "TestModule".
const char* tokenKindName(TokenKind kind);

// text with every byte percent-encoded that a pkcs11 URI's query value may not hold as it is
// (a Windows path's backslashes).
std::string uriEncoded(const std::string& text);

// An initialised token labelled label() with user PIN kTokenPin, which the file files().file("pin")
// holds too.
class TestToken
{
public:
    virtual ~TestToken() = default;
    bool ready() const { return made; }

    // Brings in the private key of a PKCS #8 key text under label and id (hex).
    virtual bool importKey(const ZString& privateKeyText, const char* label, const char* idHex) = 0;
    // Makes a key pair in the token ("rsa:2048", "EC:prime256v1").
    virtual bool generateKey(const char* keyType, const char* label) = 0;
    // Deletes the token's files from under the module, which then finds no object of the token.
    virtual bool deleteStore() const = 0;
    // The module file that serves the token.
    virtual std::string module() const = 0;

    // Ends every session this process has on the token, as unplugging it does; false when the
    // token cannot be found.
    bool closeAllSessions() const;

    // The URI of the key labelled object; the PIN from the token's PIN file when withPinFile.
    std::string uri(const char* object, bool withPinFile = true) const;
    // The URI of the token alone, the PIN from its file.
    std::string tokenUri() const;
    // "?module-path=MODULE" and "&pin-source=file:PIN-FILE", encoded as a URI needs them.
    std::string moduleQuery() const;
    std::string pinQuery() const;
    std::string label() const { return tokenLabel; }
    const TempFolder& files() const { return folder; }

protected:
    explicit TestToken(const char* label);
    bool writePinFile() const;

    TempFolder folder;
    std::string tokenLabel;
    bool made = false;
};

// A fresh token of kind; check ready().
std::unique_ptr<TestToken> makeTestToken(TokenKind kind, const char* label = "zarn-test");

// A key for tokenHolding: the private key of a PKCS #8 key text, its label and id (hex).
struct TokenKeyImport
{
    ZString privateKeyText;
    const char* label;
    const char* idHex;
};
// A fresh token holding keys; null when it could not be made or filled.
std::unique_ptr<TestToken> tokenHolding(std::initializer_list<TokenKeyImport> keys,
                                        TokenKind kind = defaultTokenKind());

} // namespace Zarn::test
