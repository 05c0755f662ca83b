// zarnsign sign interrupted, run as a program on a few thousand projects: SIGINT or SIGTERM lets
// the files in progress finish with their containers, begins no further file, leaves no temporary
// file, ends with a summary that says so and exits with 130 or 143; a second signal ends it at
// once. A reader that stops early gets the same account in the summary.

#include "CliTestSupport.h"

#include "../app/AppTestSupport.h"

#include "base/platform/Platform.h"
#include "project/IniFile.h"

#include <gtest/gtest.h>

#include <chrono>

#ifndef _WIN32
#include <signal.h>
#endif

namespace Zarn::test
{
namespace
{

#ifndef _WIN32
constexpr int kProjects = 3000;

// 1234 as "1,234".
std::string grouped(int number)
{
    std::string digits = std::to_string(number);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

std::vector<std::string> folderNames(const ZString& folder)
{
    std::vector<std::string> names;
    platform::listFolderFiles(
        folder,
        [](const ZString& name, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(name.text()); },
        &names);
    return names;
}

// count projects p0000.zovp ... in folder.
std::vector<ZString> writeProjects(const ZString& folder, int count)
{
    platform::createFolder(folder);
    std::vector<ZString> projects;
    for (int i = 0; i < count; ++i)
    {
        projects.push_back(folder.withTrailingBackslash() + ZString::format("p%04d.zovp", i));
        writeFile(projects.back(), projectText(i));
    }
    return projects;
}

// Waits until the run has signed a project, with its container (in the folder's order, which
// is the system's).
bool waitUntilBegun(const ZString& folder)
{
    for (int waited = 0; waited < 30000; waited += 5)
    {
        for (const std::string& name : folderNames(folder))
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".zove") == 0)
                return true;
        platform::sleepMilliseconds(5);
    }
    return false;
}

// How many projects were signed; every other one must be untouched, every signed one must have
// its container, and nothing else (no temporary file) may be in the folder.
int checkEveryProjectWhole(const ZString& folder, const std::vector<ZString>& projects)
{
    for (const std::string& name : folderNames(folder))
    {
        const std::string extension = name.substr(std::min(name.size(), name.rfind('.')));
        EXPECT_TRUE(extension == ".zovp" || extension == ".zove") << name;
    }
    int signedCount = 0;
    for (size_t i = 0; i < projects.size(); ++i)
    {
        if (readFile(projects[i]) == projectText(int(i)))
        {
            EXPECT_FALSE(platform::fileExists(projects[i].withExtension(".zove"))) << projects[i].text();
            continue;
        }
        ++signedCount;
        IniFile document(projects[i]);
        EXPECT_TRUE(document.load() && document.hasKey("Signatures", "SigName-1")) << projects[i].text();
        EXPECT_TRUE(platform::fileExists(projects[i].withExtension(".zove"))) << projects[i].text();
    }
    return signedCount;
}

TEST(CliInterrupt, ASignalLetsTheFilesInProgressFinishAndEndsWithASummary)
{
    struct Case
    {
        int signalNumber;
        int exitCode;
        const char* outputOption;
    };
    const Case cases[] = { { SIGINT, 130, "--json" }, { SIGTERM, 143, "--quiet" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.signalNumber);
        CliHome home;
        const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
        const ZString folder = home.files().file("projects");
        const std::vector<ZString> projects = writeProjects(folder, kProjects);

        RunningCli running({ "sign", "--encrypt", "-j", "2", c.outputOption, "--key", keyFile.text(), "--signer",
                             "Pat Doe", folder.text() });
        ASSERT_TRUE(running.started());
        ASSERT_TRUE(waitUntilBegun(folder));
        running.sendSignal(c.signalNumber);
        ASSERT_TRUE(running.endsWithin(20000));
        const CliRun run = running.finish();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;

        const int signedCount = checkEveryProjectWhole(folder, projects);
        EXPECT_GT(signedCount, 0);
        EXPECT_LT(signedCount, kProjects) << "the signal came after the end";
        // Every file begun was finished and reported: the records and the summary add up.
        if (std::string(c.outputOption) == "--json")
        {
            const std::vector<ZVar> records = run.fileRecords();
            EXPECT_EQ(int(records.size()), signedCount);
            for (const ZVar& record : records)
                EXPECT_EQ(member(record, "ok"), "1");
        }
        const std::string summary = grouped(signedCount) + " files: " + grouped(signedCount) + " signed, 0 failed, ";
        EXPECT_NE(run.err.find(summary), std::string::npos) << run.err;
        const std::string ending = " s; interrupted, " + grouped(kProjects - signedCount) + " files not begun\n";
        EXPECT_NE(run.err.find(ending), std::string::npos) << run.err;
    }
}

// A first signal cannot finish while the output is stuck (a reader that stopped reading): the
// second ends the program at once, without the summary.
TEST(CliInterrupt, ASecondSignalEndsTheProgramAtOnce)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("projects");
    const std::vector<ZString> projects = writeProjects(folder, 500);

    RunningCli running({ "sign", "--encrypt", "-j", "2", "--json", "--key", keyFile.text(), "--signer", "Pat Doe",
                         folder.text() },
                       true);
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(waitUntilBegun(folder));
    // The pipe fills and the program waits to write.
    size_t seen = 0;
    for (size_t now = folderNames(folder).size(); now != seen; now = folderNames(folder).size())
    {
        seen = now;
        platform::sleepMilliseconds(300);
    }
    ASSERT_LT(seen, projects.size() * 2);
    running.sendSignal(SIGINT);
    EXPECT_FALSE(running.endsWithin(500)) << "nothing could end the stuck run but a second signal";
    const auto sent = std::chrono::steady_clock::now();
    running.sendSignal(SIGTERM);
    ASSERT_TRUE(running.endsWithin(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    const CliRun run = running.finish();
    EXPECT_EQ(run.exitCode, 143) << run.err;
    EXPECT_EQ(run.err.find("interrupted"), std::string::npos) << run.err;
}

// A reader that leaves early (| head -n1): the summary says how many files were never begun.
TEST(CliInterrupt, TheSummaryCountsTheFilesAClosedOutputLeftUnbegun)
{
    CliHome home;
    const ZString keyFile = writeTestKeyFile(home.files().file("k.zovk"), 0, "demokey");
    const ZString folder = home.files().file("projects");
    const std::vector<ZString> projects = writeProjects(folder, 150);

    const CliRun run = runCliReadingOneLine({ "sign", "--encrypt", "-j", "2", "--key", keyFile.text(), "--signer",
                                              "Pat Doe", folder.text() },
                                            true);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const int signedCount = checkEveryProjectWhole(folder, projects);
    EXPECT_LT(signedCount, 150);
    const std::string ending = " s; output closed, " + grouped(150 - signedCount) + " files not begun\n";
    EXPECT_NE(run.err.find(ending), std::string::npos) << run.err;
}
#endif

} // namespace
} // namespace Zarn::test
