// zarnsign keygen and pubkey, run as a program: the key file the window accepts, checked with
// OpenSSL, never written over; and the public key players need.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include "base/platform/Platform.h"
#include "keys/KeyFile.h"
#include "project/IniFile.h"
#include "project/ProjectSignature.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace Zarn::test
{
namespace
{

EVP_PKEY* opensslPrivateKey(const ZString& text)
{
    const std::string der = base64DecodeWithOpenssl(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_AutoPrivateKey(nullptr, &p, long(der.size()));
}

ZString opensslPublicKeyText(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    const ZString text = base64EncodeWithOpenssl(std::string(reinterpret_cast<char*>(der), size_t(length)));
    OPENSSL_free(der);
    return text;
}

TEST(CliKeygen, MakesAKeyFileTheWindowLoadsAndOpensslAccepts)
{
    CliHome home;
    const ZString keyFile = home.files().file("new.zovk");
    const CliRun made = runCli({ "keygen", "--json", "--name", "studio-key", "--display", "Studio Key",
                                 keyFile.text() });
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<ZVar> records = made.jsonLines();
    ASSERT_EQ(records.size(), 1u);
    const ZVar& record = records[0];
    EXPECT_EQ(member(record, "file"), keyFile.text());
    EXPECT_EQ(member(record, "name"), "studio-key");

    // The window's key store takes it.
    ZList<TKey*> keys;
    ASSERT_EQ(loadKeyFile(keyFile, KeyLoadMode {}, keys, nullptr), 1);
    const ZString keyText = keys[0]->keyText;
    EXPECT_EQ(keys[0]->name, "studio-key");
    EXPECT_EQ(keys[0]->getDisplayName(), "Studio Key");
    delete keys[0];
    EXPECT_EQ(keyText.length(), kKeyFileKeyTextLength);
#ifndef _WIN32
    struct stat info = {};
    ASSERT_EQ(::stat(keyFile.text(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif

    // OpenSSL reads a consistent 1024-bit RSA key, and its public key is the one printed.
    EVP_PKEY* pkey = opensslPrivateKey(keyText);
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(pkey), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(pkey), 1024);
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(pkey, nullptr);
    EXPECT_EQ(EVP_PKEY_check(check), 1);
    EVP_PKEY_CTX_free(check);
    const ZString publicText = opensslPublicKeyText(pkey);
    EXPECT_EQ(member(record, "publicKey"), publicText.text());
    const CliRun pub = runCli({ "pubkey", keyFile.text() + std::string(":studio-key") });
    EXPECT_EQ(pub.exitCode, 0);
    EXPECT_EQ(pub.out, std::string(publicText.text()) + "\n");
    EXPECT_EQ(publicText.length(), 216);

    // A project signed with it verifies with OpenSSL.
    const ZString project = home.files().file("p.zovp");
    writeFile(project, projectText(1));
    ASSERT_EQ(runCli({ "sign", "--key", keyFile.text(), "--signer", "Pat Doe", project.text() }).exitCode, 0);
    IniFile document(project);
    ASSERT_TRUE(document.load());
    uint8_t digest[kProjectDigestSize];
    computeDigest(document, document.getValue("Signatures", "SignedBy-1", ""), digest);
    const RsaTestKey opensslKey { keyText, publicText, pkey };
    EXPECT_TRUE(opensslVerifyDigest(opensslKey, digest, document.getValue("Signatures", "Signature-1", "")));
    EVP_PKEY_free(pkey);
}

TEST(CliKeygen, NeverWritesOverAnExistingFile)
{
    CliHome home;
    const ZString keyFile = home.files().file("taken.zovk");
    writeFile(keyFile, "precious");
    const CliRun run = runCli({ "keygen", "--name", "studio-key", keyFile.text() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(keyFile), "precious");
}

TEST(CliPubkey, PrintsThePublicKeyOfTheNamedKey)
{
    CliHome home;
    const ZString keyFile = home.files().file("two.zovk");
    writeKeyFile(keyFile, { { "first", "", rsaTestKey(0).privateKeyText }, { "second", "", rsaTestKey(1).privateKeyText } });
    struct Case
    {
        std::string spec;
        int key;
    };
    for (const Case& c : { Case { keyFile.text(), 0 }, Case { keyFile.text() + std::string(":second"), 1 },
                           Case { keyFile.text() + std::string(":FIRST"), 0 } })
    {
        const CliRun run = runCli({ "pubkey", c.spec });
        EXPECT_EQ(run.exitCode, 0) << c.spec;
        EXPECT_EQ(run.out, std::string(rsaTestKey(c.key).publicKeyText.text()) + "\n") << c.spec;
    }
}

#ifndef _WIN32
// A key file holding private keys is its owner's alone, as ssh wants private keys: any group or
// other permission bit gives one warning per file and run (here the file is both a known key
// file and the --key), and signing still works. A file without private keys never warns.
TEST(CliKeyFiles, AKeyFileOpenToOthersIsWarnedAboutOncePerRun)
{
    CliHome home;
    const ZString documents = platform::userDocumentsFolder();
    ASSERT_TRUE(platform::createFolder(documents));
    const ZString keyFile = documents.withTrailingBackslash() + "team.zovk";
    const ZString project = home.files().file("p.zovp");
    // Named as the first load found it: the documents folder's listing.
    const std::string warning = "zarnsign: Warning: key file " + std::string(keyFile.text())
                                + " holding private keys can be read or written by others; protect it with chmod 600\n";
    struct Case
    {
        mode_t mode;
        bool warns;
    };
    for (const Case& c : { Case { 0600, false }, Case { 0400, false }, Case { 0640, true }, Case { 0604, true },
                           Case { 0660, true }, Case { 0644, true }, Case { 0602, true } })
    {
        SCOPED_TRACE(c.mode);
        writeTestKeyFile(keyFile, 0, "demokey");
        ASSERT_EQ(::chmod(keyFile.text(), c.mode), 0);
        writeFile(project, projectText(0));
        // The same file as a known key file and as the --key, by another spelling of its path.
        const std::string spelledOtherwise = std::string(documents.text()) + "/./team.zovk";
        const CliRun run = runCli({ "sign", "--key", spelledOtherwise, "--signer", "Pat Doe", project.text() });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, c.warns ? warning : std::string());
        EXPECT_NE(readFile(project), projectText(0));
    }

    // Public key texts only: nothing to protect.
    ASSERT_TRUE(writeFile(keyFile, std::string("[Keys]\nName1=public\nKey1=") + rsaTestKey(0).publicKeyText.text() + "\n"));
    ASSERT_EQ(::chmod(keyFile.text(), 0644), 0);
    const CliRun keys = runCli({ "keys" });
    EXPECT_EQ(keys.exitCode, 0);
    EXPECT_EQ(keys.err.find("Warning"), std::string::npos) << keys.err;
    platform::deleteFile(keyFile);
}
#endif

// A key file in the documents folder that gives no key is not left out without a word: each one
// is named on standard error with its reason, once, and the good keys are listed as before.
TEST(CliKeys, SkippedKeyFilesAreNamedWithTheirReason)
{
    CliHome home;
    const ZString documents = platform::userDocumentsFolder();
    // Windows' documents folder is there already.
    ASSERT_TRUE(platform::folderExists(documents) || platform::createFolder(documents));
    const ZString folder = documents.withTrailingBackslash();
    writeTestKeyFile(folder + "good.zovk", 0, "demokey");
    struct Case
    {
        const char* file;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        { "xml.zovk", "<?xml version=\"1.0\"?>\n<keys/>\n", "cannot be read as a key file" },
        { "short.zovk", "[Keys]\nName1=short\nKey1=abc\n", "no signing keys" },
        { "empty.zovk", "", "no signing keys" },
        { "public.zovk", std::string("[Keys]\nName1=public\nKey1=") + rsaTestKey(0).publicKeyText.text() + "\n",
          "no signing keys" },
    };
    std::vector<std::string> expected;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(writeFile(folder + c.file, c.text));
        expected.push_back("zarnsign: skipped " + std::string((folder + c.file).text()) + ": " + c.reason);
    }
    std::sort(expected.begin(), expected.end());
    for (const char* option : { "--quiet", "--json" })
    {
        const CliRun run = runCli({ "keys", option });
        EXPECT_EQ(run.exitCode, 0) << option;
        EXPECT_EQ(run.outLines().size(), 1u) << run.out;
        std::vector<std::string> lines;
        std::istringstream err(run.err);
        for (std::string line; std::getline(err, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, expected) << option;
    }
    for (const Case& c : cases)
        platform::deleteFile(folder + c.file);
    platform::deleteFile(folder + "good.zovk");
}

// Without any key, 'keys' lists nothing and says on standard error how to add one.
TEST(CliKeys, WithoutKeysSaysHowToAddOne)
{
    CliHome home;
    for (const std::vector<std::string>& arguments : { std::vector<std::string> { "keys" },
                                                       std::vector<std::string> { "keys", "--json" } })
    {
        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "zarnsign: no keys known: drop a key file (.zovk) on the window to register it, or put it "
                           "in the documents folder; 'zarnsign keygen --name NAME FILE' makes a new one\n");
    }
}

} // namespace
} // namespace Zarn::test
