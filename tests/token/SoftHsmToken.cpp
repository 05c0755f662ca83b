/*
 * Sets up a SoftHSM2 token for a test by running command line tools. The constructor writes a
 * configuration that keeps the token store in the test's folder, then has softhsm2-util create the
 * token; importKey and generateKey afterwards call pkcs11-tool on it, finding it by its label.
 * These commands go through run, which reports success by exit status.
 */
#include "tests/token/SoftHsmToken.h"

#include "crypto/Base64.h"
#include "crypto/SecureBuffer.h"

#include <cstdio>
#include <cstdlib>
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
    // Inside single quotes the shell takes everything literally except the quote itself, so that
    // one closes the quotes, adds an escaped quote and opens them again: a'b becomes 'a'\''b'.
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
    // Needs the module file and both tools, since creating the token and filling it use different
    // ones.
    return ::access(kSoftHsmModule, R_OK) == 0 && std::system("command -v softhsm2-util >/dev/null 2>&1") == 0
           && std::system("command -v pkcs11-tool >/dev/null 2>&1") == 0;
#endif
}

SoftHsmToken::SoftHsmToken(const char* label) : TestToken(label)
{
#ifndef _WIN32
    const std::string tokens = std::string(folder.path().text()) + "/tokens";
    const std::string conf = folder.file("softhsm2.conf").text();
    // The directory and both files must exist before softhsm2-util runs; a failure skips the
    // token's creation.
    if (::mkdir(tokens.c_str(), 0700) != 0
        || !writeFile(conf.c_str(), "directories.tokendir = " + tokens + "\nobjectstore.backend = file\nlog.level = ERROR\n")
        || !writePinFile())
        return;
    confVariable.set(ZString(conf.c_str()));
    made = run("softhsm2-util --init-token --free --label " + quoted(tokenLabel) + " --so-pin " + kSoPin + " --pin "
               + kTokenPin);
#endif
}

bool SoftHsmToken::run(const std::string& command) const
{
    // Output is appended, so the log keeps all commands of one token in order.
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
    // Removed whether or not the import worked, so the unencrypted key does not stay on disk.
    std::remove(path.text());
    return imported;
}

bool SoftHsmToken::generateKey(const char* keyType, const char* label)
{
    return run(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label " + quoted(tokenLabel)
               + " --login --pin " + kTokenPin + " --keypairgen --key-type " + keyType + " --label " + quoted(label));
}

bool SoftHsmToken::deleteStore() const
{
    // Succeeds even when the directory is already gone, because of -f.
    return std::system(("rm -rf " + quoted(std::string(folder.path().text()) + "/tokens")).c_str()) == 0;
}

} // namespace Zarn::test
