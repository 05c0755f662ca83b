// zarnsign sign, run as a program: a key signs only when chosen. Without --key or --key-name the
// one known signing key signs; several keys, or the published demo key alone, are a usage error
// that lists the keys; the demo key signs when named. The output names the key that signed.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include "base/platform/Platform.h"
#include "project/IniFile.h"

#include <gtest/gtest.h>

namespace Zarn::test
{
namespace
{

#ifndef _WIN32
// The published demo key's text, from the key file the sources ship.
ZString publishedDemoKeyText()
{
    const std::string text = readFile(dataFile("../../examples/demo-key-DO-NOT-USE.zovk"));
    const size_t at = text.find("\nKey1=");
    if (at == std::string::npos)
        return ZString();
    const size_t end = text.find_first_of("\r\n", at + 6);
    return ZString(text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6).c_str());
}

TEST(CliKeyChoice, AKeySignsOnlyWhenChosen)
{
    CliHome home;
    const ZString documents = platform::userDocumentsFolder();
    ASSERT_TRUE(platform::createFolder(documents));
    const ZString demoFile = documents.withTrailingBackslash() + "demo-key-DO-NOT-USE.zovk";
    const ZString mainFile = documents.withTrailingBackslash() + "studio.zovk";
    const ZString demoText = publishedDemoKeyText();
    ASSERT_EQ(demoText.length(), 844);
    const ZString project = home.files().file("x.zovp");

    enum Keys { demoAndMain, demoOnly, mainOnly };
    struct Case
    {
        Keys keys;
        std::vector<std::string> options;
        int exitCode;
        std::string out;              // the plain output; "" for none
        std::vector<std::string> err; // texts standard error must hold
    };
    const std::string x = project.text();
    const std::string listed = "  'Demo', shown as 'DEMO key - do not use' (the published demo key), in "
                               + std::string(demoFile.text()) + "\n";
    const Case cases[] = {
        { demoAndMain, {}, 2, "",
          { "zarnsign: 2 signing keys are known: choose one with --key FILE or --key-name NAME\n", listed,
            "  'Main', shown as 'Main studio key', in " + std::string(mainFile.text()) + "\n" } },
        { demoOnly, {}, 2, "", { "the published demo key, which signs only when named", listed } },
        { mainOnly, {}, 0, x + ": signed with key 'Main'\n", {} },
        { mainOnly, { "--encrypt" }, 0, x + ": signed with key 'Main', encrypted to " + x.substr(0, x.size() - 5)
                                            + ".zove\n", {} },
        { demoAndMain, { "--key-name", "main" }, 0, x + ": signed with key 'Main'\n", {} },
        { demoAndMain, { "--key-name", "Demo" }, 0, x + ": signed with key 'Demo'\n", {} },
        { demoOnly, { "--key", demoFile.text() }, 0, x + ": signed with key 'Demo'\n", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(int(c.keys)) + " " + (c.options.empty() ? "" : c.options[0]));
        platform::deleteFile(demoFile);
        platform::deleteFile(mainFile);
        if (c.keys != mainOnly)
        {
            ASSERT_TRUE(writeKeyFile(demoFile, { { "Demo", "DEMO key - do not use", demoText } }));
        }
        if (c.keys != demoOnly)
        {
            ASSERT_TRUE(writeKeyFile(mainFile, { { "Main", "Main studio key", rsaTestKey(1).privateKeyText } }));
        }
        writeFile(project, projectText(0));
        std::vector<std::string> arguments = { "sign", "--signer", "Pat Doe" };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(x);

        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);
        for (const std::string& text : c.err)
            EXPECT_NE(run.err.find(text), std::string::npos) << text << " in:\n" << run.err;
        IniFile document(project);
        ASSERT_TRUE(document.load());
        // A refused run leaves the project as it was.
        const std::string signedWith = document.getValue("Signatures", "SigName-1", "").text();
        EXPECT_EQ(signedWith, c.exitCode == 0 ? run.out.substr(run.out.find('\'') + 1, 4) : "");

        // --json names the key too.
        if (c.exitCode == 0)
        {
            writeFile(project, projectText(0));
            arguments.insert(arguments.begin() + 1, "--json");
            const std::vector<ZVar> records = runCli(arguments).fileRecords();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(member(records[0], "key"), signedWith);
            EXPECT_EQ(member(records[0], "signed"), "1");
        }
    }
    platform::deleteFile(demoFile);
    platform::deleteFile(mainFile);
}
#endif

} // namespace
} // namespace Zarn::test
