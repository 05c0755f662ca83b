// zarnsign's exit codes for usage and setup errors, its help and version.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace Zarn::test
{
namespace
{

TEST(CliUsage, UsageAndSetupErrorsExitWithTwo)
{
    CliHome home; // no keys, no settings
    const ZString project = home.files().file("p.zovp");
    writeFile(project, projectText(0));
    const ZString garbage = home.files().file("garbage.zovk");
    writeFile(garbage, "[Keys]\nName1=broken\nKey1=tooshort\n");
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");

    struct Case
    {
        std::vector<std::string> arguments;
        const char* message; // part of the error line
    };
    const Case cases[] = {
        { {}, "no command given" },
        { { "frobnicate" }, "unknown command: frobnicate" },
        { { "sign", project.text() }, "no signing key" },
        { { "sign", "--key", home.files().file("none.zovk").text(), project.text() }, "key file does not exist" },
        { { "sign", "--key", garbage.text(), project.text() }, "key file does not have any signing keys" },
        { { "sign", "--key", keyFile.text() + std::string(":nosuch"), project.text() }, "no key named 'nosuch'" },
        { { "sign", "--key-name", "nosuch", project.text() }, "no known key named 'nosuch'" },
        { { "sign", "--key", keyFile.text(), "--signer", "ab", project.text() }, "at least 3 characters" },
        { { "sign", "-j", "0", "--key", keyFile.text(), project.text() }, "-j needs a number" },
        { { "sign", "--key", keyFile.text() }, "no projects given" },
        { { "sign", "--key", keyFile.text(), "--key", keyFile.text(), project.text() }, "more than once: --key" },
        { { "sign", "--key-name", "a", "--key-name=b", project.text() }, "more than once: --key-name" },
        { { "sign", "--bogus", project.text() }, "unknown option: --bogus" },
        { { "sign", "--key" }, "option needs a value: --key" },
        { { "verify", "--key", garbage.text(), project.text() }, "key file does not have any signing keys" },
        { { "inspect" }, "no files given" },
        { { "keygen", "--name", "ab", home.files().file("n.zovk").text() }, "at least 3 characters" },
        { { "keygen", "--name", "good-name" }, "exactly one key file" },
        { { "pubkey", garbage.text() }, "key file does not have any signing keys" },
    };
    for (const Case& c : cases)
    {
        std::string words;
        for (const std::string& argument : c.arguments)
            words += argument + " ";
        SCOPED_TRACE(words);
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(readFile(project), projectText(0));
}

TEST(CliUsage, HelpAndVersion)
{
    for (const char* command : { "sign", "verify", "inspect", "keygen", "pubkey", "keys" })
    {
        const CliRun run = runCli({ command, "--help" });
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_EQ(run.out.rfind(std::string("Usage: zarnsign ") + command, 0), 0u) << run.out;
        // How JSON keeps texts that are not UTF-8 is part of every command's help.
        EXPECT_NE(run.out.find("NAMEHex, the text's exact bytes in hex"), std::string::npos) << run.out;
    }
    const CliRun overview = runCli({ "--help" });
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_NE(overview.out.find("Exit codes: 0 all good, 1 some file failed"), std::string::npos);
    const CliRun version = runCli({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "zarnsign " ZARN_VERSION "\n");
}

} // namespace
} // namespace Zarn::test
