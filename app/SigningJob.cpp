// The signing job: a worker thread takes the queue of dropped paths and signs (or inspects)
// file after file, reporting every step in the log.

#include "app/SAEContentPanel.h"

#include "base/Errors.h"
#include "base/Files.h"
#include "base/TextEscape.h"
#include "base/platform/Platform.h"
#include "encrypted/SignProject.h"
#include "ui/ToggleButtonOnOffSlider.h"

#include <algorithm>
#include <map>

using Zarn::ZString;
using Zarn::ZStringList;

namespace
{

constexpr const char* kJobThreadName = "AsyncSignThread";
constexpr const char* kPoolThreadName = "SignPoolThread";

} // namespace

// One job: the paths it took from the queue, the files they name, and the pool's shared state.
struct SAEContentPanel::Job
{
    ZStringList dropped;
    std::vector<ZString> files;
    std::atomic<int> next { 0 };
    std::atomic<int> processed { 0 };
    std::atomic<bool> cancelled { false };

    // Lines of files finished before their turn; the lines of file nextOut go out next.
    std::mutex orderLock;
    std::map<int, std::vector<juce::String>> waiting;
    int nextOut = 0;

    // Pool threads still working on this job.
    std::mutex helpersLock;
    std::condition_variable helpersEnded;
    int helpers = 0;
};

// A further worker of a job; deletes itself when done. It keeps the job alive, and touches the
// panel only before it reports its end.
class SAEContentPanel::PoolThread final : public Zarn::ZThread
{
public:
    PoolThread(SAEContentPanel& owner, std::shared_ptr<Job> work)
        : Zarn::ZThread(kPoolThreadName), panel(owner), job(std::move(work))
    {
        deleteWhenFinished = true;
    }
    ~PoolThread() override { stop(); }

protected:
    void run() override
    {
        panel.workOn(*job);
        const std::lock_guard<std::mutex> guard(job->helpersLock);
        --job->helpers;
        job->helpersEnded.notify_all();
    }

private:
    SAEContentPanel& panel;
    std::shared_ptr<Job> job;
};

// ---- Starting and ending jobs (message thread / worker) ---------------------------------

void SAEContentPanel::startJob()
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        if (stopping)
            return;
        ++runningJobs;
    }
    auto* thread = new Zarn::ZThread(kJobThreadName, this);
    thread->priority = 0;
    thread->deleteWhenFinished = true;
    bool started = false;
    if (threadStartFailures > 0)
        --threadStartFailures;
    else
        started = thread->start();
    if (!started)
    {
        delete thread;
        // The files stay queued: the next update starts a job for them again.
        logError("cannot start the signing thread: the dropped files stay queued for the next try");
        jobEnded(nullptr);
        return;
    }
    updateActivity();
}

bool SAEContentPanel::runJobHere()
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        if (stopping)
            return false;
        ++runningJobs;
    }
    Zarn::ZThread caller(kJobThreadName);
    run(caller);
    return true;
}

void SAEContentPanel::setWorkersPerJob(int count)
{
    workersPerJob = juce::jmax(1, count);
}

void SAEContentPanel::jobEnded(const Job* job)
{
    // Everything that touches the panel happens under the lock: once the count is down,
    // stopJobs may return and the panel go.
    const std::lock_guard<std::mutex> guard(jobsLock);
    if (job != nullptr)
    {
        liveJobs.erase(std::remove(liveJobs.begin(), liveJobs.end(), job), liveJobs.end());
        if (job->cancelled && !stopping)
        {
            cancelledDone += job->processed;
            cancelledLeft += static_cast<long long>(job->files.size()) - job->processed;
            if (--cancelledJobsRunning == 0)
                queueCancelSummary();
        }
    }
    if (--runningJobs == 0)
    {
        filesTotal = 0;
        filesDone = 0;
    }
    logPump.triggerAsyncUpdate();
    jobsEnded.notify_all();
}

void SAEContentPanel::queueCancelSummary()
{
    logQueue.push("Cancelled: " + withSeparators(cancelledDone) + " files done, " + withSeparators(cancelledLeft)
                  + " files left untouched");
    cancelledDone = 0;
    cancelledLeft = 0;
}

bool SAEContentPanel::isStopping() const
{
    const std::lock_guard<std::mutex> guard(jobsLock);
    return stopping;
}

int SAEContentPanel::getRunningJobCount() const
{
    const std::lock_guard<std::mutex> guard(jobsLock);
    return runningJobs;
}

void SAEContentPanel::stopJobs()
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        stopping = true;
    }
    // Lines of stopped jobs are dropped; no worker waits for the message thread.
    logQueue.close();
    std::unique_lock<std::mutex> guard(jobsLock);
    jobsEnded.wait(guard, [this] { return runningJobs == 0; });
}

bool SAEContentPanel::cancelJobs()
{
    const std::lock_guard<std::mutex> guard(jobsLock);
    if (stopping)
        return false;
    int newlyCancelled = 0;
    for (Job* job : liveJobs)
        if (!job->cancelled.exchange(true))
            ++newlyCancelled;
    cancelledJobsRunning += newlyCancelled;
    int dropped = 0;
    {
        const std::lock_guard<std::mutex> pending(pendingLock);
        dropped = pendingFiles.count();
        pendingFiles.clear();
    }
    cancelledLeft += dropped;
    if (newlyCancelled == 0 && dropped == 0)
        return false;
    if (cancelledJobsRunning == 0)
        queueCancelSummary();
    logPump.triggerAsyncUpdate();
    return true;
}

// ---- The job (worker threads) -----------------------------------------------------------

void SAEContentPanel::run(Zarn::ZThread&)
{
    auto job = std::make_shared<Job>();
    if (!takeQueue(*job))
    {
        jobEnded(job.get());
        return;
    }
    listJobFiles(*job);
    filesTotal += static_cast<long long>(job->files.size());
    logPump.triggerAsyncUpdate();

    const int wanted = juce::jmin(workersPerJob.load(), static_cast<int>(job->files.size())) - 1;
    for (int i = 0; i < wanted; ++i)
    {
        {
            const std::lock_guard<std::mutex> guard(job->helpersLock);
            ++job->helpers;
        }
        auto* helper = new PoolThread(*this, job);
        if (!helper->start())
        {
            // Fewer workers, same work.
            delete helper;
            const std::lock_guard<std::mutex> guard(job->helpersLock);
            --job->helpers;
            break;
        }
    }
    workOn(*job);
    {
        std::unique_lock<std::mutex> guard(job->helpersLock);
        job->helpersEnded.wait(guard, [&] { return job->helpers == 0; });
    }
    // Files never begun (the job was cancelled or stopped) are free for later drops.
    for (size_t i = static_cast<size_t>(juce::jmax(0, job->processed.load())); i < job->files.size(); ++i)
        releasePath(job->files[i]);
    jobEnded(job.get());
}

bool SAEContentPanel::takeQueue(Job& job)
{
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        if (stopping)
            return false;
        liveJobs.push_back(&job);
    }
    const std::lock_guard<std::mutex> guard(pendingLock);
    job.dropped = pendingFiles;
    pendingFiles.clear();
    for (const ZString& path : job.dropped)
        ++activePaths[pathKey(path)];
    return !job.dropped.isEmpty();
}

void SAEContentPanel::listJobFiles(Job& job)
{
    const bool inspecting = currentSelection()->selectedId == INSPECT_ITEM_ID;
    std::vector<ZString> found;
    for (const ZString& path : job.dropped)
    {
        if (!Zarn::platform::folderExists(path))
        {
            found.push_back(path);
            continue;
        }
        ZStringList listed;
        ::listJobFiles(path, inspecting, listed);
        for (const ZString& file : listed)
            found.push_back(file);
    }
    const std::lock_guard<std::mutex> guard(pendingLock);
    for (const ZString& path : job.dropped)
        releasePathLocked(path);
    // A file that another job (or this one, through a folder) already holds is not taken twice.
    for (ZString& file : found)
    {
        int& holders = activePaths[pathKey(file)];
        if (holders > 0)
            continue;
        holders = 1;
        job.files.push_back(std::move(file));
    }
}

void SAEContentPanel::workOn(Job& job)
{
    const int count = static_cast<int>(job.files.size());
    while (!job.cancelled && !isStopping())
    {
        const int index = job.next++;
        if (index >= count)
            break;
        const ZString& path = job.files[size_t(index)];
        if (beforeFileHook)
            beforeFileHook(path);
        std::vector<juce::String> lines;
        setFileLines(&lines);
        processPath(path, index == 0);
        setFileLines(nullptr);
        finishFile(job, index, std::move(lines));
    }
}

void SAEContentPanel::finishFile(Job& job, int index, std::vector<juce::String>&& lines)
{
    {
        const std::lock_guard<std::mutex> guard(job.orderLock);
        if (index != job.nextOut)
            job.waiting.emplace(index, std::move(lines));
        else
        {
            queueLines(std::move(lines));
            ++job.nextOut;
            for (auto ahead = job.waiting.begin(); ahead != job.waiting.end() && ahead->first == job.nextOut;
                 ahead = job.waiting.erase(ahead))
            {
                queueLines(std::move(ahead->second));
                ++job.nextOut;
            }
        }
        ++job.processed;
    }
    releasePath(job.files[size_t(index)]);
    ++filesDone;
}

void SAEContentPanel::releasePath(const ZString& path)
{
    const std::lock_guard<std::mutex> guard(pendingLock);
    releasePathLocked(path);
}

void SAEContentPanel::releasePathLocked(const ZString& path)
{
    const auto found = activePaths.find(pathKey(path));
    if (found != activePaths.end() && --found->second <= 0)
        activePaths.erase(found);
}

std::string SAEContentPanel::pathKey(const ZString& path)
{
    // Told apart as the queue tells paths apart: by case only where the file system does.
    if (!Zarn::platform::kPathsIgnoreCase)
        return std::string(path.text(), size_t(path.length()));
    return juce::String::fromUTF8(path.text(), path.length()).toLowerCase().toStdString();
}

void SAEContentPanel::processPath(const ZString& path, bool isFirst)
{
    if (isStopping())
        return;
    if (Zarn::platform::folderExists(path))
    {
        const bool inspecting = currentSelection()->selectedId == INSPECT_ITEM_ID;
        ZStringList files;
        ::listJobFiles(path, inspecting, files);
        for (int j = 0; j < files.count(); ++j)
            processPath(files[j], isFirst && j == 0);
        return;
    }
    if (!Zarn::platform::fileExists(path))
    {
        logError("project file or dir does not exist: " + path);
        return;
    }

    // One consistent copy per file: the user may change the choice while the job runs.
    const std::shared_ptr<const Selection> choice = currentSelection();
    if (choice->selectedId == INSPECT_ITEM_ID)
    {
        inspectFile(path, choice->keys, logAdapter, this);
        return;
    }
    // A container queued in inspect mode must not be rewritten as a project when the user
    // chose a key before its turn came.
    if (!path.getExtension().equalsIgnoreCase(kProjectExtension))
    {
        logError("not a recognized file type: " + path);
        return;
    }
    const int index = choice->selectedId - 1;
    const TKey* key = index >= 0 && index < choice->keys.count() ? choice->keys[index] : nullptr;
    signDroppedFile(path, key, choice->encrypt, isFirst);
}

void SAEContentPanel::listFolderFiles(const ZString& folder, const ZString& ext1, const ZString& ext2,
                                      ZStringList& result)
{
    ::listFolderFiles(folder, ext1, ext2, result);
}

void SAEContentPanel::signDroppedFile(const ZString& path, const TKey* key, bool encrypt, bool isFirst)
{
    if (!validateKey(key))
        return;
    if (isFirst)
    {
        // Both names come from files (key file, settings): one line each, whatever they hold.
        log(ZString::format("Key to use:    %s", Zarn::escapeControlBytes(key->getDisplayName()).text()));
        log(ZString::format("Signer Name: %s", Zarn::escapeControlBytes(signerName).text()));
    }
    signProjectFile(path, *key, signerName, encrypt, logAdapter, this);
}

// ---- The selection the jobs read ----------------------------------------------------------

void SAEContentPanel::publishSelection()
{
    auto fresh = std::make_shared<Selection>();
    fresh->selectedId = keyCombo != nullptr ? keyCombo->getSelectedId() : 0;
    fresh->encrypt = encryptToggle != nullptr ? encryptToggle->getToggleState() : true;
    fresh->keys = keys;
    const std::lock_guard<std::mutex> guard(selectionLock);
    selection = std::move(fresh);
}

std::shared_ptr<const SAEContentPanel::Selection> SAEContentPanel::currentSelection()
{
    const std::lock_guard<std::mutex> guard(selectionLock);
    return selection;
}
