/*
 * Picks the kind of token for the platform, makes one and builds the pkcs11 URIs by which tests
 * open its keys. tokenHolding calls makeTestToken, checks ready() and imports the keys in turn;
 * the derived token classes supply the import and the module path, which the base class uses for
 * its URIs and its own calls into the module. closeAllSessions finds the token again by the same
 * label that the URIs carry.
 */
#include "tests/token/TestToken.h"

#include "tests/token/ModuleToken.h"
#include "tests/token/SoftHsmToken.h"
#include "token/Pkcs11Module.h"

#include <cctype>
#include <cstring>

namespace Zarn::test
{

std::vector<TokenKind> tokenKinds()
{
#ifdef _WIN32
    return { TokenKind::testModule };
#else
    return { TokenKind::softHsm, TokenKind::testModule };
#endif
}

TokenKind defaultTokenKind()
{
#ifdef _WIN32
    return TokenKind::testModule;
#else
    return TokenKind::softHsm;
#endif
}

bool tokenAvailable(TokenKind kind)
{
    return kind == TokenKind::softHsm ? softHsmAvailable() : testModuleAvailable();
}

const char* tokenMissing(TokenKind kind)
{
    return kind == TokenKind::softHsm ? kSoftHsmMissing : kTestModuleMissing;
}

const char* tokenKindName(TokenKind kind)
{
    return kind == TokenKind::softHsm ? "SoftHsm2" : "TestModule";
}

// A backslash, 0x5C, becomes %5C from its high and low four bits, so C:\tok gives C:%5Ctok. The
// bytes are read as unsigned because isalnum must not get a negative value.
std::string uriEncoded(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c) != 0 || std::strchr("-._~:@/", c) != nullptr)
            out += char(c);
        else
            out += std::string("%") + digits[c >> 4] + digits[c & 15];
    return out;
}

TestToken::TestToken(const char* label) : tokenLabel(label)
{
}

bool TestToken::writePinFile() const
{
    return writeFile(folder.file("pin"), std::string(kTokenPin) + "\n");
}

bool TestToken::closeAllSessions() const
{
    ZString why;
    const auto loaded = Pkcs11Module::open(module(), why);
    CK_SLOT_ID slots[8];
    // With tokens in more than eight slots C_GetSlotList fails, and the method returns false.
    CK_ULONG count = 8;
    if (!loaded || loaded->functions()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK)
        return false;
    for (CK_ULONG i = 0; i < count; ++i)
    {
        CK_TOKEN_INFO info {};
        // Labels are padded with spaces to their fixed width.
        char label[sizeof info.label + 1] = {};
        if (loaded->functions()->C_GetTokenInfo(slots[i], &info) != CKR_OK)
            continue;
        std::memcpy(label, info.label, sizeof info.label);
        // For zarn-test the last non-space is at index 8, so nine of the 32 characters are kept.
        // In a blank label npos + 1 wraps to 0 and gives an empty text.
        if (std::string(label).substr(0, std::string(label).find_last_not_of(' ') + 1) == tokenLabel)
            return loaded->functions()->C_CloseAllSessions(slots[i]) == CKR_OK;
    }
    return false;
}

// moduleQuery opens the query with ? and pinQuery goes on with &, so the module must come first.
// The label and object go in unencoded.
std::string TestToken::uri(const char* object, bool withPinFile) const
{
    return "pkcs11:token=" + tokenLabel + ";object=" + object + moduleQuery() + (withPinFile ? pinQuery() : "");
}

std::string TestToken::tokenUri() const
{
    return "pkcs11:token=" + tokenLabel + moduleQuery() + pinQuery();
}

std::string TestToken::moduleQuery() const
{
    return "?module-path=" + uriEncoded(module());
}

std::string TestToken::pinQuery() const
{
    return "&pin-source=file:" + uriEncoded(folder.file("pin").text());
}

std::unique_ptr<TestToken> makeTestToken(TokenKind kind, const char* label)
{
    if (kind == TokenKind::softHsm)
        return std::make_unique<SoftHsmToken>(label);
    return std::make_unique<ModuleToken>(label);
}

std::unique_ptr<TestToken> tokenHolding(std::initializer_list<TokenKeyImport> keys, TokenKind kind)
{
    auto token = makeTestToken(kind);
    if (!token->ready())
        return nullptr;
    for (const TokenKeyImport& key : keys)
        if (!token->importKey(key.privateKeyText, key.label, key.idHex))
            return nullptr;
    return token;
}

} // namespace Zarn::test
