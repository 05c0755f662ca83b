// zarnsign verify and inspect, run as a program: sign then verify, the reason for each kind of
// failure, containers, and the window's inspect report line for line.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include "base/platform/Platform.h"
#include "encrypted/FileReport.h"
#include "keys/KeyFile.h"
#include "project/IniFile.h"

#include <gtest/gtest.h>

namespace Zarn::test
{
namespace
{

// Signs small projects with the real program, spoils some of them, and checks what verify and
// inspect say in plain text and as JSON. The fixture holds two key files: the tests mostly pass
// keyFile to the checks, so whatever foreignKeyFile signed counts as signed by an unknown key.
// signedProject runs sign with --encrypt, so each project has its container beside it under the
// extension .zove. Other tests compare a run of one job with a run of four, and the program's
// report with the one inspectFile gives inside the test process.
class CliVerify : public ::testing::Test
{
protected:
    // Must stay above the key files, whose initialisers write into its folder; members are
    // initialised in the order they are declared.
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString foreignKeyFile = writeTestKeyFile(home.files().file("foreign.zovk"), 1, "otherkey");

    // A project signed (and encrypted) by zarnsign with the key file.
    ZString signedProject(const char* name, const ZString& key)
    {
        const ZString path = home.files().file(name);
        // Variant 0 contains the line Name=Alpha, which the tests that tamper with a project
        // search for.
        writeFile(path, projectText(0));
        const CliRun run = runCli({ "sign", "--encrypt", "--key", key.text(), "--signer", "Pat Doe", path.text() });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return path;
    }
};

TEST_F(CliVerify, SignedFilesVerifyAndEachFaultGivesItsReason)
{
    const ZString good = signedProject("good.zovp", keyFile);
    const ZString foreign = signedProject("foreign.zovp", foreignKeyFile);
    const ZString tampered = signedProject("tampered.zovp", keyFile);
    std::string text = readFile(tampered);
    // Both texts are 10 characters long, so the size of the file stays the same and just the
    // content differs. If the text were missing, replace would throw on the position npos.
    text.replace(text.find("Name=Alpha"), 10, "Name=Alfa!");
    writeFile(tampered, text);
    const ZString damaged = signedProject("damaged.zovp", keyFile);
    IniFile document(damaged);
    ASSERT_TRUE(document.load());
    ZString signature = document.getValue("Signatures", "Signature-1", "");
    // Picks a character that surely differs from the one at index 40: an A becomes B and anything
    // else becomes A. The slices around it keep the length, so the signature is damaged in a
    // single place.
    const char flipped = signature.text()[40] == 'A' ? 'B' : 'A';
    signature = signature.slice(0, 40) + ZString(&flipped, 1) + signature.slice(41);
    document.setValue("Signatures", "Signature-1", signature);
    ASSERT_TRUE(document.save());
    const ZString unsignedProject = home.files().file("plain.zovp");
    writeFile(unsignedProject, projectText(2));

    struct Case
    {
        ZString path;
        const char* result;
        const char* line;
    };
    // The foreign project and its container fail in different ways: the project can be read but
    // its signer is unknown, while the container cannot even be decrypted without the key. The
    // tampered and damaged projects were changed after signing, so their containers are not
    // listed.
    const Case cases[] = {
        { good, "valid", ": OK (key 'demokey', signed by 'Pat Doe')" },
        { good.withExtension(".zove"), "valid", ": OK (key 'demokey', signed by 'Pat Doe')" },
        { foreign, "unknownKey", ": FAILED: signed by a key we do not know" },
        { tampered, "contentChanged", ": FAILED: content changed since signing (key 'demokey')" },
        { damaged, "damagedSignature", ": FAILED: damaged signature text (key 'demokey')" },
        { unsignedProject, "noSignatures", ": FAILED: no signatures" },
        { foreign.withExtension(".zove"), "cannotDecrypt", ": FAILED: cannot decrypt: signing key is missing" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.text());
        const CliRun plain = runCli({ "verify", "--key", keyFile.text(), c.path.text() });
        EXPECT_EQ(plain.exitCode, std::string(c.result) == "valid" ? 0 : 1);
        EXPECT_EQ(plain.out, std::string(c.path.text()) + c.line + "\n");
        const CliRun json = runCli({ "verify", "--json", "--key", keyFile.text(), c.path.text() });
        const std::vector<ZVar> records = json.fileRecords();
        // fileRecords() leaves out the summary that ends a --json run, so one file gives one
        // record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(member(records[0], "result"), c.result);
        EXPECT_EQ(member(records[0], "file"), c.path.text());
        // The member must be there for valid files too, so a reader of the JSON can rely on it.
        EXPECT_TRUE(hasMember(records[0], "reason"));
    }

    // Several files: one failure fails the run; --quiet keeps only the errors.
    const CliRun all = runCli({ "verify", "--quiet", "--key", keyFile.text(), good.text(), tampered.text() });
    EXPECT_EQ(all.exitCode, 1);
    // Even the tampered file's line is kept out of standard output.
    EXPECT_EQ(all.out, "");
}

// Unlike sign, verify and inspect take several keys on purpose.
TEST_F(CliVerify, SeveralKeysMayBeGiven)
{
    const ZString good = signedProject("good.zovp", keyFile);
    for (const char* command : { "verify", "inspect" })
    {
        // The key that does not fit comes first, so verify can only succeed if the second --key
        // counts as well.
        const CliRun run = runCli({ command, "--key", foreignKeyFile.text(), "--key", keyFile.text(), good.text() });
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
    }
}

TEST_F(CliVerify, KeysOfTheKeyLocationsCountAsKnown)
{
    const ZString good = signedProject("good.zovp", keyFile);
    EXPECT_EQ(runCli({ "verify", good.text() }).exitCode, 1); // no key known yet
    const ZString documents = platform::userDocumentsFolder();
    platform::createFolder(documents);
    // The name is unlikely to meet a real key file, which matters where the documents folder is
    // the user's own.
    const ZString stored = documents.withTrailingBackslash() + "cli-test-known.zovk";
    writeTestKeyFile(stored, 0, "demokey");
    const CliRun run = runCli({ "verify", good.text() });
    // Deleted before the result is checked. A key left in a documents folder that outlives the
    // test would make the first verify of the next run succeed.
    platform::deleteFile(stored);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

// Files checked at once report in the order given, as one job does: each kind of outcome, several
// times over, named in an order that is not the folder's.
TEST_F(CliVerify, ThreadedChecksSayWhatOneJobSays)
{
    std::vector<std::string> paths;
    for (int copy = 0; copy < 3; ++copy)
    {
        const std::string n = std::to_string(copy);
        const ZString good = signedProject(("good" + n + ".zovp").c_str(), keyFile);
        const ZString foreign = signedProject(("foreign" + n + ".zovp").c_str(), foreignKeyFile);
        const ZString tampered = signedProject(("tampered" + n + ".zovp").c_str(), keyFile);
        std::string text = readFile(tampered);
        text.replace(text.find("Name=Alpha"), 10, "Name=Alfa!");
        writeFile(tampered, text);
        const ZString plain = home.files().file(("plain" + n + ".zovp").c_str());
        writeFile(plain, projectText(2));
        // Six paths for each copy, starting with the tampered project. Sorted by name, the good
        // one would come before it, so an order taken from the folder would show.
        for (const ZString& path : { tampered, foreign.withExtension(".zove"), good, plain, foreign,
                                     good.withExtension(".zove") })
            paths.push_back(path.text());
    }
    // Nothing exists at this path, so a file that cannot be opened is among the outcomes too.
    paths.push_back(home.files().file("missing.zovp").text());

    for (const char* command : { "verify", "inspect" })
        for (const bool json : { false, true })
        {
            SCOPED_TRACE(std::string(command) + (json ? " --json" : ""));
            std::vector<std::string> one = { command, "--key", keyFile.text(), "-j", "1" };
            std::vector<std::string> four = { command, "--key", keyFile.text(), "-j4" };
            if (json)
            {
                one.push_back("--json");
                four.push_back("--json");
            }
            one.insert(one.end(), paths.begin(), paths.end());
            four.insert(four.end(), paths.begin(), paths.end());
            const CliRun first = runCli(one);
            const CliRun second = runCli(four);
            EXPECT_EQ(first.exitCode, 1);
            EXPECT_EQ(second.exitCode, 1);
            // Each run's summary record has its own time; the files' records must match.
            if (json)
            {
                // Three copies of six paths and the missing file make 19 records: a file that
                // cannot be read still gets its own.
                EXPECT_EQ(second.fileRecords().size(), paths.size());
                // Fatal, because the loop below uses the size of the first output to index both.
                ASSERT_EQ(first.outLines().size(), second.outLines().size());
                // The last line is the summary and is left out. Written as i + 1 < size, the
                // condition also holds for empty output, where size() - 1 would wrap around.
                for (size_t i = 0; i + 1 < first.outLines().size(); ++i)
                    EXPECT_EQ(first.outLines()[i], second.outLines()[i]) << i;
            }
            else
            {
                EXPECT_EQ(first.out, second.out);
                // In the order given: the first file named is reported first.
                EXPECT_LT(second.out.find("tampered0.zovp"), second.out.find("good0.zovp"));
            }
        }
}

// The report is the window's, line for line (inspectFile is what the window's job calls).
TEST_F(CliVerify, InspectPrintsTheWindowsReport)
{
    const ZString good = signedProject("good.zovp", keyFile);
    const ZString foreign = signedProject("foreign.zovp", foreignKeyFile);
    ZList<TKey*> keys;
    loadKeyFile(keyFile, KeyLoadMode {}, keys, nullptr);

    // Ends each line with a line feed, as the program does, so the whole texts can be compared.
    struct Lines final : ReportLog
    {
        void logLine(const ZString& line) override { text += std::string(line.text()) + "\n"; }
        std::string text;
    } expected;
    // The same files in the same order as on the command line below; the reports are joined, so
    // another order would not match.
    for (const ZString& path : { good, good.withExtension(".zove"), foreign, foreign.withExtension(".zove") })
        inspectFile(path, keys, expected, nullptr);
    // The list holds plain pointers that the test has to free, after the last inspectFile that
    // uses them.
    for (TKey* key : keys)
        delete key;

    const CliRun run = runCli({ "inspect", "--key", keyFile.text(), good.text(), good.withExtension(".zove").text(),
                                foreign.text(), foreign.withExtension(".zove").text() });
    // inspect succeeds although the foreign files cannot be verified with this key: it reports
    // that in words and not by its exit code.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected.text);
    EXPECT_NE(run.out.find("- signature OK"), std::string::npos);
    EXPECT_NE(run.out.find("- no key available for verifying signature"), std::string::npos);

    const CliRun json = runCli({ "inspect", "--json", "--key", keyFile.text(), good.text() });
    const std::vector<ZVar> records = json.fileRecords();
    ASSERT_EQ(records.size(), 1u);
    const ZVar& record = records[0];
    // Fatal, since the member's index is used on the next line and is only meaningful when the
    // member exists.
    ASSERT_TRUE(hasMember(record, "report"));
    const ZVar& report = record[record.indexOfMember("report")];
    // Fatal as well, because entries 1 and 3 are read below.
    ASSERT_EQ(report.count(), 4);
    EXPECT_EQ(report[1].toString(), "good.zovp:");
    EXPECT_EQ(report[3].toString(), "- signature OK");
}

} // namespace
} // namespace Zarn::test
