// Jobs as the window runs them: a pool of workers per job, the log in file order, progress,
// the user's cancel, and the rules that keep two jobs off one file (TSan leg).

#include "AppTestSupport.h"

#include "../project/SigningTestSupport.h"
#include "base/platform/Platform.h"
#include "project/ProjectSigner.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace Zarn::test;
using Zarn::ZString;

namespace
{

const std::string kProject = "[Project]\nName=demo\n";
constexpr int kWaitMs = 120000;

// Lets a test hold a worker at the start of one file until it says go.
class Gate
{
public:
    // Called by the worker for every file: waits while path is the held one.
    void arrive(const ZString& path)
    {
        std::unique_lock<std::mutex> guard(lock);
        arrived.insert(path.text());
        changed.notify_all();
        changed.wait(guard, [&] { return held.empty() || held != path.text(); });
    }
    void hold(const ZString& path)
    {
        const std::lock_guard<std::mutex> guard(lock);
        held = path.text();
    }
    void release()
    {
        const std::lock_guard<std::mutex> guard(lock);
        held.clear();
        changed.notify_all();
    }
    bool waitFor(const ZString& path)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                [&] { return arrived.count(path.text()) != 0; });
    }
    size_t arrivals()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return arrived.size();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> arrived;
    std::string held;
};

class JobPanel : public SigningPanelFixture
{
public:
    explicit JobPanel(int workers) : SigningPanelFixture(1)
    {
        panel().getEncryptToggle()->setToggleState(false, juce::dontSendNotification);
        panel().buttonClicked(panel().getEncryptToggle());
        panel().setWorkersPerJob(workers);
        panel().setBeforeFileHookForTesting([this](const ZString& path) { gate.arrive(path); });
        panel().setListingHookForTesting([this](const ZString& path) { listing.arrive(path); });
    }
    // Jobs end before the gates they may wait at go.
    ~JobPanel()
    {
        gate.release();
        listing.release();
        panel().stopJobs();
    }

    std::vector<ZString> projects(const char* prefix, int count, const ZString& folder = ZString())
    {
        std::vector<ZString> paths;
        for (int i = 0; i < count; ++i)
        {
            const ZString name = ZString::format("%s%02d.zovp", prefix, i);
            paths.push_back(folder.isEmpty() ? files().file(name.text()) : folder.withTrailingBackslash() + name);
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
    bool waitIdle() { return pumpMessagesUntil([&] { return idle(); }, kWaitMs); }

    // A folder of count projects and its files in the order the job will list them.
    std::vector<ZString> listedFolder(const char* name, int count)
    {
        const ZString folder = files().file(name);
        Zarn::platform::createFolder(folder);
        projects("f", count, folder);
        Zarn::ZStringList listed;
        SAEContentPanel::listFolderFiles(folder, ".zovp", "", listed);
        return std::vector<ZString>(listed.begin(), listed.end());
    }

    Gate gate;    // workers, before each file
    Gate listing; // the lister, at each file of a dropped folder
};

bool isSigned(const ZString& path)
{
    return readFile(path).rfind(kSignedFileHeader, 0) == 0;
}

std::string entry(const ZString& path)
{
    return "- " + std::string(path.getFileName().text());
}

} // namespace

TEST(ThreadedJobControl, APoolOfWorkersKeepsTheLogInTheOrderOfTheFiles)
{
    JobPanel fixture(3);
    const ZString folder = fixture.files().file("batch");
    ASSERT_TRUE(Zarn::platform::createFolder(folder));
    fixture.projects("p", 40, folder);
    Zarn::ZStringList listed;
    SAEContentPanel::listFolderFiles(folder, ".zovp", "", listed);
    ASSERT_EQ(listed.count(), 40);

    // The first file waits until another worker has begun a later one: the pool really runs
    // files side by side, and still the first file's lines come first.
    fixture.gate.hold(listed[0]);
    fixture.drop({ folder });
    ASSERT_TRUE(fixture.gate.waitFor(listed[1]));
    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());

    std::vector<std::string> expected { "Key to use:    Demo", "Signer Name: Test Signer" };
    for (const ZString& path : listed)
        expected.push_back(entry(path));
    EXPECT_EQ(fixture.logLines(), expected);
    for (const ZString& path : listed)
        EXPECT_TRUE(isSigned(path)) << path.text();
}

TEST(ThreadedJobControl, WorkersFinishWhileTheMessageThreadIsBusy)
{
    JobPanel fixture(2);
    const std::vector<ZString> paths = fixture.projects("busy", 20);
    fixture.drop(paths);
    // The message thread does not run its loop (as while it is busy, or after quit): the job
    // must end anyway, with its lines waiting in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (fixture.panel().getRunningJobCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(fixture.panel().getRunningJobCount(), 0);
    for (const ZString& path : paths)
        EXPECT_TRUE(isSigned(path)) << path.text();
    const std::vector<std::string> log = fixture.logLines();
    ASSERT_EQ(log.size(), paths.size() + 2);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(log[i + 2], entry(paths[i]));
}

TEST(ThreadedJobControl, APathQueuedOrInProgressIsNotTakenTwice)
{
    JobPanel fixture(1);
    const std::vector<ZString> paths = fixture.projects("twice", 3);
    fixture.gate.hold(paths[0]);
    fixture.drop(paths);
    ASSERT_TRUE(fixture.gate.waitFor(paths[0]));
    // One file in progress, two taken by the job and waiting for their turn: dropped again,
    // directly or through their folder's listing, none is queued or processed a second time.
    fixture.drop({ paths[0], paths[2] });
    EXPECT_TRUE(fixture.panel().getPendingFiles().isEmpty());
    fixture.drop({ fixture.files().path() });
    ASSERT_TRUE(pumpMessagesUntil([&] { return fixture.panel().getRunningJobCount() == 1; }, kWaitMs));
    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());
    const std::vector<std::string> log = fixture.logLines();
    for (const ZString& path : paths)
        EXPECT_EQ(countLines(log, entry(path)), 1) << path.text();

    // Once done, the same file dropped again is signed again.
    fixture.drop({ paths[1] });
    ASSERT_TRUE(fixture.waitIdle());
    EXPECT_EQ(countLines(fixture.logLines(), entry(paths[1])), 2);
}

TEST(ThreadedJobControl, AJobThreadThatCannotStartIsLoggedAndTriedAgain)
{
    JobPanel fixture(1);
    const std::vector<ZString> paths = fixture.projects("retry", 2);
    fixture.panel().failThreadStartsForTesting(1);
    fixture.drop(paths);
    EXPECT_EQ(fixture.logLines(),
              std::vector<std::string> { "ERROR: cannot start the signing thread: the dropped files stay queued for the next try" });
    EXPECT_EQ(fixture.panel().getPendingFiles().count(), 2);
    EXPECT_EQ(fixture.panel().getRunningJobCount(), 0);

    fixture.panel().handleAsyncUpdate();
    ASSERT_TRUE(fixture.waitIdle());
    for (const ZString& path : paths)
        EXPECT_TRUE(isSigned(path)) << path.text();
}

TEST(ThreadedJobControl, TheLogoRunsUntilTheLastJobEnds)
{
    JobPanel fixture(1);
    const std::vector<ZString> first = fixture.projects("long", 1);
    const std::vector<ZString> second = fixture.projects("short", 1);
    EventMonitor& monitor = fixture.panel().getEventMonitor();
    fixture.gate.hold(first[0]);
    fixture.drop(first);
    ASSERT_TRUE(fixture.gate.waitFor(first[0]));
    fixture.drop(second);
    ASSERT_TRUE(pumpMessagesUntil([&] {
        return fixture.panel().getRunningJobCount() == 1 && countLines(fixture.logLines(), entry(second[0])) == 1;
    }, kWaitMs));
    // The second job ended, the first still runs: the logo stays active.
    pumpMessagesUntil([] { return false; }, 50);
    EXPECT_NE(monitor.getActiveEvents() & EventMonitor::kJobEvent, 0u);
    EXPECT_TRUE(monitor.isTimerStarted());

    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());
    // After the last job the logo lingers (10 ms here), then its timer stops.
    ASSERT_TRUE(pumpMessagesUntil([&] { return !monitor.isTimerStarted(); }, kWaitMs));
    EXPECT_EQ(monitor.getActiveEvents() & EventMonitor::kJobEvent, 0u);
}

TEST(ThreadedJobControl, EscapeStopsAfterTheCurrentFileWithASummary)
{
    JobPanel fixture(1);
    const std::vector<ZString> paths = fixture.projects("cancel", 20);
    fixture.gate.hold(paths[3]);
    fixture.drop(paths);
    ASSERT_TRUE(fixture.gate.waitFor(paths[3]));
    ASSERT_TRUE(pumpMessagesUntil([&] { return fixture.panel().getProgressText() == "3 of 20"; }, kWaitMs))
        << fixture.panel().getProgressText();

    EXPECT_TRUE(fixture.panel().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());
    fixture.panel().flushLog();
    EXPECT_EQ(fixture.panel().getProgressText(), "");

    const std::vector<std::string> log = fixture.logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Cancelled: 4 files done, 16 files left untouched");
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(isSigned(paths[i]), i <= 3) << paths[i].text();
    // Nothing runs now: Escape has nothing to cancel, and later drops work as before.
    EXPECT_FALSE(fixture.panel().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    fixture.drop({ paths[10] });
    ASSERT_TRUE(fixture.waitIdle());
    EXPECT_TRUE(isSigned(paths[10]));
}

TEST(ThreadedJobControl, CancelWithSeveralWorkersLeavesEachFileWholeAndCountsRight)
{
    JobPanel fixture(3);
    const std::vector<ZString> paths = fixture.projects("many", 30);
    fixture.gate.hold(paths[5]);
    fixture.drop(paths);
    ASSERT_TRUE(fixture.gate.waitFor(paths[5]));
    EXPECT_TRUE(fixture.panel().cancelJobs());
    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());

    int signedCount = 0;
    for (const ZString& path : paths)
    {
        EXPECT_TRUE(readFile(path) == kProject || isSigned(path)) << path.text();
        signedCount += isSigned(path) ? 1 : 0;
    }
    const std::string summary = "Cancelled: " + std::to_string(signedCount) + " files done, "
                                + std::to_string(30 - signedCount) + " files left untouched";
    const std::vector<std::string> log = fixture.logLines();
    EXPECT_EQ(countLines(log, summary), 1);
    EXPECT_EQ(log.back(), summary);
    EXPECT_LT(signedCount, 30);
}

TEST(ThreadedJobControl, AFolderIsSignedWhileItIsListedAndItsCountGrows)
{
    JobPanel fixture(1);
    const std::vector<ZString> listed = fixture.listedFolder("growing", 30);
    ASSERT_EQ(listed.size(), 30u);
    fixture.listing.hold(listed[10]);
    fixture.gate.hold(listed[1]);
    fixture.drop({ fixture.files().file("growing") });
    ASSERT_TRUE(fixture.listing.waitFor(listed[10]));
    ASSERT_TRUE(fixture.gate.waitFor(listed[1]));
    // The lister still waits at the eleventh file: the first is signed (its flush and rename may
    // end after the second began), ten are counted.
    EXPECT_TRUE(pumpMessagesUntil([&] { return fixture.panel().getProgressText() == "1 of 10"; }, kWaitMs))
        << fixture.panel().getProgressText();
    EXPECT_TRUE(isSigned(listed[0]));

    fixture.listing.release();
    EXPECT_TRUE(pumpMessagesUntil([&] { return fixture.panel().getProgressText() == "1 of 30"; }, kWaitMs))
        << fixture.panel().getProgressText();
    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());
    std::vector<std::string> expected { "Key to use:    Demo", "Signer Name: Test Signer" };
    for (const ZString& path : listed)
    {
        expected.push_back(entry(path));
        EXPECT_TRUE(isSigned(path)) << path.text();
    }
    EXPECT_EQ(fixture.logLines(), expected);
}

TEST(ThreadedJobControl, EscapeStopsAListingWhereItIs)
{
    JobPanel fixture(1);
    const std::vector<ZString> listed = fixture.listedFolder("stopped", 30);
    ASSERT_EQ(listed.size(), 30u);
    fixture.listing.hold(listed[10]);
    fixture.gate.hold(listed[0]);
    fixture.drop({ fixture.files().file("stopped") });
    ASSERT_TRUE(fixture.listing.waitFor(listed[10]));
    ASSERT_TRUE(fixture.gate.waitFor(listed[0]));

    EXPECT_TRUE(fixture.panel().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    fixture.listing.release();
    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());
    fixture.panel().flushLog();
    // Not one file more was listed; the file in progress was finished, the ten listed counted.
    EXPECT_EQ(fixture.listing.arrivals(), 11u);
    const std::vector<std::string> log = fixture.logLines();
    ASSERT_FALSE(log.empty());
    // The counts cover the files found: the summary says the folder's rest was never read.
    EXPECT_EQ(log.back(), "Cancelled while reading the folder: 1 files done, 9 files left untouched of the 10 found "
                          "so far; the rest of the folder was not read");
    for (size_t i = 0; i < listed.size(); ++i)
    {
        EXPECT_EQ(isSigned(listed[i]), i == 0) << listed[i].text();
        EXPECT_TRUE(i == 0 || readFile(listed[i]) == kProject) << listed[i].text();
    }

    // The files the job listed and never began are free again.
    fixture.drop({ listed[5], listed[20] });
    ASSERT_TRUE(fixture.waitIdle());
    EXPECT_TRUE(isSigned(listed[5]));
    EXPECT_TRUE(isSigned(listed[20]));
}

// A folder read to its end before the cancel: the counts are the whole folder's, said as for files.
TEST(ThreadedJobControl, EscapeAfterAFolderWasReadCountsTheWholeFolder)
{
    JobPanel fixture(1);
    const std::vector<ZString> listed = fixture.listedFolder("whole", 30);
    ASSERT_EQ(listed.size(), 30u);
    fixture.gate.hold(listed[0]);
    fixture.drop({ fixture.files().file("whole") });
    ASSERT_TRUE(fixture.gate.waitFor(listed[0]));
    ASSERT_TRUE(pumpMessagesUntil([&] { return fixture.panel().getProgressText() == "0 of 30"; }, kWaitMs))
        << fixture.panel().getProgressText();

    EXPECT_TRUE(fixture.panel().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    fixture.gate.release();
    ASSERT_TRUE(fixture.waitIdle());
    fixture.panel().flushLog();
    const std::vector<std::string> log = fixture.logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Cancelled: 1 files done, 29 files left untouched");
}
