// zarnsign sign, run as a program: the same bytes as the window's job, parallel output in input
// order, the key and signer from the window's settings, and its errors.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"
#include "../project/SigningTestSupport.h"

#include "base/platform/Platform.h"
#include "encrypted/ProjectDecryptor.h"
#include "project/IniFile.h"
#include "settings/ToolSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zarn::test
{
namespace
{

constexpr int kCorpusSize = 8;

// The corpus in folder: project<i>.zovp with the varied texts.
std::vector<ZString> writeCorpus(const ZString& folder, int count)
{
    platform::createFolder(folder);
    std::vector<ZString> paths;
    for (int i = 0; i < count; ++i)
    {
        const ZString path = folder.withTrailingBackslash() + ZString::format("project%02d.zovp", i);
        writeFile(path, projectText(i));
        paths.push_back(path);
    }
    return paths;
}

// The warning signing gives for a corpus project whose text holds a comment (projectText(2)).
std::string droppedCommentWarning(const ZString& path)
{
    // The message names the file, so it is named once.
    return "zarnsign: Warning: 1 line that is neither a section nor key=value was dropped: " + std::string(path.text())
           + "\n";
}

#ifndef _WIN32 // only the test of a reader that stops early uses it
// Standard error without those warnings.
std::string withoutDroppedCommentWarnings(const std::string& err)
{
    std::string rest;
    size_t start = 0;
    for (size_t end = err.find('\n'); end != std::string::npos; start = end + 1, end = err.find('\n', start))
    {
        const std::string line = err.substr(start, end - start + 1);
        if (line.find(": Warning: 1 line that is neither a section nor key=value was dropped: ") == std::string::npos)
            rest += line;
    }
    return rest + err.substr(start);
}
#endif

TEST(CliSign, SignsAndEncryptsTheBytesTheWindowsJobWrites)
{
    SigningPanelFixture window;
    const ZString keyFile = writeTestKeyFile(window.files().file("cli.zovk"), 0, "demokey");
    const std::vector<ZString> byWindow = writeCorpus(window.files().file("window"), kCorpusSize);
    const std::vector<ZString> byCli = writeCorpus(window.files().file("cli"), kCorpusSize);

    window.drop({ window.files().file("window") });
    ASSERT_TRUE(window.panel().runJobHere());
    const CliRun run = runCli({ "sign", "--encrypt", "--key", keyFile.text(), "--signer", "Test Signer",
                                window.files().file("cli").text() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the comment of the texts with one is told of.
    std::string dropped;
    for (int i = 0; i < kCorpusSize; ++i)
        if (projectText(i).find("; comment") != std::string::npos)
            dropped += droppedCommentWarning(byCli[size_t(i)]);
    ASSERT_FALSE(dropped.empty());
    EXPECT_EQ(run.err, dropped);

    for (int i = 0; i < kCorpusSize; ++i)
    {
        SCOPED_TRACE(byCli[size_t(i)].text());
        const std::string signedText = readFile(byCli[size_t(i)]);
        EXPECT_NE(signedText, projectText(i));
        EXPECT_EQ(signedText, readFile(byWindow[size_t(i)]));
        // Containers hold a fresh session key each: compare what they decrypt to.
        EXPECT_EQ(decryptedSummary(byCli[size_t(i)].withExtension(".zove")),
                  decryptedSummary(byWindow[size_t(i)].withExtension(".zove")));
    }
}

TEST(CliSign, ThreadedJobsGiveTheSameFilesAndOutputAsOne)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const std::vector<ZString> one = writeCorpus(home.files().file("one"), 24);
    const std::vector<ZString> two = writeCorpus(home.files().file("two"), 24);
    std::vector<std::string> oneArgs = { "sign", "-j", "1", "--key", keyFile.text(), "--signer", "Pat Doe" };
    std::vector<std::string> twoArgs = { "sign", "-j2", "--key", keyFile.text(), "--signer", "Pat Doe" };
    // Files named one by one, in reverse, so the order is the arguments' and not the folder's.
    for (size_t i = one.size(); i-- > 0;)
    {
        oneArgs.push_back(one[i].text());
        twoArgs.push_back(two[i].text());
    }
    twoArgs.push_back(home.files().file("two").withTrailingBackslash().text() + std::string("missing.zovp"));
    oneArgs.push_back(home.files().file("one").withTrailingBackslash().text() + std::string("missing.zovp"));

    const CliRun first = runCli(oneArgs);
    const CliRun second = runCli(twoArgs);
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(second.exitCode, 1);
    std::string expected = first.out;
    for (size_t at = expected.find("one"); at != std::string::npos; at = expected.find("one", at + 3))
        expected.replace(at, 3, "two");
    EXPECT_EQ(second.out, expected);
    ASSERT_EQ(first.outLines().size(), one.size());
    EXPECT_EQ(first.outLines().front(), std::string(one.back().text()) + ": signed with key 'demokey'");
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(readFile(one[i]), readFile(two[i])) << i;
}

TEST(CliSign, AProjectNamedSeveralTimesIsSignedEachTimeWithoutWaitingForItself)
{
    // While one thread holds the project and waits on the disk for its renames, another may hold
    // the only processor slot and want the same project: it waits for its turn without the slot.
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString project = writeCorpus(home.files().file("p"), 1)[0];
    // Waiting with the slot, the second would give up after the lock's 30 s as kept locked.
    const CliRun run = runCli({ "sign", "--encrypt", "-j", "1", "--key", keyFile.text(), project.text(),
                                project.text(), project.text(), project.text() });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.outLines().size(), 4u);
}

TEST(CliSign, FailuresAreReportedWithThePathAndExitCodeOne)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString good = home.files().file("good.zovp");
    const ZString text = home.files().file("notes.txt");
    const ZString missing = home.files().file("missing.zovp");
    writeFile(good, projectText(0));
    writeFile(text, projectText(0));

    const CliRun run = runCli({ "sign", "--json", "--key", keyFile.text(), "--signer", "Pat Doe", text.text(),
                                good.text(), missing.text() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(std::string(text.text()) + ": not a recognized file type"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string(missing.text()) + ": project file or dir does not exist"), std::string::npos);
    EXPECT_EQ(readFile(text), projectText(0));

    const std::vector<ZVar> records = run.fileRecords();
    ASSERT_EQ(records.size(), 3u) << run.out;
    const char* expectedOk[] = { "0", "1", "0" };
    const ZString files[] = { text, good, missing };
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(member(records[i], "file"), files[i].text());
        EXPECT_EQ(member(records[i], "ok"), expectedOk[i]);
        EXPECT_EQ(member(records[i], "signed"), expectedOk[i]);
        EXPECT_EQ(member(records[i], "encrypted"), "0");
        EXPECT_TRUE(hasMember(records[i], "errors"));
        EXPECT_FALSE(hasMember(records[i], "container"));
    }
}

#ifndef _WIN32
// A reader that stops early (| head -n1) must not leave half-done files: the files in progress
// are finished, with their containers, no further file is taken, and the run fails.
TEST(CliSign, AReaderThatStopsEarlyLeavesEveryFileWhole)
{
    constexpr int kProjects = 150;
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("many");
    const std::vector<ZString> projects = writeCorpus(folder, kProjects);

    const CliRun run = runCliReadingOneLine({ "sign", "--encrypt", "-j", "4", "--key", keyFile.text(), "--signer",
                                              "Pat Doe", folder.text() });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find(": signed with key 'demokey', encrypted to "), std::string::npos) << run.out;
    const std::string errors = withoutDroppedCommentWarnings(run.err);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << run.err;
    EXPECT_NE(errors.find("standard output"), std::string::npos) << run.err;

    std::vector<std::string> names;
    platform::listFolderFiles(
        folder,
        [](const ZString& name, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(name.text()); },
        &names);
    for (const std::string& name : names)
    {
        // Projects and containers only: no temporary file (".zarntmp") was left behind.
        const std::string extension = name.substr(std::min(name.size(), name.rfind('.')));
        EXPECT_TRUE(extension == ".zovp" || extension == ".zove") << name;
    }
    std::vector<std::string> verifyContainers = { "verify", "--quiet", "--key", keyFile.text() };
    for (const ZString& project : projects)
    {
        IniFile document(project);
        ASSERT_TRUE(document.load()) << project.text();
        if (!document.hasKey("Signatures", "SigName-1"))
            continue;
        EXPECT_TRUE(platform::fileExists(project.withExtension(".zove"))) << project.text();
        verifyContainers.push_back(project.withExtension(".zove").text());
    }
    // Signing stopped soon after the reader left, long before the end of the list.
    EXPECT_GT(verifyContainers.size(), 4u);
    EXPECT_LT(verifyContainers.size(), 4u + kProjects / 2);
    const CliRun verified = runCli(verifyContainers);
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
}

// The window's settings name the signer, which the command line follows; its key choice does not
// choose for the command line: with two keys known, one must be named.
TEST(CliSign, TakesTheSignerTheWindowChoseButANamedKey)
{
    SigningPanelFixture window; // its own HOME: the settings below are the window's
    const ZString second = writeTestKeyFile(window.files().file("second.zovk"), 1, "secondkey");
    ZString settings = ZString("[Current]\nKeyFile0=") + window.files().file("demo.zovk") + "\nKeyFile1=" + second
                       + "\nCurrentKey=" + second + ":secondkey\nSignerName=Grace Hopper\n";
    ASSERT_TRUE(writeFile(windowSettingsPath(), settings.text()));
    const ZString project = window.files().file("p.zovp");
    writeFile(project, projectText(1));

    const CliRun keys = runCli({ "keys" });
    EXPECT_EQ(keys.exitCode, 0);
    EXPECT_EQ(keys.out, std::string(" \tdemokey\tDemo\t") + window.files().file("demo.zovk").text() + "\n*\tsecondkey\t"
                            + "Display secondkey\t" + second.text() + "\n");

    const CliRun unnamed = runCli({ "sign", project.text() });
    EXPECT_EQ(unnamed.exitCode, 2);
    EXPECT_NE(unnamed.err.find("2 signing keys are known"), std::string::npos) << unnamed.err;
    EXPECT_EQ(readFile(project), projectText(1));
    const CliRun run = runCli({ "sign", "--key-name", "secondkey", project.text() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    IniFile document(project);
    ASSERT_TRUE(document.load());
    EXPECT_EQ(document.getValue("Signatures", "SigName-1", ""), "secondkey");
    EXPECT_EQ(document.getValue("Signatures", "SignedBy-1", ""), "Grace Hopper");

    // Inspect mode in the window changes nothing: a named key signs.
    settings = settings.replace("CurrentKey=" + second + ":secondkey", "CurrentKey=--- INSPECT ---");
    ASSERT_TRUE(writeFile(windowSettingsPath(), settings.text()));
    const CliRun named = runCli({ "sign", "--key-name", "DEMOKEY", project.text() });
    EXPECT_EQ(named.exitCode, 0) << named.err;
}
#endif

} // namespace
} // namespace Zarn::test
