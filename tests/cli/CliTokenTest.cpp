// Signing with a key held in a token, a real SoftHSM2 one (Linux) and one of the test module:
// the same bytes as the same key from a file, the PIN from the URI's file, the environment or
// nowhere (then the run stops before any file), and every failure a setup error (exit 2) that
// leaves the projects alone.

#include "CliTestSupport.h"

#include "../encrypted/ContainerTestSupport.h"
#include "../project/SigningTestSupport.h"
#include "../token/TestToken.h"

#include "base/platform/Platform.h"
#include "crypto/HeldPrivateKey.h"
#include "encrypted/ProjectDecryptor.h"
#include "encrypted/ProjectEncryptor.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"
#include "token/TokenKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace Zarn::test
{
namespace
{

// Runs zarnsign with a private key held in a token and compares the results with the same RSA key
// read from a plain key file. SetUp puts rsaTestKey(0) into a token and writes two key files under
// one key name, one for the plain key and one with the token's URI, so signed projects can be
// compared byte for byte. The tests fill separate folders with the same projects, run the program
// on them and read the files back. One test drives ProjectSigner inside the test process instead,
// because it must end the token's sessions between two files. The PIN variable and the opened keys
// belong to the whole process, so TearDown resets both.
constexpr const char* kKeyName = "demokey";

std::string linesOf(IniFile& document)
{
    ZStringList lines;
    document.getAllLines(lines, ZString());
    return lines.join().text();
}

// A load failure becomes a text with the path, so a comparison fails with a readable message.
std::string linesOf(const ZString& project)
{
    IniFile document(project);
    return document.load() ? linesOf(document) : "cannot load " + std::string(project.text());
}

// Decrypts with a key list that holds just the public key text under kKeyName. A negative result
// becomes a text that differs from the "cannot load" text of linesOf, so two failures do not
// compare as equal.
std::string decryptedWithPublicKey(const ZString& container)
{
    ZStringList texts, names;
    texts.add(rsaTestKey(0).publicKeyText);
    names.add(kKeyName);
    ProjectDecryptor decryptor(texts, names, nullptr);
    IniFile document(container);
    return decryptor.decryptFile(container, document) < 0 ? "cannot decrypt " + std::string(container.text())
                                                          : linesOf(document);
}
// Enough files to share between the two workers of the -j 2 run, and to leave five unsigned when
// the token goes away after the first.
constexpr int kProjects = 6;

// ZARNSIGN_PIN for the programs the test starts; null unsets it.
void setPinVariable(const char* pin)
{
#ifdef _WIN32
    // On Windows an empty value removes the variable, so this is how null unsets it.
    _putenv_s("ZARNSIGN_PIN", pin != nullptr ? pin : "");
#else
    // On POSIX an empty variable still exists, so null needs unsetenv.
    if (pin != nullptr)
        ::setenv("ZARNSIGN_PIN", pin, 1);
    else
        ::unsetenv("ZARNSIGN_PIN");
#endif
}

// Each test once per kind of token (TestToken.h).
class CliTokenTest : public ::testing::TestWithParam<TokenKind>
{
protected:
    // The availability check comes first, so a machine without this kind of token skips the test
    // before anything is made. TearDown runs after a skip too and must not use token, which is
    // null then.
    void SetUp() override
    {
        if (!tokenAvailable(GetParam()))
            GTEST_SKIP() << tokenMissing(GetParam());
        // A PIN left in the environment of whoever runs the tests would reach the program and
        // spoil the cases that expect none.
        setPinVariable(nullptr);
        // The URIs in the tests ask for object=signer, so this name has to stay the same as
        // theirs.
        token = tokenHolding({ { rsaTestKey(0).privateKeyText, "signer", "01" } }, GetParam());
        // A fatal failure leaves SetUp here, before the lines below use the token, and the test
        // body does not run.
        ASSERT_NE(token, nullptr);
        fileKey = writeTestKeyFile(home.files().file("file.zovk"), 0, kKeyName);
        tokenKey = keyFileFor(token->uri("signer"), "token.zovk");
    }

    void TearDown() override
    {
        // Programs started by later tests would inherit a PIN set by this one.
        setPinVariable(nullptr);
        // Keys opened in this process let go of their token before the next test's token.
        forgetHeldKeys();
    }

    // A key file naming the token key by uri, under the file key's name.
    ZString keyFileFor(const std::string& uri, const char* fileName)
    {
        const ZString path = home.files().file(fileName);
        // The URI stands where a plain key file has the key's text. The failure messages quote it,
        // so it goes in as given.
        writeFile(path, std::string("[Keys]\nName1=") + kKeyName + "\nKey1=" + uri + "\n");
        return path;
    }

    // kProjects projects in a folder of their own, the same in every folder made.
    ZString projects(const char* folderName)
    {
        const ZString folder = home.files().file(folderName);
        // EXPECT, not ASSERT: the fatal macros only compile in functions that return void.
        EXPECT_TRUE(platform::createFolder(folder));
        // File i gets variant i, which is why later checks can compare p0 to p5 with
        // projectText(i) to see that nothing changed.
        for (int i = 0; i < kProjects; ++i)
            writeFile(folder + "/p" + ZString(std::to_string(i).c_str()) + ".zovp", projectText(i));
        return folder;
    }

    static std::string project(const ZString& folder, int i, const char* extension = ".zovp")
    {
        // A container stands beside its project with the extension .zove. The failure test takes
        // an empty text here as a container that was not written.
        return readFile(folder + "/p" + ZString(std::to_string(i).c_str()) + extension);
    }

    // Declared first and so destroyed last: the temporary folders and the HOME setting outlast the
    // token.
    CliHome home;
    std::unique_ptr<TestToken> token;
    ZString fileKey, tokenKey;
};

// Deletes the files at the end of the test: the documents folder outlives it on Windows.
class DeletedAtEnd
{
public:
    explicit DeletedAtEnd(std::vector<std::string> paths) : paths(std::move(paths)) {}
    ~DeletedAtEnd()
    {
        // This also runs when a fatal assertion leaves the test early, perhaps before some of the
        // files exist, so the result of the deletion is not checked.
        for (const std::string& path : paths)
            platform::deleteFile(path.c_str());
    }

private:
    std::vector<std::string> paths;
};

} // namespace

// The kind's name becomes part of the test's name in place of an index. gtest wants such names
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Tokens, CliTokenTest, ::testing::ValuesIn(tokenKinds()),
                         [](const ::testing::TestParamInfo<TokenKind>& info) { return tokenKindName(info.param); });

TEST_P(CliTokenTest, TwoWorkersSignAndEncryptAsTheSameKeyFromAFile)
{
    const ZString byFile = projects("byfile"), byToken = projects("bytoken");
    const CliRun fromFile = runCli({ "sign", "--key", fileKey.text(), "--signer", "Build Bot", byFile.text() });
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    const CliRun fromToken =
        runCli({ "sign", "--encrypt", "--key", tokenKey.text(), "--signer", "Build Bot", "-j", "2", byToken.text() });
    // Without a successful run there is nothing to compare, so the exit code is a fatal check.
    ASSERT_EQ(fromToken.exitCode, 0) << fromToken.err;
    for (int i = 0; i < kProjects; ++i)
    {
        // The token run also encrypts and uses two jobs, so equal bytes show that neither changes
        // the signed project. Containers cannot be compared this way, because their session keys
        // differ each time; they are opened instead.
        EXPECT_EQ(project(byToken, i), project(byFile, i)) << i;
        // OpenSSL takes the container apart with the public key alone.
        const OpenedContainer opened = openWithOpenssl(rsaTestKey(0), project(byToken, i, ".zove"));
        ASSERT_TRUE(opened.ok) << i;
        EXPECT_EQ(opened.keyName, kKeyName);
        EXPECT_EQ(opened.signerName, "Build Bot");
        // Our reader, with nothing but the public key text, gives back the signed project's lines.
        EXPECT_EQ(decryptedWithPublicKey(byToken + "/p" + ZString(std::to_string(i).c_str()) + ".zove"),
                  linesOf(byToken + "/p" + ZString(std::to_string(i).c_str()) + ".zovp"));
    }
    // The plain key file is enough to verify what the token signed, since both hold the same key
    // pair.
    const CliRun verified = runCli({ "verify", "--key", fileKey.text(), byToken.text() });
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

TEST_P(CliTokenTest, ThePinComesFromTheEnvironmentWhenTheUriNamesNoFile)
{
    // The false leaves the PIN file out of the URI, so the variable set below is what supplies the
    // PIN.
    const ZString key = keyFileFor(token->uri("signer", false), "nopin.zovk");
    const ZString folder = projects("env");
    // Has to come before runCli, whose program gets the test's environment as it is at that
    // moment.
    setPinVariable(kTokenPin);
    const CliRun run = runCli({ "sign", "--key", key.text(), "--signer", "Build Bot", folder.text() });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const CliRun verified = runCli({ "verify", "--key", fileKey.text(), folder.text() });
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

#ifndef _WIN32
// The terminal is a pseudo-terminal: Linux only.
TEST_P(CliTokenTest, ThePinTypedOnTheTerminalIsNotEchoed)
{
    // No PIN file in the URI and, after SetUp, no ZARNSIGN_PIN: the terminal is the source that
    // remains.
    const ZString key = keyFileFor(token->uri("signer", false), "nopin.zovk");
    // Must match the program's prompt exactly, since the helper types the answer once the terminal
    // shows this text.
    const std::string prompt = "PIN for token 'zarn-test': ";
    const ZString good = projects("typed"), bad = projects("mistyped");
    const CliRun typed = runCliAnsweringOnTerminal({ "sign", "--key", key.text(), "--signer", "Build Bot", good.text() },
                                                   prompt, kTokenPin);
    EXPECT_EQ(typed.exitCode, 0) << typed.out;
    EXPECT_NE(typed.out.find(prompt), std::string::npos) << typed.out;
    // out holds everything the terminal got, so an echoed PIN would show up in it.
    EXPECT_EQ(typed.out.find(kTokenPin), std::string::npos) << typed.out;
    EXPECT_EQ(runCli({ "verify", "--key", fileKey.text(), good.text() }).exitCode, 0);

    const CliRun mistyped = runCliAnsweringOnTerminal(
        { "sign", "--key", key.text(), "--signer", "Build Bot", bad.text() }, prompt, "wrong-pin-0000");
    EXPECT_EQ(mistyped.exitCode, 2) << mistyped.out;
    EXPECT_NE(mistyped.out.find("CKR_PIN_INCORRECT"), std::string::npos) << mistyped.out;
    EXPECT_EQ(mistyped.out.find("wrong-pin-0000"), std::string::npos) << mistyped.out;
    // The first and the last place of the prompt are the same, so it appeared once. Asking again
    // would matter, because tokens commonly lock after several wrong PINs.
    EXPECT_EQ(mistyped.out.find(prompt), mistyped.out.rfind(prompt)) << "asked once: " << mistyped.out;
    for (int i = 0; i < kProjects; ++i)
        EXPECT_EQ(project(bad, i), projectText(i));
}
#endif

TEST_P(CliTokenTest, EveryTokenFailureIsASetupErrorThatChangesNothing)
{
    // The last three cases are built from these parts with one of them replaced, so the module,
    // the token or the object is the single cause of the error.
    const std::string base = "pkcs11:token=" + token->label();
    const std::string pinFile = token->pinQuery();
    const std::string module = token->moduleQuery();
    struct Case
    {
        std::string uri;
        const char* pinVariable; // ZARNSIGN_PIN, or null for none
        // What has to follow the key name, the key file and the URI in the error line.
        std::string says;
    };
    const Case cases[] = {
        { token->uri("signer", false), nullptr,
          "no PIN for token 'zarn-test': set ZARNSIGN_PIN, add pin-source=file:PATH to the key's URI, or run on a "
          "terminal" },
        { token->uri("signer", false), "wrong-pin-0000", "C_Login: CKR_PIN_INCORRECT (wrong PIN; not tried again)" },
        { base + ";object=signer?module-path=/nonexistent/module.so" + pinFile, nullptr,
          "module /nonexistent/module.so cannot be loaded" },
        { "pkcs11:token=missing;object=signer" + module + pinFile, nullptr, "no token matches" },
        { base + ";object=missing" + module + pinFile, nullptr, "no private key matches" },
    };
    for (const Case& c : cases)
    {
        // The address of c less the start of the array is the case's index, so the first case
        // works in case0 and no case sees another's files.
        const ZString folder = projects(("case" + std::to_string(&c - cases)).c_str());
        const ZString key = keyFileFor(c.uri, "case.zovk");
        // Set for every case, null included; otherwise the wrong PIN of the second case would
        // still be there for the third.
        setPinVariable(c.pinVariable);
        // A dry run must meet the same error as a real one, not print a plan that could not be
        // carried out.
        for (const bool dryRun : { false, true })
        {
            std::vector<std::string> words = { "sign", "--encrypt", "--key", key.text(), "--signer", "Build Bot",
                                               folder.text() };
            if (dryRun)
                words.push_back("-n");
            const CliRun run = runCli(words);
            EXPECT_EQ(run.exitCode, 2) << c.uri;
            EXPECT_EQ(run.out, "") << c.uri;
            // One line; the system's words for a module that does not load may follow the cause.
            const std::string said = "zarnsign: key 'demokey' in " + std::string(key.text()) + ": " + c.uri + ": " + c.says;
            // rfind limited to position 0 can match only at the start, so a result of 0 means that
            // the line begins with this text.
            EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
            // The first line feed is also the last character, so the message is exactly one line.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            EXPECT_EQ(run.err.find(kTokenPin), std::string::npos);
            // Searching for a null pointer is undefined, so cases without a variable are left out.
            if (c.pinVariable != nullptr)
            {
                EXPECT_EQ(run.err.find(c.pinVariable), std::string::npos);
            }
        }
        for (int i = 0; i < kProjects; ++i)
        {
            EXPECT_EQ(project(folder, i), projectText(i)) << c.uri;
            EXPECT_EQ(project(folder, i, ".zove"), "") << c.uri;
        }
    }
}

// The engine as zarnsign drives it, one file after another, and the token gone after the first
// file: every later file fails with the key's URI and the token's return value, unchanged, and
// no container is written.
TEST_P(CliTokenTest, FilesAfterTheTokenWentAwayFailWithItsReasonAndStayUnchanged)
{
    const ZString folder = projects("gone");
    const ZString uri(token->uri("signer").c_str());
    ZString error;
    // The signer below is given just the URI, so the key is opened under it in this process first.
    ASSERT_TRUE(openTokenKey(uri, nullptr, error)) << error.text();
    RecordingSink sink;
    ProjectSigner signer(&sink, uri, kKeyName, "Build Bot");
    const auto path = [&folder](int i) { return folder + "/p" + ZString(std::to_string(i).c_str()) + ".zovp"; };
    // One file signed before the sessions end shows that the key worked, so the later failures
    // come from the closing.
    ASSERT_TRUE(signer.signFile(path(0)));

    // Ends the session under the key that is still open. The next signature then fails at
    // C_SignInit, its first call on the dead handle.
    ASSERT_TRUE(token->closeAllSessions());
    const std::string why = std::string(uri.text())
                            + ": C_SignInit: CKR_SESSION_HANDLE_INVALID (the token was removed or our session on it ended)";
    for (int i = 1; i < kProjects; ++i)
    {
        EXPECT_FALSE(signer.signFile(path(i)));
        EXPECT_EQ(project(folder, i), projectText(i)) << i;
    }
    IniFile document(path(1));
    ASSERT_TRUE(document.load());
    // With the system's own separator: the message names the file by what follows the last one.
    const ZString container = folder.withTrailingBackslash() + "p1.zove";
    EXPECT_FALSE(encryptToFile(signer, document, container));
    EXPECT_FALSE(platform::fileExists(container));

    // Five failed signFile calls and one failed encryption make six messages, the same number as
    // kProjects. The first file, which was signed, adds none.
    ASSERT_EQ(sink.messages.size(), size_t(kProjects));
    // File i has message i - 1: p1 is at index 0 and p5 at index 4, which leaves index 5 for the
    // container.
    for (int i = 1; i < kProjects; ++i)
        EXPECT_EQ(sink.messages[size_t(i - 1)],
                  "Error: cannot sign with the token key: " + why + "; left unchanged: " + path(i).text());
    EXPECT_EQ(sink.messages.back(), "Error: cannot encrypt with the token key: " + why + "; not written: p1.zove");
}

TEST_P(CliTokenTest, KeygenPutsKeysIntoTheTokenAndKeysMarksThem)
{
    // This folder is one of the key locations, so the keys command and --key-name find the new key
    // files without a path.
    const ZString documentsFolder = platform::userDocumentsFolder();
    // Windows' documents folder is there already.
    ASSERT_TRUE(platform::folderExists(documentsFolder) || platform::createFolder(documentsFolder));
    const std::string documents = documentsFolder.withTrailingBackslash().text();
    const std::string tokenUri = token->tokenUri();
    const std::string fresh = documents + "fresh.zovk", brought = documents + "brought.zovk";
    // Set up before the first file is written, so that an early end of the test still removes
    // them.
    const DeletedAtEnd deleted({ fresh, brought, documents + "plain.zovk" });
    const std::string fileKeyBefore = readFile(fileKey);

    // A PIN written into the URI is refused, and the message names the URI without it.
    const std::string withPin = "pkcs11:token=" + token->label() + token->moduleQuery() + "&pin-value=" + kTokenPin;
    const CliRun refused = runCli({ "keygen", "--name", "fresh", "--token", withPin, fresh });
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err.find(kTokenPin), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("&pin-value=(hidden): pkcs11 URI holds a PIN"), std::string::npos) << refused.err;
    // The refusal comes before any key file is written.
    EXPECT_FALSE(platform::fileExists(fresh.c_str()));

    const CliRun made = runCli({ "keygen", "--name", "fresh", "--token", tokenUri, fresh });
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(made.outLines().size(), 2u) << made.out;
    EXPECT_EQ(made.outLines()[0], "wrote key 'fresh', held in the token, to " + fresh);
    // A new key differs on each run, so its public text is checked by length; the key brought in
    // below can be compared in full.
    EXPECT_EQ(made.outLines()[1].size(), 216u);
    const CliRun in = runCli({ "keygen", "--name", "brought", "--token", tokenUri, "--from", fileKey.text(), brought });
    ASSERT_EQ(in.exitCode, 0) << in.err;
    ASSERT_EQ(in.outLines().size(), 3u) << in.out;
    EXPECT_EQ(in.outLines()[1], rsaTestKey(0).publicKeyText.text());
    EXPECT_EQ(in.outLines()[2], "the key is in the token now; " + std::string(fileKey.text())
                                    + " still holds it: destroy that copy once the token is backed up");
    EXPECT_EQ(readFile(fileKey), fileKeyBefore) << "the old key file is left as it was";
    EXPECT_EQ(readFile(brought.c_str()).find("PRIVATE"), std::string::npos);
    EXPECT_EQ(readFile(brought.c_str()).find(rsaTestKey(0).privateKeyText.text()), std::string::npos);

    // A key outside the token, so that a listing which marks every line would fail.
    writeTestKeyFile((documents + "plain.zovk").c_str(), 1, "plainkey");
    const CliRun listed = runCli({ "keys" });
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    int marked = 0;
    for (const std::string& line : listed.outLines())
    {
        // "\ttoken" is six characters. The size check comes first because size() - 6 would wrap
        // around on a shorter line and make compare throw.
        const bool held = line.size() > 6 && line.compare(line.size() - 6, 6, "\ttoken") == 0;
        // Equality checks both directions: plainkey's line must lack the mark and the others must
        // have it.
        EXPECT_EQ(held, line.find("plainkey") == std::string::npos) << line;
        marked += held ? 1 : 0;
    }
    EXPECT_EQ(marked, 2) << listed.out;

    // The key brought in signs as the key from a file does; the new one verifies with its public half.
    const ZString byToken = projects("bytoken"), byFile = projects("byfile"), byFresh = projects("byfresh");
    // Key and name are the same as for the token's key, so the signed bytes can be compared. The
    // file lies outside the documents folder, so --key-name below does not find this copy.
    const ZString sameKey = writeTestKeyFile(home.files().file("brought.zovk"), 0, "brought");
    const CliRun signedByToken = runCli({ "sign", "--key-name", "brought", "--signer", "Build Bot", byToken.text() });
    ASSERT_EQ(signedByToken.exitCode, 0) << signedByToken.err;
    ASSERT_EQ(runCli({ "sign", "--key", sameKey.text(), "--signer", "Build Bot", byFile.text() }).exitCode, 0);
    for (int i = 0; i < kProjects; ++i)
        EXPECT_EQ(project(byToken, i), project(byFile, i)) << i;
    ASSERT_EQ(runCli({ "sign", "--key-name", "fresh", "--signer", "Build Bot", byFresh.text() }).exitCode, 0);
    const CliRun verified = runCli({ "verify", "--key", fresh, byFresh.text() });
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    // A different key has to fail, with 1 for a failed file and not 2 for a setup error.
    const CliRun wrongKey = runCli({ "verify", "--key", sameKey.text(), byFresh.text() });
    EXPECT_EQ(wrongKey.exitCode, 1) << wrongKey.out;
}

TEST_P(CliTokenTest, PubkeyGivesThePublicHalfFromTheToken)
{
    // This key file holds a URI and no key text, so the public key has to come from the token.
    const CliRun fromToken = runCli({ "pubkey", tokenKey.text() });
    ASSERT_EQ(fromToken.exitCode, 0) << fromToken.err;
    EXPECT_EQ(fromToken.out, std::string(rsaTestKey(0).publicKeyText.text()) + "\n");
}

} // namespace Zarn::test
