// Jobs on their own worker threads, as the window runs them; also run under TSan.

#include "AppTestSupport.h"

#include "../project/SigningTestSupport.h"
#include "project/ProjectSigner.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <gtest/gtest.h>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

const std::string kProject = "[Project]\nName=demo\n";
constexpr int kWaitMs = 120000;

// Signing only, so that the batches stay quick under TSan; drops start jobs as the window does.
class WorkerPanel : public SigningPanelFixture
{
public:
    WorkerPanel() : SigningPanelFixture(1)
    {
        panel().getEncryptToggle()->setToggleState(false, juce::dontSendNotification);
        panel().buttonClicked(panel().getEncryptToggle());
    }

    std::vector<ZString> projects(const char* prefix, int count)
    {
        std::vector<ZString> paths;
        for (int i = 0; i < count; ++i)
        {
            paths.push_back(files().file(ZString::format("%s%d.zovp", prefix, i).text()));
            writeFile(paths.back(), kProject);
        }
        return paths;
    }

    void drop(const std::vector<ZString>& paths)
    {
        SigningPanelFixture::drop(paths);
        panel().handleAsyncUpdate();
    }

    bool idle() { return panel().getRunningJobCount() == 0 && panel().getPendingFiles().isEmpty(); }
};

bool isSigned(const ZString& path)
{
    return readFile(path).rfind(kSignedFileHeader, 0) == 0;
}

} // namespace

TEST(ThreadedSigningJob, FilesDroppedDuringAJobAreEachProcessedOnce)
{
    WorkerPanel fixture;
    const std::vector<ZString> first = fixture.projects("first", 12);
    const std::vector<ZString> second = fixture.projects("second", 8);
    fixture.drop(first);
    // The user flips the option back and forth while the job reads it.
    fixture.panel().getEncryptToggle()->setToggleState(true, juce::dontSendNotification);
    fixture.panel().buttonClicked(fixture.panel().getEncryptToggle());
    fixture.panel().getEncryptToggle()->setToggleState(false, juce::dontSendNotification);
    fixture.panel().buttonClicked(fixture.panel().getEncryptToggle());
    fixture.drop(second);
    fixture.drop({ second[0] }); // again, maybe after a job took it: processed again then, never lost

    ASSERT_TRUE(pumpMessagesUntil([&] { return fixture.idle(); }, kWaitMs));
    const std::vector<std::string> log = fixture.logLines();
    for (const ZString& path : first)
        EXPECT_EQ(countLines(log, "- " + std::string(path.getFileName().text())), 1) << path.text();
    for (size_t i = 1; i < second.size(); ++i)
        EXPECT_EQ(countLines(log, "- " + std::string(second[i].getFileName().text())), 1) << second[i].text();
    EXPECT_GE(countLines(log, "- second0.zovp"), 1);
    EXPECT_LE(countLines(log, "- second0.zovp"), 2);
    for (const std::vector<ZString>* group : { &first, &second })
        for (const ZString& path : *group)
            EXPECT_TRUE(isSigned(path)) << path.text();
    // Each job logs its key and signer lines once, before its first file.
    EXPECT_EQ(countLines(log, "Key to use:    Demo"), countLines(log, "Signer Name: Test Signer"));
    EXPECT_EQ(log.front(), "Key to use:    Demo");
}

TEST(ThreadedSigningJob, StopJobsFinishesTheCurrentFileAndWaitsWithoutTheMessageLoop)
{
    WorkerPanel fixture;
    const std::vector<ZString> paths = fixture.projects("p", 60);
    fixture.drop(paths);
    // Let the job get going, then quit as the application does: the message loop no longer
    // runs, so a worker waiting to log must be let go.
    ASSERT_TRUE(pumpMessagesUntil([&] { return fixture.logLines().size() >= 4; }, kWaitMs));
    fixture.panel().stopJobs();
    EXPECT_EQ(fixture.panel().getRunningJobCount(), 0);

    int signedCount = 0;
    for (const ZString& path : paths)
    {
        const std::string text = readFile(path);
        // Every file is either untouched or completely signed, never half-written.
        EXPECT_TRUE(text == kProject || isSigned(path)) << path.text();
        signedCount += isSigned(path) ? 1 : 0;
    }
    EXPECT_GE(signedCount, 2);
    EXPECT_LT(signedCount, static_cast<int>(paths.size()));

    // Nothing starts any more.
    fixture.drop({ paths.back() });
    EXPECT_EQ(fixture.panel().getRunningJobCount(), 0);
    EXPECT_FALSE(fixture.panel().runJobHere());
}
