// Signing with a container: the container is written and checked before the project takes its
// new place, so every way the pair can part must leave the folder as the report says it is.

#include "base/platform/Platform.h"
#include "encrypted/ProjectEncryptor.h"
#include "encrypted/SignProject.h"
#include "keys/TKey.h"
#include "project/IniFile.h"
#include "project/ProjectSigner.h"
#include "tests/TestSupport.h"
#include "tests/project/SigningTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace Zarn::test
{
namespace
{

const char* const kProject = "[A]\nx=1\ny=2\n";

class LinesLog : public ReportLog
{
public:
    void logLine(const ZString& line) override { lines.emplace_back(line.text()); }
    std::vector<std::string> lines;
};

struct Signed
{
    SignOutcome outcome;
    LinesLog log;
    RecordingSink sink;
};

void signIn(const TempFolder& folder, Signed& run)
{
    const TKey key("Main", "", rsaTestKey(0).privateKeyText, folder.file("k.zovk"));
    run.outcome = signProjectFile(folder.file("p.zovp"), key, "Studio", true, run.log, &run.sink);
}

TEST(SignProject, TheContainerHoldsTheSignedProjectAndIsLoggedAfterIt)
{
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.file("p.zovp"), kProject));
    Signed run;
    signIn(folder, run);

    EXPECT_TRUE(run.outcome.signedOk);
    EXPECT_TRUE(run.outcome.encrypted);
    EXPECT_EQ(run.log.lines, (std::vector<std::string> { "- p.zovp", "- p.zove" }));
    EXPECT_TRUE(run.sink.messages.empty()) << run.sink.messages.front();
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string> { "p.zove", "p.zovp" }));
    auto document = loadDocument(folder.file("p.zovp"), readFile(folder.file("p.zovp")));
    ASSERT_NE(document, nullptr);
    ZStringList lines;
    document->getAllLines(lines, ZString::empty);
    const ProjectSigner signer(nullptr, rsaTestKey(0).privateKeyText, "Main", "Studio");
    EXPECT_TRUE(containerHoldsLines(signer, folder.file("p.zove"), lines));
}

// Where either of the pair cannot take its place, nothing else is left behind: no temporary
// file, and no container for a project that was not signed.
TEST(SignProject, APairThatPartsLeavesNoTemporaryFileAndNoContainerWithoutItsProject)
{
    {
        SCOPED_TRACE("the project's rename fails");
        TempFolder folder;
        ASSERT_TRUE(writeFile(folder.file("p.zovp"), kProject));
        platform::failNextReplaces(EXDEV, 1);
        Signed run;
        signIn(folder, run);
        platform::failNextReplaces(0, 0);
        EXPECT_FALSE(run.outcome.signedOk);
        EXPECT_FALSE(run.outcome.encrypted);
        EXPECT_EQ(readFile(folder.file("p.zovp")), kProject);
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string> { "p.zovp" });
        EXPECT_EQ(run.log.lines, std::vector<std::string> { "- p.zovp" });
    }
    {
        SCOPED_TRACE("the container's name is a folder");
        TempFolder folder;
        ASSERT_TRUE(writeFile(folder.file("p.zovp"), kProject));
        ASSERT_TRUE(platform::createFolder(folder.file("p.zove")));
        Signed run;
        signIn(folder, run);
        EXPECT_TRUE(run.outcome.signedOk);
        EXPECT_FALSE(run.outcome.encrypted);
        EXPECT_NE(readFile(folder.file("p.zovp")), kProject);
        EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string> { "p.zove", "p.zovp" }));
        ASSERT_EQ(run.sink.messages.size(), 1u);
        EXPECT_EQ(run.sink.messages[0].rfind("cannot write to file: p.zove", 0), 0u) << run.sink.messages[0];
    }
}

} // namespace
} // namespace Zarn::test
