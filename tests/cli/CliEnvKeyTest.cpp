// --key env:VAR[:NAME]: a key file's text handed over in the environment, as CI secrets come.
// It signs as the same key file does, works wherever --key is taken, and no message shows any
// of the variable's text.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Zarn::test
{
namespace
{

// The tests write key files and projects under a CliHome folder, put key text into a variable of
// the test process, run the program and compare its exit code, messages and the project's bytes.
// The environment is the shared state: a ScopedVariable must exist before runCli starts the
// program and live until it returns. holdsPieceOf then searches the captured output for key text.
constexpr const char* kVariable = "ZARN_TEST_SIGNING_KEY";

// Sets the variable for the test's life (the program started by runCli inherits it).
class ScopedVariable
{
public:
    // The pointer is kept as it is, so the characters of variableName must outlive the object, as
    // literals and kVariable do.
    ScopedVariable(const char* variableName, const std::string& value) : name(variableName)
    {
#ifdef _WIN32
        _putenv_s(name, value.c_str());
#else
        // The final 1 replaces a value already present; with 0 an inherited value would win over
        // the test's.
        setenv(name, value.c_str(), 1);
#endif
    }
    // The variable is removed, and a value it had before is not restored.
    ~ScopedVariable()
    {
#ifdef _WIN32
        _putenv_s(name, "");
#else
        unsetenv(name);
#endif
    }

private:
    const char* name;
};

// Whether text holds any piece of secret of at least pieceLength bytes.
bool holdsPieceOf(const std::string& text, const std::string& secret, size_t pieceLength)
{
    // Testing one length is enough, since a longer piece contains one of exactly pieceLength. With
    // 5 bytes and length 3, at runs over 0, 1 and 2. Adding on the left, instead of subtracting
    // from size(), avoids unsigned wraparound when secret is shorter than pieceLength; the result
    // is then false.
    for (size_t at = 0; at + pieceLength <= secret.size(); ++at)
        if (text.find(secret.substr(at, pieceLength)) != std::string::npos)
            return true;
    return false;
}

TEST(CliEnvKey, SignsByteForByteAsTheSameKeyFile)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString fromFile = home.files().file("a.zovp");
    const ZString fromEnvironment = home.files().file("b.zovp");
    writeFile(fromFile, projectText(1));
    writeFile(fromEnvironment, projectText(1));
    const ScopedVariable variable(kVariable, readFile(keyFile));

    const CliRun byFile = runCli({ "sign", "--key", keyFile.text(), "--signer", "Pat Doe", fromFile.text() });
    ASSERT_EQ(byFile.exitCode, 0) << byFile.err;
    // The second spec picks the key by name in capitals, though the file holds it as demokey, so
    // the name must match regardless of case.
    for (const std::string& spec : { std::string("env:") + kVariable, std::string("env:") + kVariable + ":DEMOKEY" })
    {
        SCOPED_TRACE(spec);
        // The previous pass left this file signed; each pass must start from the same unsigned
        // text as fromFile did.
        writeFile(fromEnvironment, projectText(1));
        const CliRun byEnvironment = runCli({ "sign", "--key", spec, "--signer", "Pat Doe", fromEnvironment.text() });
        ASSERT_EQ(byEnvironment.exitCode, 0) << byEnvironment.err;
        EXPECT_EQ(byEnvironment.err, "");
        // This holds only while signing gives the same bytes for the same text, key and signer; a
        // time or random value in the signature would break it.
        EXPECT_EQ(readFile(fromEnvironment), readFile(fromFile));
        // Rules out that the two files are equal merely because neither was signed.
        EXPECT_NE(readFile(fromEnvironment), projectText(1));
    }

    // verify and inspect take it too: only that key is accepted.
    const CliRun verified = runCli({ "verify", "--key", std::string("env:") + kVariable, fromEnvironment.text() });
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    const CliRun inspected
        = runCli({ "inspect", "--json", "--key", std::string("env:") + kVariable, fromEnvironment.text() });
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
    const ZString otherKey = writeTestKeyFile(home.files().file("o.zovk"), 1, "other");
    const ScopedVariable other("ZARN_TEST_OTHER_KEY", readFile(otherKey));
    const CliRun wrongKey = runCli({ "verify", "--key", "env:ZARN_TEST_OTHER_KEY", fromEnvironment.text() });
    // Exit code 1, not 2: the key itself was read, but the signature was made with another one.
    EXPECT_EQ(wrongKey.exitCode, 1) << wrongKey.out;
}

TEST(CliEnvKey, ABrokenKeyIsAUsageErrorThatShowsNoneOfItsText)
{
    CliHome home;
    const ZString project = home.files().file("p.zovp");
    writeFile(project, projectText(0));
    const std::string keyText = rsaTestKey(0).privateKeyText.text();
    // An unusual word, so finding it in the output means it came from the variable's text.
    const std::string name = "zq7SecretName";
    const struct
    {
        const char* name;
        std::string value;
        std::string spec; // after "env:VAR"
        const char* message;
    } cases[] = {
        { "a key cut short", "[Keys]\nName1=" + name + "\nKey1=" + keyText.substr(0, 600) + "\n", "",
          "key file does not have any signing keys: env:ZARN_TEST_SIGNING_KEY" },
        { "not a key file", keyText + "\n", "", "key file does not have any signing keys: env:ZARN_TEST_SIGNING_KEY" },
        { "JSON", "{\"key\": \"" + keyText + "\"}", "", "env:ZARN_TEST_SIGNING_KEY" },
        { "no key of that name", "[Keys]\nName1=" + name + "\nKey1=" + keyText + "\n", ":nosuch",
          "no key named 'nosuch' in key file: env:ZARN_TEST_SIGNING_KEY" },
    };
    for (const auto& c : cases)
        for (const char* command : { "sign", "verify", "inspect" })
        {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            const ScopedVariable variable(kVariable, c.value);
            std::vector<std::string> words = { command, "--key", std::string("env:") + kVariable + c.spec };
            // With a signer given, the key is the only thing wrong with the sign command.
            if (std::string(command) == "sign")
                words.insert(words.end(), { "--signer", "Pat Doe" });
            words.push_back(project.text());
            const CliRun run = runCli(words);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            // Pieces of 12 bytes also catch a message that quotes just part of the key.
            EXPECT_FALSE(holdsPieceOf(run.out + run.err, keyText, 12)) << run.err;
            // The key's name is not part of keyText, so it needs its own search.
            EXPECT_EQ((run.out + run.err).find(name), std::string::npos) << run.err;
        }
    // The project is not rewritten between runs, so one check covers them all.
    EXPECT_EQ(readFile(project), projectText(0));
}

TEST(CliEnvKey, AMissingOrEmptyVariableIsAUsageErrorNamingIt)
{
    CliHome home;
    const ZString project = home.files().file("p.zovp");
    writeFile(project, projectText(0));
    const CliRun unset = runCli({ "sign", "--key", "env:ZARN_TEST_NOT_SET", "--signer", "Pat Doe", project.text() });
    EXPECT_EQ(unset.exitCode, 2);
    EXPECT_NE(unset.err.find("environment variable ZARN_TEST_NOT_SET is not set"), std::string::npos) << unset.err;
    const CliRun nameless = runCli({ "verify", "--key", "env:", project.text() });
    EXPECT_EQ(nameless.exitCode, 2);
    EXPECT_NE(nameless.err.find("needs the name of an environment variable"), std::string::npos) << nameless.err;
#ifndef _WIN32 // Windows' C library removes a variable set to nothing
    // On POSIX systems the variable exists with no text, which must be reported differently from
    // one that is not set.
    const ScopedVariable empty(kVariable, "");
    const CliRun emptyRun = runCli({ "inspect", "--key", std::string("env:") + kVariable, project.text() });
    EXPECT_EQ(emptyRun.exitCode, 2);
    EXPECT_NE(emptyRun.err.find(std::string("environment variable ") + kVariable + " is empty"), std::string::npos)
        << emptyRun.err;
#endif
    EXPECT_EQ(readFile(project), projectText(0));
}

} // namespace
} // namespace Zarn::test
