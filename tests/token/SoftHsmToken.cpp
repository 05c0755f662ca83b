#include "tests/token/SoftHsmToken.h"

#include "crypto/Base64.h"
#include "crypto/SecureBuffer.h"
#include "token/Pkcs11Module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Zarn::test
{

namespace
{

constexpr const char* kSoPin = "so-pin-0815";

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

bool softHsmAvailable()
{
#ifdef _WIN32
    return false; // SoftHSM2 and OpenSC's tool come from Debian: the token tests run on Linux
#else
    return ::access(kSoftHsmModule, R_OK) == 0 && std::system("command -v softhsm2-util >/dev/null 2>&1") == 0
           && std::system("command -v pkcs11-tool >/dev/null 2>&1") == 0;
#endif
}

SoftHsmToken::SoftHsmToken(const char* label) : tokenLabel(label)
{
#ifndef _WIN32
    const std::string tokens = std::string(folder.path().text()) + "/tokens";
    const std::string conf = folder.file("softhsm2.conf").text();
    if (::mkdir(tokens.c_str(), 0700) != 0
        || !writeFile(conf.c_str(), "directories.tokendir = " + tokens + "\nobjectstore.backend = file\nlog.level = ERROR\n")
        || !writeFile(folder.file("pin"), std::string(kTokenPin) + "\n"))
        return;
    confVariable.set(ZString(conf.c_str()));
    made = run("softhsm2-util --init-token --free --label " + quoted(tokenLabel) + " --so-pin " + kSoPin + " --pin "
               + kTokenPin);
#endif
}

bool SoftHsmToken::run(const std::string& command) const
{
    const std::string log = folder.file("tool.log").text();
    return std::system((command + " >>" + quoted(log) + " 2>&1").c_str()) == 0;
}

bool SoftHsmToken::importKey(const ZString& privateKeyText, const char* label, const char* idHex)
{
    SecureBuffer der;
    const ZString path = folder.file("import.der");
    const bool written = base64Decode(privateKeyText, der)
                         && writeFile(path, std::string(reinterpret_cast<const char*>(der.data()), der.size()));
    const bool imported =
        written
        && run(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label " + quoted(tokenLabel)
               + " --login --pin " + kTokenPin + " --write-object " + quoted(path.text()) + " --type privkey --id "
               + idHex + " --label " + quoted(label));
    std::remove(path.text());
    return imported;
}

bool SoftHsmToken::generateKey(const char* keyType, const char* label)
{
    return run(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label " + quoted(tokenLabel)
               + " --login --pin " + kTokenPin + " --keypairgen --key-type " + keyType + " --label " + quoted(label));
}

bool SoftHsmToken::closeAllSessions() const
{
    ZString why;
    const auto module = Pkcs11Module::open(kSoftHsmModule, why);
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    if (!module || module->functions()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK)
        return false;
    for (CK_ULONG i = 0; i < count; ++i)
    {
        CK_TOKEN_INFO info {};
        // Labels are padded with spaces to their fixed width.
        char label[sizeof info.label + 1] = {};
        if (module->functions()->C_GetTokenInfo(slots[i], &info) != CKR_OK)
            continue;
        std::memcpy(label, info.label, sizeof info.label);
        if (std::string(label).substr(0, std::string(label).find_last_not_of(' ') + 1) == tokenLabel)
            return module->functions()->C_CloseAllSessions(slots[i]) == CKR_OK;
    }
    return false;
}

bool SoftHsmToken::deleteStore() const
{
    return std::system(("rm -rf " + quoted(std::string(folder.path().text()) + "/tokens")).c_str()) == 0;
}

std::string SoftHsmToken::uri(const char* object, bool withPinFile) const
{
    std::string text = "pkcs11:token=" + tokenLabel + ";object=" + object + "?module-path=" + kSoftHsmModule;
    if (withPinFile)
        text += std::string("&pin-source=file:") + folder.file("pin").text();
    return text;
}

std::unique_ptr<SoftHsmToken> tokenHolding(std::initializer_list<TokenKeyImport> keys)
{
    auto token = std::make_unique<SoftHsmToken>();
    if (!token->ready())
        return nullptr;
    for (const TokenKeyImport& key : keys)
        if (!token->importKey(key.privateKeyText, key.label, key.idHex))
            return nullptr;
    return token;
}

} // namespace Zarn::test
