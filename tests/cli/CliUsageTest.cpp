// zarnsign's exit codes for usage and setup errors, its help and version.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace Zarn::test
{
namespace
{

// Runs the real program with command lines that cannot work, with bundled short switches and with
// the help and version options, and checks the exit code and the text it prints. Bad usage and bad
// setup must end with 2, a message on standard error and nothing on standard output. The project
// file is read back after the runs, because neither a refused command nor a dry run may change it.
// Each test that needs keys has a CliHome of its own, so the machine's key files do not take part.
TEST(CliUsage, UsageAndSetupErrorsExitWithTwo)
{
    CliHome home; // no keys, no settings
    // The project and k.zovk are both usable, so each case fails for the fault it names and not
    // for a missing file.
    const ZString project = home.files().file("p.zovp");
    writeFile(project, projectText(0));
    const ZString garbage = home.files().file("garbage.zovk");
    // Shaped like a key file but with a key text that cannot be used, so the file is read and then
    // found to hold no keys.
    writeFile(garbage, "[Keys]\nName1=broken\nKey1=tooshort\n");
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");

    struct Case
    {
        std::vector<std::string> arguments;
        const char* message; // part of the error line
    };
    // Each row has one fault for its message to name. "--key-name a" and "--key-name=b" count as
    // the same option given twice, although they are written in two ways. In "-jn" the n is taken
    // as the value of -j, not as the switch -n.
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
        // Bundled short switches: each must be known, and only the last may take a value.
        { { "sign", "-nx", "--key", keyFile.text(), project.text() }, "unknown option: -x (in -nx)" },
        { { "sign", "-jn", "--key", keyFile.text(), project.text() }, "-j needs a number of jobs from 1 to 1024: n" },
        { { "sign", "-qnj" }, "option needs a value: -j (in -qnj)" },
        { { "sign", "--run-id=", "--key", keyFile.text(), project.text() }, "--run-id needs a non-empty ID" },
        { { "merge", project.text() }, "--shards N is needed" },
        { { "merge", "--shards", "0", project.text() }, "--shards needs a number from 1" },
        { { "merge", "--shards", "2x", project.text() }, "--shards needs a number from 1" },
        { { "merge", "--shards", "2" }, "no reports given" },
        { { "merge", "--shards", "2", "--shard", "0/2", project.text() }, "unknown option: --shard" },
    };
    for (const Case& c : cases)
    {
        // The joined words become the trace, so a failure shows which command line it belongs to.
        std::string words;
        for (const std::string& argument : c.arguments)
            words += argument + " ";
        SCOPED_TRACE(words);
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Errors leave standard output empty, so a script that reads results from it gets no stray
        // text.
        EXPECT_EQ(run.out, "");
    }
    // One check after all the cases is enough: a single run that signed the project would show
    // here, even one that was given a good key.
    EXPECT_EQ(readFile(project), projectText(0));
}

// getopt's reading of "-nj2": switches bundled, the last one's value attached or the next word.
TEST(CliUsage, BundledShortSwitchesActAsGivenOneByOne)
{
    CliHome home;
    const ZString project = home.files().file("p.zovp");
    writeFile(project, projectText(0));
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    // The line a dry run prints for the project; its names must match the key file and the
    // --signer below.
    const std::string plan = project.text() + std::string(": would be signed with key 'demokey' by 'Pat Doe'\n");
    // "-nj2" has the value attached and "-nj", "2" has it in the next word, and both must print
    // the plan. The rows with q must print nothing and still succeed.
    const struct
    {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        { { "-nj2" }, plan },
        { { "-nj", "2" }, plan },
        { { "-qn" }, "" },
        { { "-nq", "-j2" }, "" },
        { { "-qnj1" }, "" },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> words = { "sign", "--key", keyFile.text(), "--signer", "Pat Doe" };
        // The options go right before the project path. A switch without a value, as in "-qn",
        // must therefore leave the next word alone, or the project would be lost.
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back(project.text());
        SCOPED_TRACE(c.options.front());
        const CliRun run = runCli(words);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(readFile(project), projectText(0)); // a dry run each time
    }
}

TEST(CliUsage, HelpAndVersion)
{
    for (const char* command : { "sign", "verify", "inspect", "keygen", "pubkey", "keys", "merge" })
    {
        const CliRun run = runCli({ command, "--help" });
        EXPECT_EQ(run.exitCode, 0) << command;
        // Matching at position 0 means that the help begins with this usage line.
        EXPECT_EQ(run.out.rfind(std::string("Usage: zarnsign ") + command, 0), 0u) << run.out;
        // How JSON keeps texts that are not UTF-8 is part of every command's help.
        EXPECT_NE(run.out.find("NAMEHex, the text's exact bytes in hex"), std::string::npos) << run.out;
    }
    // Each file command's summary example says what it does to a good file.
    for (const auto& [command, verb] : { std::pair<const char*, const char*> { "sign", "signed" },
                                         { "verify", "verified" }, { "inspect", "inspected" } })
    {
        // The number is the same in each help text and only the verb differs, so a summary copied
        // from another command would be found.
        const CliRun run = runCli({ command, "--help" });
        EXPECT_NE(run.out.find(std::string("2,998 ") + verb + ", 2 failed"), std::string::npos) << run.out;
    }
    const CliRun overview = runCli({ "--help" });
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_NE(overview.out.find("Exit codes: 0 all good, 1 some file failed"), std::string::npos);
    const CliRun version = runCli({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    // ZARN_VERSION is a string literal that the compiler joins to the texts around it, so the
    // expected line follows the version being built.
    EXPECT_EQ(version.out, "zarnsign " ZARN_VERSION "\n");
}

} // namespace
} // namespace Zarn::test
